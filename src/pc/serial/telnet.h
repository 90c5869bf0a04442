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
// Everything else is refused. A request for a mode already in force gets no
// answer, and an answer to the door's own request is not answered again, so
// two correct parties never loop. Disabling is always accepted.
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
  bool local_enabled(uint8_t option) const { return local_[option].enabled; }
  bool remote_enabled(uint8_t option) const { return remote_[option].enabled; }

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };

  // One direction of one option.
  struct OptionState {
    bool enabled = false;
    bool requested = false;  // the door asked for a change and awaits the answer
  };

  void on_data(uint8_t b, std::string& data);
  void on_iac(uint8_t b, std::string& data);
  void on_option(uint8_t option, std::string& replies);
  void on_sub_iac(uint8_t b, std::string& data);
  // Handles DO/DONT (the door's side) and WILL/WONT (the client's side).
  static void negotiate(OptionState& side, bool peer_wants_on, bool supported, uint8_t answer_yes,
                        uint8_t answer_no, uint8_t option, std::string& replies);

  State state_ = State::kData;
  uint8_t verb_ = 0;                       // WILL/WONT/DO/DONT waiting for its option byte
  bool after_cr_ = false;                  // the last data byte was CR (outside binary)
  std::array<OptionState, 256> local_{};   // options the door performs
  std::array<OptionState, 256> remote_{};  // options the client performs
};

}  // namespace pc
