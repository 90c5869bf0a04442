// The WebSocket protocol on the board's side of a browser's connection: the
// answer to the opening handshake, and the frames both ways. Pure byte
// transformation, no I/O. Every frame a browser sends must be masked; one
// that is not, or that breaks the framing otherwise, ends the conversation
// with a close frame saying so. Text and binary messages both reach the
// node as the bytes they carry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace board {

constexpr uint16_t kCloseNormal = 1000;
constexpr uint16_t kCloseProtocolError = 1002;

// Whether a Sec-WebSocket-Key is what a browser sends: 16 bytes in base64.
bool websocket_key_valid(std::string_view key);

// The Sec-WebSocket-Accept value that answers a Sec-WebSocket-Key.
std::string websocket_accept(std::string_view key);

// A binary frame carrying `payload` from the board (a server never masks).
std::string websocket_binary_frame(std::string_view payload);
// A close frame with a status code.
std::string websocket_close_frame(uint16_t code);

class WebSocketReader {
 public:
  // Decodes what the browser sent: message bytes are appended to `data`,
  // frames to send back (pongs, the answer to a close, a close for a broken
  // frame) to `replies`. A frame split across calls is completed by the
  // next call. False once the conversation is over: the browser closed, or
  // broke the protocol; nothing after that is read.
  bool decode(std::string_view wire, std::string& data, std::string& replies);
  bool closed() const { return closed_; }

 private:
  // What the frame being read is.
  struct Frame {
    bool fin = false;
    uint8_t opcode = 0;
    uint64_t length = 0;
    uint8_t mask[4] = {};
  };

  void take_header_byte(uint8_t b, std::string& replies);
  bool header_complete() const;
  void start_frame(std::string& replies);
  void take_payload(std::string_view& wire, std::string& data);
  void end_frame(std::string& replies);
  void fail(std::string& replies);

  std::string header_;  // the frame's header bytes so far
  Frame frame_;
  uint64_t payload_read_ = 0;
  bool in_payload_ = false;
  bool in_message_ = false;  // a fragmented message awaits its continuation
  std::string control_;      // a control frame's payload (at most 125 bytes)
  bool closed_ = false;
};

}  // namespace board
