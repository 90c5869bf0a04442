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
    if (side.enabled || side.requested) continue;
    side.requested = true;
    append_command(out, kWill, option);
  }
  for (uint8_t option : {kOptSuppressGoAhead, kOptBinary}) {
    OptionState& side = remote_[option];
    if (side.enabled || side.requested) continue;
    side.requested = true;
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
  const bool binary = remote_[kOptBinary].enabled;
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
  switch (verb_) {
    case kDo:
    case kDont:
      negotiate(local_[option], verb_ == kDo, door_may_perform(option), kWill, kWont, option,
                replies);
      break;
    default:
      negotiate(remote_[option], verb_ == kWill, client_may_perform(option), kDo, kDont, option,
                replies);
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

// Applies the peer's request to one side of an option. An enable may be
// refused; a disable never is; a state already in force, or the answer to the
// door's own request, is not acknowledged.
void TelnetCodec::negotiate(OptionState& side, bool peer_wants_on, bool supported,
                            uint8_t answer_yes, uint8_t answer_no, uint8_t option,
                            std::string& replies) {
  const bool was_requested = side.requested;
  side.requested = false;
  if (side.enabled == peer_wants_on) return;
  if (peer_wants_on && !supported) {
    append_command(replies, answer_no, option);
    return;
  }
  side.enabled = peer_wants_on;
  if (!was_requested) append_command(replies, peer_wants_on ? answer_yes : answer_no, option);
}

}  // namespace pc
