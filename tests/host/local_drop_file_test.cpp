/*
 * Tests the DOOR.SYS text made up for local play and the rules for the caller's name in it. The
 * name comes from the command line or from the login's full name, is checked, and goes into the
 * file in capitals. Line positions matter because a door reads DOOR.SYS by line number, so the
 * tests compare whole lines by place.
 */
#include "host/local_drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

// Splits at CR LF, leaving the endings out. An empty line is kept as an empty string, so the
// positions still match the file.
std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // After the last match start stands just past its CR LF, so it equals the text's size only if
  // the file ends with one.
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

// The expected list covers the file in full. The date and time come from the clock passed in, with
// seconds dropped, and the alias is the first word of the name.
TEST(LocalDoorSys, WritesTheFiftyTwoLinesOfALocalCaller) {
  const std::string text = local_door_sys("jan tiller", pc::CivilTime{2024, 3, 5, 9, 7, 41});
  const std::vector<std::string> want = {
      "COM0:",
      "0",
      "8",
      "1",
      "0",
      "Y",
      "N",
      "Y",
      "Y",  // 1-9
      "JAN TILLER",
      "LOCAL",
      "000-000-0000",
      "000-000-0000",  // 10-13
      "",
      "110",
      "1",
      "03/05/24",
      "3600",
      "60",
      "GR",
      "23",  // 14-21
      "N",
      "1",
      "1",
      "12/31/99",
      "1",
      "Z",
      "0",
      "0",
      "0",  // 22-30
      "9999",
      "01/01/80",
      "C:\\",
      "C:\\",
      "SYSOP",
      "JAN",  // 31-36
      "00:00",
      "N",
      "Y",
      "Y",
      "7",
      "0",
      "03/05/24",  // 37-43
      "09:07",
      "09:07",
      "9999",
      "0",
      "0",
      "0",  // 44-49
      "Local play at the console",
      "0",
      "0",  // 50-52
  };
  EXPECT_EQ(crlf_lines(text), want);
  // This looks at the first LF; a bare one further on would show up inside a line in the
  // comparison above.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "every line ends in CR LF";
}

TEST(LocalDoorSys, DatesBeforeAndAfterTheCenturyAndALongName) {
  std::vector<std::string> lines = crlf_lines(
      local_door_sys("Abcdefghijklmnopqrstuvwxy", pc::CivilTime{1999, 12, 31, 23, 59, 0}));
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[16], "12/31/99");
  EXPECT_EQ(lines[43], "23:59");
  EXPECT_EQ(lines[9], "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(lines[35], "ABCDEFGHIJKLMNO") << "the alias is cut to its 15 characters";
  lines = crlf_lines(local_door_sys("x y", pc::CivilTime{2000, 1, 2, 0, 0, 0}));
  EXPECT_EQ(lines[16], "01/02/00");
}

// A valid name has 1 to 25 characters, all printable ASCII and not all spaces. An accented letter
// in UTF-8 fails because its bytes lie above that range.
TEST(LocalCallerName, GivenNamesAreCheckedAndUpperCased) {
  EXPECT_TRUE(valid_caller_name("Jan Tiller"));
  EXPECT_TRUE(valid_caller_name("J"));
  EXPECT_TRUE(valid_caller_name("O'Rell-Vance, 3rd ~ #1"));
  EXPECT_FALSE(valid_caller_name(""));
  EXPECT_FALSE(valid_caller_name("  "));
  EXPECT_FALSE(valid_caller_name("Abcdefghijklm Nopqrstuvwxy"));  // 26
  EXPECT_FALSE(valid_caller_name("Jan\x7fTiller"));
  EXPECT_FALSE(valid_caller_name("Jan\nTiller"));
  EXPECT_FALSE(valid_caller_name("J\xc3\xa1n Tiller"));
  EXPECT_EQ(local_caller_name(std::string("Jan Tiller")), "JAN TILLER");
}

// Only the part before the first comma counts, with runs of spaces reduced to one. A single word,
// a name over 25 characters or one outside ASCII gives nothing.
TEST(LocalCallerName, TheLoginsFullNameWhenItHasTwoWords) {
  struct Case {
    const char* gecos;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"Mira Dahlgren", "Mira Dahlgren"},
      {"Mira Dahlgren,Room 4,555-0101,,", "Mira Dahlgren"},
      {"  Mira   Oda  Dahlgren ", "Mira Oda Dahlgren"},
      {"mira", std::nullopt},
      {"", std::nullopt},
      {",Room 4", std::nullopt},
      {"Miraculously Longnamed Dahlgrenson", std::nullopt},  // over 25
      {"M\xc3\xadra Dahlgren", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gecos);
    EXPECT_EQ(full_name_from_gecos(c.gecos), c.want);
  }
  // The result depends on the login that runs the test, so either the default name or a name of
  // several words is accepted.
  std::string fallback = local_caller_name(std::nullopt);
  EXPECT_TRUE(fallback == kDefaultLocalName || fallback.find(' ') != std::string::npos) << fallback;
}

}  // namespace
}  // namespace host
