#include "pc/serial/telnet.h"

namespace pc {

namespace {

using namespace telnet;

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;

// Options the door performs when asked (or offers).
bool door_may_perform(uint8_t option) {
  return option == kOptBinary || option == kOptEcho || option == kOptSuppressGoAhead;
}

// Options the door lets the client perform. The client must not echo: the
// door echoes what it wants shown.
bool client_may_perform(uint8_t option) {
  return option == kOptBinary || option == kOptSuppressGoAhead;
}

void append_command(std::string& out, uint8_t verb, uint8_t option) {
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

}  // namespace

// The door's opening negotiation; each request is remembered as pending.
std::string TelnetCodec::offer() {
  std::string out;
  for (uint8_t option : {kOptEcho, kOptSuppressGoAhead, kOptBinary}) {
    OptionState& side = local_[option];
    if (side.state != Q::kNo) continue;
    side.state = Q::kWantYes;
    append_command(out, kWill, option);
  }
  for (uint8_t option : {kOptSuppressGoAhead, kOptBinary}) {
    OptionState& side = remote_[option];
    if (side.state != Q::kNo) continue;
    side.state = Q::kWantYes;
    append_command(out, kDo, option);
  }
  return out;
}

// Runs each wire byte through the receive state machine.
void TelnetCodec::decode(std::string_view wire, std::string& data, std::string& replies) {
  for (char c : wire) {
    const auto b = static_cast<uint8_t>(c);
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          on_data(b, data);
        }
        break;
      case State::kIac:
        on_iac(b, data);
        break;
      case State::kOption:
        on_option(b, replies);
        break;
      case State::kSub:
        if (b == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        on_sub_iac(b, data);
        break;
    }
  }
}

void TelnetCodec::encode(std::string_view data, std::string& wire) {
  for (char c : data) {
    wire.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) wire.push_back(c);
  }
}

// Delivers one data byte; outside binary, the LF or NUL after a CR is dropped
// so that every form of Enter reaches the door as a single CR.
void TelnetCodec::on_data(uint8_t b, std::string& data) {
  const bool binary = remote_enabled(kOptBinary);
  if (!binary && after_cr_ && (b == kLf || b == kNul)) {
    after_cr_ = false;
    return;
  }
  after_cr_ = !binary && b == kCr;
  data.push_back(static_cast<char>(b));
}

// The byte after an IAC: an escaped 255, the start of a negotiation or of a
// sub-negotiation, or a command the door has no use for.
void TelnetCodec::on_iac(uint8_t b, std::string& data) {
  switch (b) {
    case kIac:
      state_ = State::kData;
      on_data(b, data);
      break;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      verb_ = b;
      state_ = State::kOption;
      break;
    case kSb:
      state_ = State::kSub;
      break;
    default:  // GA, NOP, DM, AYT and the rest: nothing to do
      state_ = State::kData;
      break;
  }
}

void TelnetCodec::on_option(uint8_t option, std::string& replies) {
  state_ = State::kData;
  constexpr Answers kDoorSide{kWill, kWont};
  constexpr Answers kClientSide{kDo, kDont};
  switch (verb_) {
    case kDo:
      peer_enables(local_[option], door_may_perform(option), kDoorSide, option, replies);
      break;
    case kDont:
      peer_disables(local_[option], kDoorSide, option, replies);
      break;
    case kWill:
      peer_enables(remote_[option], client_may_perform(option), kClientSide, option, replies);
      break;
    default:
      peer_disables(remote_[option], kClientSide, option, replies);
      break;
  }
}

// Inside a sub-negotiation after IAC: SE ends it, IAC IAC is payload, and any
// other command means the client cut it short, so it is taken as a command.
void TelnetCodec::on_sub_iac(uint8_t b, std::string& data) {
  if (b == kSe) {
    state_ = State::kData;
  } else if (b == kIac) {
    state_ = State::kSub;
  } else {
    on_iac(b, data);
  }
}

// DO or WILL. Off: agree (and say so) or refuse, the refusal only once.
// On already: nothing to say. Awaited: this is the answer to the door's own
// request, which needs no reply.
void TelnetCodec::peer_enables(OptionState& side, bool supported, Answers answers, uint8_t option,
                               std::string& replies) {
  switch (side.state) {
    case Q::kNo:
      if (supported) {
        side.state = Q::kYes;
        append_command(replies, answers.yes, option);
      } else if (!side.refused) {
        side.refused = true;
        append_command(replies, answers.no, option);
      }
      break;
    case Q::kYes:
      break;
    case Q::kWantYes:
      side.state = Q::kYes;
      break;
  }
}

// DONT or WONT. On: turn it off and acknowledge. Awaited: the peer refused
// the door's request. Off already: nothing to say.
void TelnetCodec::peer_disables(OptionState& side, Answers answers, uint8_t option,
                                std::string& replies) {
  switch (side.state) {
    case Q::kNo:
      break;
    case Q::kYes:
      side.state = Q::kNo;
      append_command(replies, answers.no, option);
      break;
    case Q::kWantYes:
      side.state = Q::kNo;
      break;
  }
}

}  // namespace pc
