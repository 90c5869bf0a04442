/*
 * Checks the parser by listening to it: a recording backend turns each callback into a short
 * string, and a test compares the list with the expected one. A table drives most of this, each
 * row holding the chunks to feed and the events due, in order. The backend's answer to a sequence
 * matters as well, since a refusal makes the parser read the final byte again as ordinary input.
 */
#include "pc/console/ansi_parser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace pc {
namespace {

// Writes each event as text: "p:X", "c:0D", "csi:H[5,10]=" ...
class Recorder : public AnsiBackend {
 public:
  void print(uint8_t ch) override {
    std::string e = "p:";
    e += static_cast<char>(ch);
    events.push_back(e);
  }
  // The byte is written in decimal, so a carriage return is recorded as c:13.
  void control(uint8_t ch) override { events.push_back("c:" + std::to_string(ch)); }
  bool csi(uint8_t final, std::span<const uint8_t> params, uint8_t marker) override {
    std::string e = "csi:";
    e += static_cast<char>(final);
    e += '[';
    for (size_t i = 0; i < params.size(); ++i) {
      if (i) e += ',';
      e += std::to_string(params[i]);
    }
    e += "]";
    if (marker) e.push_back(static_cast<char>(marker));
    events.push_back(e);
    return std::isalpha(final) && final != 'Z';  // 'Z' stands for a command the backend lacks
  }
  std::vector<std::string> events;
};

struct ParseCase {
  const char* name;
  std::vector<std::string> writes;
  std::vector<std::string> events;
};

class AnsiParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AnsiParse, Emits) {
  Recorder rec;
  AnsiParser parser(rec);
  // One parser takes all the chunks, so a sequence cut between them must carry over from one feed
  // to the next.
  for (const std::string& w : GetParam().writes) parser.feed(w);
  EXPECT_EQ(rec.events, GetParam().events);
}

// Parameters are kept modulo 256: 1000 is 3 * 256 + 232 and arrives as 232. In the line feed case
// the backend refuses '\n' as a final, because it is not a letter, and the byte then comes through
// as control 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiParse,
    ::testing::Values(
        ParseCase{
            "TextAndControls", {"a\a\b\n\r\t"}, {"p:a", "c:7", "c:8", "c:10", "c:13", "p:\t"}},
        ParseCase{"NoParams", {"\e[m"}, {"csi:m[]"}},
        ParseCase{"EmptyParamsAreZero", {"\e[;m"}, {"csi:m[0,0]"}},
        ParseCase{"ParamsWrapModulo256", {"\e[256;513;1000H"}, {"csi:H[0,1,232]"}},
        ParseCase{"PrivateMarker", {"\e[?7l\e[=3h"}, {"csi:l[7]?", "csi:h[3]="}},
        ParseCase{"SplitEverywhere", {"\e", "[", "1", "2;", "3", "4H"}, {"csi:H[12,34]"}},
        ParseCase{"LoneEscDroppedNextByteReread", {"\ea\e\e[m"}, {"p:a", "csi:m[]"}},
        ParseCase{"RejectedFinalReread", {"\e[3Zb"}, {"csi:Z[3]", "p:Z", "p:b"}},
        ParseCase{"ControlEndsSequenceAndActs", {"\e[1\n"}, {"csi:\n[1]", "c:10"}},
        ParseCase{"MoreThanSixteenParamsKeepsFirstSixteen",
                  {"\e[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18m"},
                  {"csi:m[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnsiParserTest, ResetDropsSequenceInProgress) {
  Recorder rec;
  AnsiParser parser(rec);
  parser.feed("\e[12");
  // Without the reset the 'm' would finish the open sequence as csi:m[12] instead of printing.
  parser.reset();
  parser.feed("mX");
  EXPECT_EQ(rec.events, (std::vector<std::string>{"p:m", "p:X"}));
}

}  // namespace
}  // namespace pc
