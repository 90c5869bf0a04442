/*
 * Checks the WebSocket code at byte level, from the SHA-1 behind the handshake's answer to the
 * frames in both directions. Browser frames are built masked by client_frame, or spelled out as
 * bytes, and run through a WebSocketReader, which appends payload to one string and the frames to
 * send back to another. Its return value says whether the connection goes on. Board frames are
 * compared with their exact bytes.
 */
#include "board/websocket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/sha1.h"

namespace board {
namespace {

std::string hex(const std::array<uint8_t, kSha1Bytes>& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    // The high half of the byte comes first: 0xDA gives "da".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

TEST(WebSocketTest, Sha1AndTheHandshakesAnswer) {
  EXPECT_EQ(hex(sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(hex(sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // 56 characters plus the padding byte and the 8-byte length make 65, one more than a 64-byte
  // block holds.
  EXPECT_EQ(hex(sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");  // two blocks
  EXPECT_EQ(hex(sha1(std::string(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  // The example of RFC 6455.
  EXPECT_TRUE(websocket_key_valid("dGhlIHNhbXBsZSBub25jZQ=="));
  EXPECT_EQ(websocket_accept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  // A key is 16 bytes in base64, so 24 characters: this one is a padding sign short, and the next
  // has a character outside the alphabet.
  EXPECT_FALSE(websocket_key_valid("dGhlIHNhbXBsZSBub25jZQ="));
  EXPECT_FALSE(websocket_key_valid("dGhlIHNhbXBsZSBub25j!Q=="));
  EXPECT_FALSE(websocket_key_valid(""));
}

// A frame as a browser sends it: masked with a fixed key.
std::string client_frame(uint8_t first, const std::string& payload, bool masked = true) {
  const uint8_t key[4] = {0x37, 0xFA, 0x21, 0x3D};
  std::string out(1, static_cast<char>(first));
  const size_t n = payload.size();
  const char mask_bit = masked ? '\x80' : '\0';
  // Lengths to 125 fit in the second byte; 126 there announces two length bytes, high one first,
  // so 300 is sent as 01 2C. The 64-bit form isn't built here, so payloads must stay below 65536.
  if (n < 126) {
    out.push_back(static_cast<char>(mask_bit | n));
  } else {
    out.push_back(static_cast<char>(mask_bit | 126));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xFF));
  }
  if (masked) out.append(reinterpret_cast<const char*>(key), 4);
  for (size_t i = 0; i < n; ++i)
    out.push_back(static_cast<char>(payload[i] ^ (masked ? key[i % 4] : 0)));
  return out;
}

const std::string kProtocolError = websocket_close_frame(kCloseProtocolError);

// `data` and `replies` are the totals expected after all of `wire` has been offered, and `open` is
// what the last decode call returns.
struct ReadCase {
  const char* name;
  std::string wire;
  std::string data;
  std::string replies;
  bool open;
};

std::vector<ReadCase> read_cases() {
  // Long enough to need the 16-bit length, and over the 125 bytes a control frame such as a ping
  // may carry.
  const std::string big(300, 'k');
  // In the first byte 0x80 marks a message's last frame and the low four bits are the opcode, so
  // 0x02 opens a fragmented binary message and 0x80 ends it. Fragments are delivered as they
  // arrive: the "a" before a misplaced new message still counts as data.
  return {
      {"RFC 6455's masked Hello", "\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58", "Hello", "",
       true},
      {"binary, then text", client_frame(0x82, "ab") + client_frame(0x81, "c"), "abc", "", true},
      {"a 16-bit length", client_frame(0x82, big), big, "", true},
      {"fragments with a ping between",
       client_frame(0x02, "He") + client_frame(0x89, "p") + client_frame(0x80, "llo"), "Hello",
       std::string("\x8a\x01p", 3), true},
      {"an empty frame", client_frame(0x82, ""), "", "", true},
      {"a pong is let be", client_frame(0x8A, "x"), "", "", true},
      {"an unmasked frame", client_frame(0x82, "ab", false), "", kProtocolError, false},
      {"nothing after an unmasked frame is read",
       client_frame(0x82, "ab", false) + client_frame(0x82, "cd"), "", kProtocolError, false},
      {"a reserved bit", client_frame(0xC2, "ab"), "", kProtocolError, false},
      {"an unknown opcode", client_frame(0x83, "ab"), "", kProtocolError, false},
      {"a continuation with nothing to continue", client_frame(0x80, "ab"), "", kProtocolError,
       false},
      {"a new message inside a fragmented one", client_frame(0x02, "a") + client_frame(0x82, "b"),
       "a", kProtocolError, false},
      {"a fragmented ping", client_frame(0x09, "p"), "", kProtocolError, false},
      {"a ping too long", client_frame(0x89, big), "", kProtocolError, false},
      {"a 64-bit length with its top bit",
       std::string("\x82\xff\x80\x00\x00\x00\x00\x00\x00\x00\x37\xfa\x21\x3d", 14), "",
       kProtocolError, false},
      {"a close is answered with its status",
       client_frame(0x88,
                    "\x03\xe8"
                    "bye"),
       "", std::string("\x88\x02\x03\xe8", 4), false},
      {"an empty close", client_frame(0x88, ""), "", websocket_close_frame(kCloseNormal), false},
      {"a close of one byte", client_frame(0x88, "x"), "", kProtocolError, false},
  };
}

TEST(WebSocketTest, ReadsTheBrowsersFramesWholeOrSplitAnywhere) {
  for (const ReadCase& c : read_cases()) {
    // The cuts give the whole input followed by an empty call, a lone first byte, and a split
    // halfway. For the 11-byte Hello that last one falls at 5, inside the masking key, so the
    // reader must keep partial headers between calls.
    for (size_t cut : {c.wire.size(), size_t{1}, c.wire.size() / 2}) {
      WebSocketReader reader;
      std::string data, replies;
      bool open = reader.decode(c.wire.substr(0, cut), data, replies);
      // Once decode has returned false, the reader is given no more input.
      if (open) open = reader.decode(c.wire.substr(cut), data, replies);
      EXPECT_EQ(data, c.data) << c.name << " cut at " << cut;
      EXPECT_EQ(replies, c.replies) << c.name << " cut at " << cut;
      EXPECT_EQ(open, c.open) << c.name << " cut at " << cut;
      EXPECT_EQ(reader.closed(), !c.open) << c.name;
    }
  }
}

TEST(WebSocketTest, TheBoardsFramesCarryEachLengthUnmasked) {
  EXPECT_EQ(websocket_binary_frame("hi"), "\x82\x02hi");
  const std::string mid(200, 'm'), large(70000, 'l');
  // 200 is 00 C8 behind the marker 126 (0x7e); 70000 is 0x11170, too big for 16 bits, so it takes
  // the marker 127 and eight bytes. The explicit lengths keep the zero bytes from ending the
  // literals.
  EXPECT_EQ(websocket_binary_frame(mid), std::string("\x82\x7e\x00\xc8", 4) + mid);
  EXPECT_EQ(websocket_binary_frame(large),
            std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x11\x70", 10) + large);
  EXPECT_EQ(websocket_close_frame(kCloseNormal), std::string("\x88\x02\x03\xe8", 4));
}

}  // namespace
}  // namespace board
