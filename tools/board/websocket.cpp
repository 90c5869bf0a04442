/*
 * Turns the bytes a browser sends into message data and reply frames, builds the board's own
 * frames, and computes the handshake answer. The reader alternates between collecting a header and
 * unmasking a payload, with in_payload_ telling which. Its progress lives in members, so input may
 * be cut at any byte. A whole header passes start_frame's checks before any payload is taken, and
 * end_frame then acts on the opcode. Once closed_ is set, by a close frame or a broken one,
 * nothing here clears it and decode reads no further.
 */
#include "board/websocket.h"

#include <array>

#include "board/sha1.h"

namespace board {

namespace {

// The GUID every server appends to the browser's key (RFC 6455).
constexpr std::string_view kHandshakeGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kKeyChars = 24;  // 16 bytes in base64, two pad characters

constexpr uint8_t kOpContinuation = 0x0;
constexpr uint8_t kOpText = 0x1;
constexpr uint8_t kOpBinary = 0x2;
constexpr uint8_t kOpClose = 0x8;
constexpr uint8_t kOpPing = 0x9;
constexpr uint8_t kOpPong = 0xA;
constexpr uint8_t kControlBit = 0x8;

constexpr uint8_t kFinBit = 0x80;
constexpr uint8_t kReservedBits = 0x70;
constexpr uint8_t kOpcodeBits = 0x0F;
constexpr uint8_t kMaskBit = 0x80;
constexpr uint8_t kLengthBits = 0x7F;
// In the 7-bit length field, 126 and 127 are not lengths: they say that the real length follows in
// 2 or 8 bytes.
constexpr uint8_t kLength16 = 126;
constexpr uint8_t kLength64 = 127;
constexpr size_t kMostControlPayload = 125;
constexpr size_t kMaskBytes = 4;
constexpr uint64_t kLength64TopBit = 1ull << 63;

// Each three bytes become four characters; bytes missing from the last group count as zero and
// their characters become '='. A 20-byte digest gives seven groups, so 28 characters ending in one
// '='.
std::string base64(const uint8_t* bytes, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    const uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 |
                           (i + 1 < n ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < n ? bytes[i + 2] : 0);
    out.push_back(kBase64[group >> 18 & 0x3F]);
    out.push_back(kBase64[group >> 12 & 0x3F]);
    out.push_back(i + 1 < n ? kBase64[group >> 6 & 0x3F] : '=');
    out.push_back(i + 2 < n ? kBase64[group & 0x3F] : '=');
  }
  return out;
}

// Builds a whole, unmasked message in one frame, using the shortest length form that fits, high
// byte first. A binary payload of 300 bytes starts 0x82, 126, 0x01, 0x2C.
std::string frame(uint8_t opcode, std::string_view payload) {
  std::string out(1, static_cast<char>(kFinBit | opcode));
  const uint64_t n = payload.size();
  if (n < kLength16) {
    out.push_back(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    out.push_back(static_cast<char>(kLength16));
    for (int shift = 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>(n >> shift));
  } else {
    out.push_back(static_cast<char>(kLength64));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(n >> shift));
  }
  out.append(payload);
  return out;
}

// The length of a frame's header once its second byte is known.
size_t header_length(uint8_t second) {
  const uint8_t length = second & kLengthBits;
  const size_t extended = length == kLength16 ? 2 : length == kLength64 ? 8 : 0;
  return 2 + extended + ((second & kMaskBit) ? kMaskBytes : 0);
}

}  // namespace

bool websocket_key_valid(std::string_view key) {
  if (key.size() != kKeyChars || !key.ends_with("==")) return false;
  // '=' is not in the alphabet, so a third pad character fails here too.
  return key.substr(0, kKeyChars - 2).find_first_not_of(kBase64) == std::string_view::npos;
}

std::string websocket_accept(std::string_view key) {
  // The key is hashed as the text it arrived as, not decoded first.
  const std::array<uint8_t, kSha1Bytes> digest =
      sha1(std::string(key) + std::string(kHandshakeGuid));
  return base64(digest.data(), digest.size());
}

std::string websocket_binary_frame(std::string_view payload) {
  return frame(kOpBinary, payload);
}

std::string websocket_close_frame(uint16_t code) {
  // The status goes high byte first: 1002 becomes 0x03, 0xEA. The array has no terminating NUL,
  // hence the explicit size below.
  const char status[] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  return frame(kOpClose, std::string_view(status, sizeof status));
}

bool WebSocketReader::decode(std::string_view wire, std::string& data, std::string& replies) {
  while (!wire.empty() && !closed_) {
    if (in_payload_) {
      take_payload(wire, data);
      if (payload_read_ == frame_.length) end_frame(replies);
      continue;
    }
    take_header_byte(static_cast<uint8_t>(wire.front()), replies);
    wire.remove_prefix(1);
  }
  return !closed_;
}

void WebSocketReader::take_header_byte(uint8_t b, std::string& replies) {
  header_.push_back(static_cast<char>(b));
  if (!header_complete()) return;
  start_frame(replies);
}

bool WebSocketReader::header_complete() const {
  // The size test must come first, since the length depends on the second byte. Equality is enough
  // because bytes arrive one at a time.
  return header_.size() >= 2 && header_.size() == header_length(static_cast<uint8_t>(header_[1]));
}

// Checks a whole header: the frame must be masked, use no extension bits, be
// a known opcode in its place, and a control frame must be short and whole.
void WebSocketReader::start_frame(std::string& replies) {
  const auto first = static_cast<uint8_t>(header_[0]);
  const auto second = static_cast<uint8_t>(header_[1]);
  frame_ = Frame{};
  frame_.fin = first & kFinBit;
  frame_.opcode = first & kOpcodeBits;
  const uint8_t length = second & kLengthBits;
  size_t at = 2;
  if (length == kLength16 || length == kLength64) {
    const size_t bytes = length == kLength16 ? 2 : 8;
    for (size_t i = 0; i < bytes; ++i)
      frame_.length = frame_.length << 8 | static_cast<uint8_t>(header_[at++]);
  } else {
    frame_.length = length;
  }
  const bool masked = second & kMaskBit;
  if (masked) {
    for (size_t i = 0; i < kMaskBytes; ++i) frame_.mask[i] = static_cast<uint8_t>(header_[at++]);
  }
  header_.clear();
  const bool control = frame_.opcode & kControlBit;
  const bool known = frame_.opcode == kOpContinuation || frame_.opcode == kOpText ||
                     frame_.opcode == kOpBinary || frame_.opcode == kOpClose ||
                     frame_.opcode == kOpPing || frame_.opcode == kOpPong;
  // Control frames may come between the fragments of a message. A continuation needs an open
  // message, and a text or binary frame needs that none is open.
  const bool in_place = control || (frame_.opcode == kOpContinuation) == in_message_;
  const bool control_ok = !control || (frame_.fin && frame_.length <= kMostControlPayload);
  if (!masked || (first & kReservedBits) || !known || !in_place || !control_ok ||
      (frame_.length & kLength64TopBit)) {
    fail(replies);
    return;
  }
  payload_read_ = 0;
  control_.clear();
  in_payload_ = true;
  // An empty frame ends here, because decode would otherwise not finish it until another byte
  // arrived.
  if (frame_.length == 0) end_frame(replies);
}

void WebSocketReader::take_payload(std::string_view& wire, std::string& data) {
  const uint64_t left = frame_.length - payload_read_;
  const size_t n = left < wire.size() ? static_cast<size_t>(left) : wire.size();
  // A ping may interrupt a fragmented message, so control payloads are kept out of the message
  // bytes.
  std::string& to = (frame_.opcode & kControlBit) ? control_ : data;
  // The mask position counts from the start of the payload, not of this call: after 5 bytes read
  // earlier, the next uses mask[1].
  for (size_t i = 0; i < n; ++i) {
    to.push_back(static_cast<char>(static_cast<uint8_t>(wire[i]) ^
                                   frame_.mask[(payload_read_ + i) % kMaskBytes]));
  }
  payload_read_ += n;
  wire.remove_prefix(n);
}

// A data frame ends its message when it is the last; a ping is answered with
// its payload, and a close with the browser's own status.
void WebSocketReader::end_frame(std::string& replies) {
  in_payload_ = false;
  switch (frame_.opcode) {
    case kOpPing:
      replies += frame(kOpPong, control_);
      break;
    case kOpPong:
      break;
    case kOpClose:
      // A status takes two bytes, so a close payload of one byte is a protocol error.
      if (control_.size() == 1) {
        fail(replies);
        return;
      }
      replies += control_.empty() ? websocket_close_frame(kCloseNormal)
                                  : frame(kOpClose, control_.substr(0, 2));
      closed_ = true;
      break;
    default:
      // Only data frames reach this, so a control frame leaves an open message open.
      in_message_ = !frame_.fin;
      break;
  }
}

void WebSocketReader::fail(std::string& replies) {
  replies += websocket_close_frame(kCloseProtocolError);
  closed_ = true;
}

}  // namespace board
