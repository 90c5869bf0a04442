// Telnet on a raw connection: the door's side of the network virtual terminal.
// Pure byte transformation, no I/O; the line that owns a connection feeds it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

namespace telnet {
constexpr uint8_t kSe = 240;    // end of sub-negotiation
constexpr uint8_t kNop = 241;   // no operation
constexpr uint8_t kGa = 249;    // go ahead
constexpr uint8_t kSb = 250;    // start of sub-negotiation
constexpr uint8_t kWill = 251;  // sender will (or does) perform an option
constexpr uint8_t kWont = 252;  // sender will not (or no longer) perform it
constexpr uint8_t kDo = 253;    // sender asks the other side to perform it
constexpr uint8_t kDont = 254;  // sender asks the other side to stop
constexpr uint8_t kIac = 255;   // interpret as command

constexpr uint8_t kOptBinary = 0;
constexpr uint8_t kOptEcho = 1;
constexpr uint8_t kOptSuppressGoAhead = 3;
}  // namespace telnet

// Decodes what a telnet client sends into the door's keys plus the
// negotiation answers to send back, and escapes what the door sends.
//
// Options the door performs itself: ECHO, SUPPRESS-GO-AHEAD, BINARY.
// Options it lets the client perform: SUPPRESS-GO-AHEAD, BINARY.
// Everything else is refused. Each direction of each option keeps the state
// of RFC 1143's Q method, so a request for a mode already in force and an
// answer to the door's own request are never answered, and two correct
// parties never loop. Disabling is always accepted. An option refused once
// is refused in silence from then on: a client that asks again and again
// gets one answer, not one per request.
class TelnetCodec {
 public:
  // Negotiation a door sends when it opens the conversation itself: it will
  // echo and suppress go-ahead and send in binary, and asks the client to
  // suppress go-ahead and send in binary. Marks those requests as pending.
  std::string offer();

  // Decodes bytes from the wire. Keys for the door are appended to `data`,
  // negotiation answers (already wire bytes) to `replies`. A command split
  // across calls is completed by the next call.
  void decode(std::string_view wire, std::string& data, std::string& replies);

  // Appends `data` to `wire` as telnet data (IAC doubled).
  static void encode(std::string_view data, std::string& wire);

  // Whether an option is in force on the door's side / on the client's side.
  bool local_enabled(uint8_t option) const { return local_[option].state == Q::kYes; }
  bool remote_enabled(uint8_t option) const { return remote_[option].state == Q::kYes; }

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };

  // Where one direction of one option stands. The door never asks for an
  // option to be turned off, so the Q method's WANTNO state and its queue of
  // a second request never arise here.
  enum class Q : uint8_t {
    kNo,       // off
    kYes,      // on
    kWantYes,  // the door asked for it and awaits the answer
  };
  struct OptionState {
    Q state = Q::kNo;
    bool refused = false;  // an enable request was refused: later ones are ignored
  };

  // The verbs that answer for one direction: WILL/WONT for the door's side,
  // DO/DONT for the client's.
  struct Answers {
    uint8_t yes;
    uint8_t no;
  };

  void on_data(uint8_t b, std::string& data);
  void on_iac(uint8_t b, std::string& data);
  void on_option(uint8_t option, std::string& replies);
  void on_sub_iac(uint8_t b, std::string& data);
  // The peer asks for (or agrees to) an option on one side: DO for the
  // door's side, WILL for the client's.
  static void peer_enables(OptionState& side, bool supported, Answers answers, uint8_t option,
                           std::string& replies);
  // The peer asks for (or announces) an option off: DONT or WONT.
  static void peer_disables(OptionState& side, Answers answers, uint8_t option,
                            std::string& replies);

  State state_ = State::kData;
  uint8_t verb_ = 0;                       // WILL/WONT/DO/DONT waiting for its option byte
  bool after_cr_ = false;                  // the last data byte was CR (outside binary)
  std::array<OptionState, 256> local_{};   // options the door performs
  std::array<OptionState, 256> remote_{};  // options the client performs
};

}  // namespace pc
