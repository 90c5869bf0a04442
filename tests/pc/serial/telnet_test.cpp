/*
 * Feeds byte strings straight to a TelnetCodec, with no socket between, and compares the decoded
 * data and the answers it wants sent back. Most of the checking is a table: each row starts a
 * fresh codec, may make the opening offer first, and then decodes its chunks in order, so a
 * command cut between two reads has to be remembered. Two further tests look at the offer with its
 * per-direction option state, and at encoding.
 */
#include "pc/serial/telnet.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pc {
namespace {

using namespace telnet;

// Options 24 and 31 are the ones the codec refuses, so the rows use them to draw DONT and WONT.
constexpr uint8_t kOptTerminalType = 24;
constexpr uint8_t kOptWindowSize = 31;

// Builds the string from a list of three chars, so an option code of 0 is kept; a C string would
// end at it.
std::string cmd(uint8_t verb, uint8_t option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}
std::string iac(uint8_t b) {
  return {static_cast<char>(kIac), static_cast<char>(b)};
}
// The pieces' bytes one after another.
std::string bytes(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}
// Two wire bytes that stand for one data byte of 255.
const std::string kIacs = iac(kIac);
const std::string kFf(1, static_cast<char>(0xFF));  // a data byte of 255

struct DecodeCase {
  const char* name;
  bool offered;                     // the door sent its opening offer first
  std::vector<std::string> chunks;  // successive reads from the wire
  std::string data;                 // what the door receives
  std::string replies;              // what goes back on the wire
};

// A request is answered only when it changes something: of two DO ECHO in a row the first draws
// WILL ECHO and the second finds the option on and draws nothing. Without that rule two ends could
// answer each other forever. In the CR rows an LF or NUL directly after a CR is dropped, even in a
// later read or behind a command, so "\r\r\n" gives two CRs. Once the client's WILL BINARY is
// taken, all four bytes of "\r\n\r\0" come through.
std::vector<DecodeCase> decode_cases() {
  // Four bytes: IAC, SB, 24 and 1, left without the closing IAC SE. The row that spreads it over
  // reads cuts after the second byte, and later cuts between the closing IAC and SE.
  const std::string sub = iac(kSb) + std::string(1, kOptTerminalType) + "\x01";
  return {
      {"plain text", false, {"abc"}, "abc", ""},
      {"escaped 255", false, {"a" + kIacs + "b"}, "a" + kFf + "b", ""},
      {"escaped 255 split", false, {"a\xff", "\xff"}, "a\xff", ""},
      {"GA, NOP and other commands do nothing",
       false,
       {bytes({"a", iac(kGa), "b", iac(kNop), iac(246), "c"})},
       "abc",
       ""},
      {"unrequested DO of a supported option is accepted once",
       false,
       {cmd(kDo, kOptEcho) + cmd(kDo, kOptEcho)},
       "",
       cmd(kWill, kOptEcho)},
      {"unknown options are refused",
       false,
       {cmd(kDo, kOptWindowSize) + cmd(kWill, kOptTerminalType)},
       "",
       cmd(kWont, kOptWindowSize) + cmd(kDont, kOptTerminalType)},
      {"the client may not echo", false, {cmd(kWill, kOptEcho)}, "", cmd(kDont, kOptEcho)},
      {"an option asked for again and again is refused once",
       false,
       {cmd(kDo, kOptWindowSize) + cmd(kDo, kOptWindowSize), cmd(kDo, kOptWindowSize),
        cmd(kWill, kOptEcho) + cmd(kWill, kOptEcho) + cmd(kWill, kOptTerminalType) +
            cmd(kWill, kOptTerminalType)},
       "",
       cmd(kWont, kOptWindowSize) + cmd(kDont, kOptEcho) + cmd(kDont, kOptTerminalType)},
      {"a supported option switched on and off is answered each time",
       false,
       {cmd(kDo, kOptBinary) + cmd(kDont, kOptBinary) + cmd(kDo, kOptBinary)},
       "",
       cmd(kWill, kOptBinary) + cmd(kWont, kOptBinary) + cmd(kWill, kOptBinary)},
      {"an offer refused may still be asked for later",
       true,
       {cmd(kDont, kOptEcho), cmd(kDo, kOptEcho)},
       "",
       cmd(kWill, kOptEcho)},
      {"client WILL BINARY accepted once",
       false,
       {cmd(kWill, kOptBinary) + cmd(kWill, kOptBinary)},
       "",
       cmd(kDo, kOptBinary)},
      {"disabling is always accepted",
       false,
       {cmd(kDo, kOptSuppressGoAhead) + cmd(kDont, kOptSuppressGoAhead) + cmd(kWill, kOptBinary) +
        cmd(kWont, kOptBinary)},
       "",
       cmd(kWill, kOptSuppressGoAhead) + cmd(kWont, kOptSuppressGoAhead) + cmd(kDo, kOptBinary) +
           cmd(kDont, kOptBinary)},
      {"disabling what is off is not answered",
       false,
       {cmd(kDont, kOptEcho) + cmd(kWont, kOptBinary) + cmd(kDont, kOptWindowSize)},
       "",
       ""},
      {"answers to the offer are not answered",
       true,
       {cmd(kDo, kOptEcho) + cmd(kDo, kOptSuppressGoAhead) + cmd(kDo, kOptBinary) +
        cmd(kWill, kOptSuppressGoAhead) + cmd(kWill, kOptBinary)},
       "",
       ""},
      {"refusals of the offer are not answered",
       true,
       {cmd(kDont, kOptEcho) + cmd(kWont, kOptBinary)},
       "",
       ""},
      {"negotiation split at every byte",
       false,
       {"\xff", "\xfd", "\x01"},
       "",
       cmd(kWill, kOptEcho)},
      {"sub-negotiation skipped across reads",
       false,
       {bytes({"a", sub.substr(0, 2)}), sub.substr(2) + "xy\xff", iac(kSe).substr(1) + "b"},
       "ab",
       ""},
      {"IAC IAC inside a sub-negotiation does not end it",
       false,
       {sub + kIacs + "z" + iac(kSe) + "c"},
       "c",
       ""},
      {"a sub-negotiation cut short by a command",
       false,
       {sub + cmd(kDo, kOptEcho) + "d"},
       "d",
       cmd(kWill, kOptEcho)},
      {"CR LF is one CR", false, {"a\r\nb"}, "a\rb", ""},
      {"CR NUL is one CR", false, {std::string("a\r\0b", 4)}, "a\rb", ""},
      {"a lone LF stays", false, {"a\nb"}, "a\nb", ""},
      {"CR CR LF", false, {"\r\r\n"}, "\r\r", ""},
      {"CR then text", false, {"\rx"}, "\rx", ""},
      {"CR and LF in separate reads", false, {"\r", "\n"}, "\r", ""},
      {"CR, a command, then LF", false, {bytes({"\r", iac(kNop), "\n"})}, "\r", ""},
      {"no CR conversion once the client sends binary",
       true,
       {cmd(kWill, kOptBinary) + "\r\n" + std::string("\r\0", 2)},
       std::string("\r\n\r\0", 4),
       ""},
  };
}

TEST(TelnetCodec, DecodesTableOfWireBytes) {
  for (const DecodeCase& c : decode_cases()) {
    TelnetCodec codec;
    // The offer's own bytes are left out of the comparison. What counts is that the codec now has
    // requests pending, so that an agreeing DO or WILL is taken as an answer and not as a new
    // request.
    if (c.offered) codec.offer();
    // Shared by all chunks of a row, since decode() adds to both strings; the row states the
    // totals.
    std::string data, replies;
    for (const std::string& chunk : c.chunks) codec.decode(chunk, data, replies);
    EXPECT_EQ(data, c.data) << c.name;
    EXPECT_EQ(replies, c.replies) << c.name;
  }
}

TEST(TelnetCodec, OfferAsksForCharacterModeOnceAndTracksAnswers) {
  TelnetCodec codec;
  // WILL covers what the door does itself, DO what it asks of the client. Go-ahead suppression and
  // binary are asked for in both directions, echo only for the door.
  EXPECT_EQ(codec.offer(), cmd(kWill, kOptEcho) + cmd(kWill, kOptSuppressGoAhead) +
                               cmd(kWill, kOptBinary) + cmd(kDo, kOptSuppressGoAhead) +
                               cmd(kDo, kOptBinary));
  EXPECT_EQ(codec.offer(), "");  // still pending: not asked again

  std::string data, replies;
  // Binary is refused for the door's direction and agreed for the client's, so the two directions
  // need separate state. All three commands answer the offer, hence no replies.
  codec.decode(cmd(kDo, kOptEcho) + cmd(kDont, kOptBinary) + cmd(kWill, kOptBinary), data, replies);
  EXPECT_EQ(replies, "");
  EXPECT_TRUE(codec.local_enabled(kOptEcho));
  EXPECT_FALSE(codec.local_enabled(kOptBinary));
  EXPECT_TRUE(codec.remote_enabled(kOptBinary));
  EXPECT_FALSE(codec.remote_enabled(kOptSuppressGoAhead));  // not answered yet
}

TEST(TelnetCodec, EncodeDoublesIacOnly) {
  std::string wire = ">";
  // The explicit length keeps the NUL inside the text. Six bytes go in and seven come out behind
  // the ">" already there: only the 255 grows, and CR gets no LF or NUL added.
  TelnetCodec::encode(std::string("a\xff\r\n\0b", 6), wire);
  EXPECT_EQ(wire, std::string(">a\xff\xff\r\n\0b", 8));
}

}  // namespace
}  // namespace pc
