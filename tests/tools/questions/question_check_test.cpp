/*
 * Runs check_question_file over the shipped question file and over small files with one deliberate
 * fault, and compares the record count and the problems it reports. The faulty files are built
 * with question_record, which lays out what it is given without correcting it, and are then
 * damaged by changing a byte, cutting the end or adding to it. The last tests cover several faults
 * in one record, a file too short for a record, and the highest record number accepted.
 */
#include "questions/question_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "questions/question_build.h"
#include "support/game_files.h"

namespace {

using questions::check_question_file;
using questions::CheckReport;
using questions::question_record;

std::string shipped_questions() {
  return karov_test::read_file(KAROV_DATA_DIR "/CORVANE.DAT");
}

// Two good records, the second with `byte` put at `offset` into it.
std::string second_with(size_t offset, char byte) {
  std::string second = question_record("Who pilots the Corvane?", "TAVI ORRO");
  // The offset counts from 0 within the 80-byte record: 0 to 49 is the question, 50 to 77 the
  // answer, 78 and 79 the CR LF. Messages count columns from 1 within the field, so offset 55 is
  // answer column 6.
  second[offset] = byte;
  return question_record("Which moon hides the fleet?", "TESSERA IV") + second;
}

// The answer goes in as given, lower case and commas included, which the builder would have
// upper-cased or refused. The fault is in the second record so that a wrong record number shows.
std::string two_with_answer(const std::string& answer) {
  return question_record("Which moon hides the fleet?", "TESSERA IV") +
         question_record("Who pilots the Corvane?", answer);
}

TEST(QuestionCheck, TheShippedFileIsClean) {
  const CheckReport report = check_question_file(shipped_questions());
  // The count is that of the shipped file and has to change with it; the preview and command-line
  // tests expect 307 as well.
  EXPECT_EQ(report.records, 307);
  EXPECT_TRUE(report.problems.empty()) << report.problems.front().message;
}

TEST(QuestionCheck, ReportsEachKindOfFaultOnceAgainstItsRecord) {
  struct Case {
    const char* what;
    std::string file;
    // Whole 80-byte records only. With the final CR LF cut off, 158 bytes remain: one whole
    // record, and a problem reported against record 2 for the other 78 bytes.
    long records;
    long record;  // of the one problem expected; 0 for the file
    std::string says;
  };
  const std::string two = two_with_answer("TAVI ORRO");
  const Case cases[] = {
      {"lower case", two_with_answer("TaVI"), 2, 2, "answer column 2 holds 'a', lower case"},
      {"comma", two_with_answer("ORRO, TAVI"), 2, 2, "holds ',', which the hidden answer shows"},
      {"colon", two_with_answer("10:30"), 2, 2, "holds ':', which the hidden answer shows"},
      {"code page byte", two_with_answer("CAF\x90"), 2, 2,
       "answer column 4 holds byte 0x90, which the caller can neither see nor "
       "type"},
      {"tab", two_with_answer("TAVI\tORRO"), 2, 2, "byte 0x09, which the caller can neither"},
      {"empty answer", two_with_answer(""), 2, 2, "the answer is empty"},
      {"leading blank", two_with_answer(" TAVI"), 2, 2, "begins with a blank"},
      {"empty question", question_record("", "ONE") + question_record("Two?", "TWO"), 2, 1,
       "the question is empty"},
      {"escape in question", second_with(3, '\x1b'), 2, 2,
       "question column 4 holds byte 0x1B, a control character"},
      {"Ctrl-Z in question", second_with(5, '\x1a'), 2, 2,
       "question column 6 holds a Ctrl-Z, which ends the data"},
      {"CR in answer", second_with(55, '\r'), 2, 2,
       "answer column 6 holds a carriage return, which the game skips"},
      {"LF LF line end", second_with(78, '\n'), 2, 2,
       "does not end in CR LF (it ends in a line feed and a line feed)"},
      {"missing final CR LF", two.substr(0, two.size() - 2), 1, 2,
       "is 78 bytes of 80 at the end of the file"},
      {"trailing garbage", two + "xyz", 2, 0, "3 bytes of trailing garbage after record 2"},
      {"Ctrl-Z mark", two + "\x1a", 2, 0, "a Ctrl-Z end-of-file mark after record 2"},
      {"empty file", "", 0, 0, "the file is empty"},
      {"bare LF", "Who?" + std::string(46, ' ') + "ONE" + std::string(25, ' ') + "\n", 0, 0,
       "bare line feeds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CheckReport report = check_question_file(c.file);
    EXPECT_EQ(report.records, c.records);
    // Exactly one problem, so a fault must not set off a second message. The bare LF file is 79
    // bytes, 4 + 46 + 3 + 25 + 1, yet is reported for its line feeds alone and not also as a short
    // record.
    ASSERT_EQ(report.problems.size(), 1u) << report.problems.back().message;
    EXPECT_EQ(report.problems[0].record, c.record);
    EXPECT_NE(report.problems[0].message.find(c.says), std::string::npos)
        << report.problems[0].message;
  }
}

TEST(QuestionCheck, ReportsEveryFaultOfARecord) {
  const CheckReport report = check_question_file(two_with_answer("ab,c"));
  std::vector<std::string> messages;
  // 24 characters reach just past the quote to the character at fault, which leaves the wording of
  // the reason out of the comparison.
  for (const auto& p : report.problems) messages.push_back(p.message.substr(0, 24));
  EXPECT_EQ(messages,
            (std::vector<std::string>{"answer column 1 holds 'a", "answer column 2 holds 'b",
                                      "answer column 3 holds ',", "answer column 4 holds 'c"}));
}

TEST(QuestionCheck, AFileWithoutOneWholeRecordCountsAsMissing) {
  const CheckReport report = check_question_file(std::string(60, 'x'));
  EXPECT_EQ(report.records, 0);
  // 60 bytes are less than one record, so both the leftover bytes and the lack of any whole record
  // are reported, in that order.
  ASSERT_EQ(report.problems.size(), 2u);
  EXPECT_NE(report.problems[0].message.find("before any record"), std::string::npos);
  EXPECT_NE(report.problems[1].message.find("no whole record"), std::string::npos);
}

TEST(QuestionCheck, RecordsPastTheLastSavedQuestionNumberAreReported) {
  std::string file;
  // One record more than the 9999 that are accepted, so the single problem must name record 10000.
  for (int i = 0; i < 10000; ++i) file += question_record("Which moon?", "TESSERA");
  const CheckReport report = check_question_file(file);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0].record, 10000);
  // Cutting the file at a record boundary leaves exactly 9999 records, the largest clean file.
  file.resize(9999 * questions::kRecordBytes);
  EXPECT_TRUE(check_question_file(file).problems.empty());
}

}  // namespace
