// The caller's connection as the board holds it: negotiation on connect,
// keys decoded from the wire, text encoded onto it, and the hang-up. A telnet
// caller's wire carries telnet; a caller relayed by the board's web page has
// a plain byte stream. The door never sees telnet: the board decodes what the
// caller sends and encodes what the door sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/serial/telnet.h"

namespace board {

using SteadyClock = std::chrono::steady_clock;

// How long a write to a caller who takes nothing may wait before the caller
// counts as gone.
constexpr std::chrono::seconds kCallerWriteLimit{10};

// What travels on the caller's wire.
enum class CallerWire { kTelnet, kPlain };

class CallerLink {
 public:
  // Takes over a connected socket (made non-blocking and closed by the link).
  // `wake_fd`, when not -1, ends a wait for a key as soon as it is readable.
  explicit CallerLink(int fd, int wake_fd = -1, CallerWire wire = CallerWire::kTelnet);
  ~CallerLink();
  CallerLink(const CallerLink&) = delete;
  CallerLink& operator=(const CallerLink&) = delete;

  // Offers the board's telnet modes: it echoes and suppresses go-ahead, and
  // both sides send binary. Nothing on a plain wire.
  void open_conversation();

  // Sends text to the caller (telnet-encoded). False once the caller is gone.
  bool send(std::string_view text);
  // Sends bytes already on the wire's terms (encoded, or negotiation).
  bool send_wire(std::string_view wire);

  // The next key the caller typed, waiting until `deadline`; nullopt on a
  // time-out, when the caller is gone or when the wake fd fired. A line feed
  // or NUL right after a carriage return is swallowed, so every Enter gives
  // one CR.
  std::optional<uint8_t> read_key(SteadyClock::time_point deadline);

  // Keys already received and not yet read (type-ahead for the door).
  std::string take_pending();

  // Decodes wire bytes into the caller's data; negotiation answers are sent.
  std::string decode(std::string_view wire);
  // Encodes the door's bytes for the wire: on telnet IAC doubled and, while
  // the board does not send binary, a bare CR followed by NUL; a plain wire
  // takes them as they are.
  std::string encode(std::string_view data);

  int fd() const { return fd_; }
  bool gone() const { return gone_; }
  void mark_gone() { gone_ = true; }
  // Ends the call: shuts the connection down and closes it.
  void hang_up();

 private:
  // Reads what the wire has into the pending keys; false when the caller is
  // gone.
  bool fill();

  int fd_;
  int wake_fd_;
  CallerWire wire_;
  bool gone_ = false;
  bool after_cr_ = false;
  std::string pending_;
  pc::TelnetCodec codec_;
};

}  // namespace board
