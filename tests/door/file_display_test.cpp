#include "door/file_display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "door/door_exit.h"
#include "door/door_init.h"
#include "door/door_reset.h"
#include "door/session.h"
#include "door/terminal_in.h"
#include "support/session_harness.h"

namespace door {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kMore = "More: ";

std::string lines(const std::vector<std::string>& text) {
  std::string out;
  for (const auto& l : text) out += l + "\r\n";
  return out;
}

// A DOOR.SYS for a caller with ANSI on COM1.
std::string door_sys() {
  return lines({"COM1:", "19200", "8",         "1",      "19200",    "Y",        "N",
                "Y",     "Y",     "ORLA VESK", "TARRAN", "555-0100", "555-0101", "ZEPHYR9",
                "20",    "12",    "12/20/26",  "3600",   "60",       "GR",       "23"});
}

// Line i of a numbered file: "LINE 07" and CR LF.
std::string numbered(int i) {
  return std::string("LINE ") + (i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
}

// `count` numbered lines.
std::string numbered_lines(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += numbered(i);
  return out;
}

size_t occurrences(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

// What the test does inside the session.
std::function<void()> during_session;

int display_entry(int argc, char** argv) {
  door_init(argv[1], argc > 2 ? argv[2] : nullptr, nullptr);
  during_session();
  door_exit();
  return 0;
}

// A caller on COM1 with ANSI; each test shows files inside the session and
// reads what the caller received while they were shown.
class FileDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    door_reset_all();
    s_.dir().write("door.sys", door_sys());
  }
  void TearDown() override { during_session = nullptr; }

  // Shows `path` (after `before` ran) and keeps its result and output.
  void show(
      const char* path, const std::function<void()>& before = [] {}) {
    during_session = [this, path, before] {
      before();
      const size_t mark = s_.caller().output_mark();
      result_ = door_show_file(path);
      s_.machine().delay(200);  // let the last bytes reach the caller
      shown_ = s_.caller().output_since(mark);
      buffer_after_ = input.command_buffer[0];
      abort_after_ = input.abort_check + input.output_aborted;
    };
    ASSERT_EQ(s_.run(display_entry, {"door.sys"}), 0);
  }

  karov_test::Session s_;
  int result_ = -1;
  std::string shown_;
  char buffer_after_ = 'x';
  int abort_after_ = -1;
};

TEST_F(FileDisplay, MissingFileSaysSoOrGivesTheApplicationsText) {
  show("NOPE.TXT");
  EXPECT_EQ(result_, 1);
  EXPECT_EQ(shown_, "\r\n\a\r\nERROR: Unable to open: NOPE.TXT");

  show("NOPE.TXT", [] { std::strcpy(file_display.show_file_missing_text, "\a Nothing here"); });
  EXPECT_EQ(result_, 1);
  EXPECT_EQ(shown_, "\r\n\a Nothing here");
}

TEST_F(FileDisplay, PagesAfterEvery23LinesButNotAfterTheLast) {
  s_.dir().write("sixty.txt", numbered_lines(60));
  s_.caller().type_when_output_contains(kMore, "\r");
  s_.caller().type_when_output_contains(kMore, "y\r");
  show("sixty.txt");

  EXPECT_EQ(result_, 0);
  EXPECT_EQ(occurrences(shown_, kMore), 2u);
  const std::string first_page = shown_.substr(0, shown_.find(kMore));
  EXPECT_THAT(first_page, HasSubstr("LINE 23\r\n"));
  EXPECT_THAT(first_page, Not(HasSubstr("LINE 24")));
  const size_t second_prompt = shown_.find(kMore, shown_.find(kMore) + 1);
  EXPECT_LT(shown_.find("LINE 46\r\n"), second_prompt);
  EXPECT_GT(shown_.find("LINE 47"), second_prompt);
  for (int i = 1; i <= 60; ++i) EXPECT_EQ(occurrences(shown_, numbered(i)), 1u) << i;
  EXPECT_EQ(buffer_after_, '\0');
}

TEST_F(FileDisplay, AnswersAtThePromptStopOrGoOnNonStop) {
  s_.dir().write("sixty.txt", numbered_lines(60));
  s_.caller().type_when_output_contains(kMore, "n\r");
  show("sixty.txt");
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(occurrences(shown_, kMore), 1u);
  EXPECT_THAT(shown_, Not(HasSubstr("LINE 24")));

  s_.caller().type_when_output_contains(kMore, "ns\r");
  show("sixty.txt");
  EXPECT_EQ(occurrences(shown_, kMore), 1u);
  EXPECT_THAT(shown_, HasSubstr("LINE 60\r\n"));
}

TEST_F(FileDisplay, StackedNonStopShowsWithoutPromptsAndDropsTheRest) {
  s_.dir().write("sixty.txt", numbered_lines(60));
  show("sixty.txt", [] {
    std::strcpy(input.command_buffer, "H NS B");
    door_next_command();  // the menu took "H"
  });
  EXPECT_EQ(occurrences(shown_, kMore), 0u);
  EXPECT_THAT(shown_, HasSubstr("LINE 60\r\n"));
  EXPECT_EQ(buffer_after_, '\0');  // "B" is dropped
}

TEST_F(FileDisplay, LinesAreCountedAsTheCallersScreenWrapsThem) {
  // With a page of 3 lines, a 200-character line is lines 1 and 2 (at its
  // 82nd and 164th character) and its line feed ends line 3.
  const std::string text = std::string(200, 'w') + "\r\nSECOND\r\nTHIRD\r\n";
  s_.dir().write("wide.txt", text);
  s_.caller().type_when_output_contains(kMore, "\r");
  show("wide.txt", [] { session.page_length = 3; });
  const std::string first_page = shown_.substr(0, shown_.find(kMore));
  EXPECT_EQ(first_page.substr(0, 2 + 202), "\r\n" + std::string(200, 'w') + "\r\n");
  EXPECT_THAT(first_page, Not(HasSubstr("SECOND")));
  EXPECT_THAT(shown_, HasSubstr("SECOND\r\nTHIRD\r\n"));
}

TEST_F(FileDisplay, APageThatEndsAsTheLineBufferFillsStillPrompts) {
  // Four lines of a four-line page fill the 254-character line buffer
  // exactly: the full page, not the full buffer, decides what comes next.
  const std::string row = std::string(80, 'r') + "\r\n";
  s_.dir().write("exact.txt", row + row + row + "DDDDDD\r\nAFTER\r\n");
  s_.caller().type_when_output_contains(kMore, "\r");
  show("exact.txt", [] { session.page_length = 4; });
  EXPECT_EQ(occurrences(shown_, kMore), 1u);
  const std::string page = "\r\n" + row + row + row + "DDDDDD\r\n";
  EXPECT_EQ(shown_.substr(0, page.size()), page);
  EXPECT_LT(shown_.find("DDDDDD\r\n"), shown_.find(kMore));
  EXPECT_GT(shown_.find("AFTER\r\n"), shown_.find(kMore));
}

TEST_F(FileDisplay, TabsBecomeBlanksAndAnEndMarkHidesTheRestOfItsFlush) {
  // The first 254 characters go out as one flush; the end mark at the 11th
  // hides the rest of it, and the next flush shows again.
  std::string text = "a\tb 56789";
  text += '\x1a';
  text += std::string(254 - text.size(), 'X');
  text += "VISIBLE\r\n";
  s_.dir().write("mark.txt", text);
  show("mark.txt", [] { session.page_length = 0; });
  EXPECT_EQ(shown_, "\r\na b 56789VISIBLE\r\n");
}

TEST_F(FileDisplay, APageLengthPast127FlushesEachByteOfItsFirstLines) {
  // A page length of 200 compares below a line count of 0 to 127, so the
  // page counts as full after every byte there: each byte is a flush of
  // its own and an end mark hides only itself. From line 128 the bytes go
  // in flushes again, and the prompt comes after line 200.
  std::string text = "a\tb";
  text += '\x1a';
  text += "c\r\n" + numbered_lines(126) + "EDGE";
  text += '\x1a';
  text += "SHOWN\r\nx";
  text += '\x1a';
  text += "HIDDEN\r\n" + numbered_lines(80);
  s_.dir().write("long.txt", text);
  s_.caller().type_when_output_contains(kMore, "\r");
  show("long.txt", [] { session.page_length = 200; });
  EXPECT_EQ(shown_.substr(0, 2 + 6), "\r\na bc\r\n");
  EXPECT_THAT(shown_, HasSubstr("LINE 126\r\nEDGESHOWN\r\nx"));
  EXPECT_THAT(shown_, Not(HasSubstr("HIDDEN")));
  ASSERT_EQ(occurrences(shown_, kMore), 1u);
  const std::string after_edge = shown_.substr(shown_.find("EDGE"));
  EXPECT_LT(after_edge.find("LINE 71\r\n"), after_edge.find(kMore));
  EXPECT_GT(after_edge.find("LINE 72\r\n"), after_edge.find(kMore));
  EXPECT_THAT(after_edge, HasSubstr("LINE 80\r\n"));
}

TEST_F(FileDisplay, CtrlKFromTheCallerStopsTheDisplay) {
  // Far more than the transmit ring holds, so the caller sees the start
  // while the rest still waits.
  s_.dir().write("long.txt", numbered_lines(99) + numbered_lines(99) + numbered_lines(99));
  s_.caller().type_when_screen_shows("LINE 05", "\x0b");
  show("long.txt", [] { session.page_length = 0; });
  EXPECT_EQ(result_, 0);
  EXPECT_THAT(shown_, HasSubstr("LINE 05"));
  EXPECT_LT(occurrences(shown_, "LINE 99\r\n"), 3u);
  EXPECT_EQ(abort_after_, 0);
}

}  // namespace
}  // namespace door
