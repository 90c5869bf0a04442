/*
 * Checks how a question is read from CORVANE.DAT, how its answer is masked for the caller and how
 * a guess is judged. hidden_shape draws the mask and returns how many letters and digits stay
 * hidden; guess_matches takes that count as the number of characters to compare, so the tests feed
 * one into the other. The file tests put a CORVANE.DAT in the test's directory and follow the
 * question number that read_question advances from call to call. The screen tests run the drawing
 * and input code and then read back the rows it left.
 */
#include "game/questions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "door/terminal_out.h"
#include "game/players.h"
#include "game_files_fixture.h"
#include "support/game_files.h"

namespace {

using game::QuestionRecord;
using game_test::GameFilesTest;
using namespace std::string_literals;

// Returns a reference so that a test can set the player's question number before a run as well as
// read it afterwards.
int16_t& current_player_number() {
  return game::current_player.question_number;
}

// An answer as it stands in its field: padded with blanks to 28 characters.
std::string field(const std::string& answer) {
  // The answer must fit in kAnswerLen characters: for a longer one the unsigned subtraction wraps
  // to a huge count and std::string throws.
  return answer + std::string(game::kAnswerLen - answer.size(), ' ');
}

// A question record as stored.
std::string question_record(const std::string& question, const std::string& answer) {
  // One record takes 80 bytes: 50 for the question, 28 for the answer and 2 for the line end. The
  // tests that cut or mark a file count their offsets from this.
  return question + std::string(game::kQuestionLen - question.size(), ' ') + field(answer) + "\r\n";
}

TEST(HiddenAnswer, ShowsTheShapeOfTheAnswerAndCountsLettersAndDigits) {
  struct Case {
    std::string answer;
    std::string shape;
    int hidden;
  };
  // The answer with a NUL needs the s suffix: as a plain C string it would end at the NUL and lose
  // the characters behind it.
  const Case cases[] = {
      {"JOHN T. DALE", "**** *. ****", 9},
      {"MK-42", "**-##", 4},
      {"1999", "####", 4},
      {"A,B:C/D\"E", "* * * * *", 5},  // comma, colon, slash and quote draw nothing
      {"-?.@!$^%&()'", "-?.@!$^%&()'", 0},
      {"dale", "****", 4},        // a lower-case letter is still a letter
      {"\x82X\xFF", " * ", 1},    // bytes above 0x7F are not letters
      {"AB\0C-9"s, "** *-#", 4},  // a NUL draws nothing; the cells behind it count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    char shape[game::kHiddenCells + 1];
    EXPECT_EQ(game::hidden_shape(field(c.answer).c_str(), nullptr, shape), c.hidden);
    // The shape is padded with blanks to kHiddenCells. Reading it back as a C string also proves
    // that a NUL in the answer was drawn as a blank, since a NUL copied through would end the
    // string early.
    EXPECT_EQ(std::string(shape), c.shape + std::string(game::kHiddenCells - c.shape.size(), ' '));
  }
}

TEST(HiddenAnswer, BoughtLettersShowThemselvesAndAreNotHidden) {
  char shape[game::kHiddenCells + 1];
  const char bought[game::kBoughtSlots] = {'A', 'E', 'Z', '\0', '\0'};
  // D and L stay hidden, which gives 2. The Z is not in the answer and changes nothing, and the
  // NULs are unused slots.
  EXPECT_EQ(game::hidden_shape(field("DALE").c_str(), bought, shape), 2);
  EXPECT_EQ(std::string(shape).substr(0, 5), "*A*E ");
  const char digit_and_symbol[game::kBoughtSlots] = {'4', '-', '\0', '\0', '\0'};
  // Buying the 4 leaves M, K and 2 hidden, which gives 3. The hyphen shows with or without being
  // bought, so it does not lower the count.
  EXPECT_EQ(game::hidden_shape(field("MK-42").c_str(), digit_and_symbol, shape), 3);
  EXPECT_EQ(std::string(shape).substr(0, 5), "**-4#");
}

TEST(GuessMatches, ComparesAsManyCharactersAsAreHidden) {
  struct Case {
    std::string answer;
    std::string guess;
    bool right;
  };
  // The compared length is the hidden count, but it runs from the start of the answer over symbols
  // and blanks too. JOHN T. DALE hides 9 characters, so its first nine, "JOHN T. D", are enough;
  // MK-42 hides 4, so "MK-4" is. Anything typed beyond that length is ignored, and a guess shorter
  // than it fails.
  const Case cases[] = {
      {"DALE", "DALE", true},
      {"DALE", "DALES", true},
      {"DALE", "DALE IS RIGHT", true},
      {"DALE", "DAL", false},
      {"DALE", "DOLE", false},
      {"JOHN T. DALE", "JOHN T. D", true},
      {"JOHN T. DALE", "JOHN T D", false},  // the full stop lies within the compared length
      {"MK-42", "MK-4", true},
      {"MK-42", "MK 42", false},
      {"A,B", "A,", true},
      {"A,B", "A B", false},
      {"?!", "?", true},
      {"?!", "!", false},  // nothing hidden: one character
      {"1999", "1999", true},
      {"1999", "199", false},
      {"AB\0CD"s, "AB", false},  // the NUL lies within the compared length
      {"AB\0CD"s, "AB CD", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer + " / " + c.guess);
    char shape[game::kHiddenCells + 1];
    const std::string answer = field(c.answer);
    const int hidden = game::hidden_shape(answer.c_str(), nullptr, shape);
    EXPECT_EQ(game::guess_matches(answer.c_str(), c.guess.c_str(), hidden), c.right);
  }
}

// The file is opened afresh for each call of next(), so the number passed in is all that carries
// the position from one question to the following one.
class QuestionFileTest : public GameFilesTest {
 protected:
  // Reads the question after `*number` from CORVANE.DAT.
  bool next(int16_t* number, QuestionRecord* q) {
    // Stays false if the file can't be opened, because the ASSERT below leaves only the lambda and
    // not next() itself.
    bool got = false;
    run([&] {
      rtl::File* f = rtl::fopen("CORVANE.DAT", "r");
      ASSERT_NE(f, nullptr);
      got = game::read_question(f, number, q);
      rtl::fclose(f);
    });
    return got;
  }
  void write_three() {
    dir().write("CORVANE.DAT", question_record("First?", "ONE") +
                                   question_record("Second?", "TWO") +
                                   question_record("Third?", "THREE"));
  }
};

TEST_F(QuestionFileTest, DrawsInFileOrderAndWrapsAfterTheLastRecord) {
  write_three();
  QuestionRecord q;
  int16_t number = 0;  // a new cadet
  ASSERT_TRUE(next(&number, &q));
  EXPECT_EQ(number, 1);
  EXPECT_EQ(std::string(q.question_text), "First?" + std::string(44, ' '));
  EXPECT_EQ(std::string(q.answer_text), field("ONE"));  // trailing blanks kept
  // The same variable is passed back in each time, so this walks 1 to 2 to 3, and then from the
  // last record round to 1.
  for (int16_t expected : {2, 3, 1}) {
    ASSERT_TRUE(next(&number, &q));
    EXPECT_EQ(number, expected);
  }
}

TEST_F(QuestionFileTest, ANumberOutsideTheFileGivesTheFirstRecord) {
  write_three();
  QuestionRecord q;
  // 3 is the last record, so its successor is already past the end. INT16_MAX has no successor
  // that an int16_t can hold, and must still lead to record 1.
  for (int16_t start : {int16_t{3}, int16_t{500}, int16_t{-7}, int16_t{INT16_MAX}}) {
    SCOPED_TRACE(start);
    int16_t number = start;
    ASSERT_TRUE(next(&number, &q));
    EXPECT_EQ(number, 1);
    EXPECT_EQ(std::string(q.answer_text), field("ONE"));
  }
}

TEST_F(QuestionFileTest, ARecordCutShortOrEndedByCtrlZWrapsToTheFirst) {
  const std::string two = question_record("First?", "ONE") + question_record("Second?", "TWO");
  // Record 2 starts at offset 80. The first file stops after 70 of its 80 bytes; the second keeps
  // its full length but has a Ctrl-Z at offset 120, in the padding of the second question's text.
  for (const std::string& file :
       {two.substr(0, 150), two.substr(0, 120) + "\x1A" + two.substr(121)}) {
    dir().write("CORVANE.DAT", file);
    QuestionRecord q;
    int16_t number = 1;
    ASSERT_TRUE(next(&number, &q));
    EXPECT_EQ(number, 1);
  }
}

TEST_F(QuestionFileTest, RecordsBehindACtrlZAreNeverRead) {
  // A saved number that points past the mark finds no record there and
  // starts again at the first, as beyond the end of the file.
  dir().write("CORVANE.DAT", question_record("First?", "ONE") + "\x1A" +
                                 question_record("Second?", "TWO").substr(1) +
                                 question_record("Third?", "THREE"));
  QuestionRecord q;
  // The Ctrl-Z replaces the first byte of record 2, so record 3 still lies whole at offset 160.
  // Starting from 2 would find it there if the mark were not respected.
  for (int16_t start : {int16_t{0}, int16_t{1}, int16_t{2}}) {
    SCOPED_TRACE(start);
    int16_t number = start;
    ASSERT_TRUE(next(&number, &q));
    EXPECT_EQ(number, 1);
    EXPECT_EQ(std::string(q.answer_text), field("ONE"));
  }
}

TEST_F(QuestionFileTest, AFileWithoutOneWholeRecordCountsAsMissing) {
  // None of these files offers 80 bytes before its end or its Ctrl-Z. The last one does hold a
  // complete record, but behind the mark.
  for (const std::string& file :
       {std::string(), std::string(60, 'x'), std::string("\x1A") + question_record("Q?", "A")}) {
    dir().write("CORVANE.DAT", file);
    QuestionRecord q;
    int16_t number = 4;
    EXPECT_FALSE(next(&number, &q));
    // A failed read must leave the number alone, so that the cadet's place is not lost.
    EXPECT_EQ(number, 4);
  }
}

TEST_F(QuestionFileTest, EveryShippedQuestionReadsAndCanBeGuessed) {
  const std::string shipped = karov_test::read_file(KAROV_DATA_DIR "/CORVANE.DAT");
  // A remainder would make the record count below round down, and the wrap would then be expected
  // at the wrong place.
  ASSERT_EQ(shipped.size() % game::kQuestionRecordBytes, 0u);
  dir().write("CORVANE.DAT", shipped);
  const int records = static_cast<int>(shipped.size() / game::kQuestionRecordBytes);
  run([&] {
    rtl::File* f = rtl::fopen("CORVANE.DAT", "r");
    ASSERT_NE(f, nullptr);
    int16_t number = 0;
    QuestionRecord q;
    // One pass more than there are records, to see the wrap to record 1. Unlike next(), this loop
    // keeps one file handle open, so repeated reads from the same handle are covered too.
    for (int n = 1; n <= records + 1; ++n) {
      ASSERT_TRUE(game::read_question(f, &number, &q));
      const int16_t expected = static_cast<int16_t>(n > records ? 1 : n);
      ASSERT_EQ(number, expected);
      SCOPED_TRACE(q.question_text);
      const std::string answer = q.answer_text;
      // The text was taken as a C string, so a full length also shows that the field holds no NUL.
      ASSERT_EQ(answer.size(), game::kAnswerLen);
      EXPECT_NE(q.question_text[0], ' ');
      EXPECT_NE(answer[0], ' ');
      char shape[game::kHiddenCells + 1];
      const int hidden = game::hidden_shape(answer.c_str(), nullptr, shape);
      // With nothing hidden, the answer would stand on the screen in full and a single character
      // would be compared.
      EXPECT_GT(hidden, 0);
      for (char c : answer) {
        EXPECT_FALSE(c >= 'a' && c <= 'z') << answer;  // a guess is upper-cased
        EXPECT_TRUE(c == ' ' ||
                    game::hidden_cell(static_cast<uint8_t>(c)) != game::HiddenCell::BLANK)
            << answer;  // every character of the answer is drawn
      }
      // The answer itself, as typed, is judged right.
      EXPECT_TRUE(game::guess_matches(answer.c_str(), answer.c_str(), hidden));
    }
    rtl::fclose(f);
  });
}

}  // namespace

namespace {

TEST_F(QuestionFileTest, TheRulesAndTheHiddenAnswerOnTheScreen) {
  run([] {
    door::door_cls();
    game::show_answer_rules(")\n\n\r");
    game::draw_hidden_answer(field("JOHN T. DALE").c_str(), 13, 10, nullptr);
  });
  EXPECT_EQ(row(2), " You will be asked a question concerning Corvane.");
  EXPECT_EQ(row(5).substr(0, 45), " All alpha characters will be shown as *, num");
  EXPECT_EQ(row(6), " other symbols will be shown as themselves!  ( ! = !  . = .  ? = ?  etc.. )");
  // Row 13 and column 10 were asked for, so nine blanks come before the shape.
  EXPECT_EQ(row(13), std::string(9, ' ') + "**** *. ****");
}

TEST_F(QuestionFileTest, AGuessIsReadOverTheShadedFieldAndUpperCased) {
  type("dale is Right\r");
  char guess[game::kLongestGuess + 1] = {};
  run([&] {
    door::door_cls();
    game::read_guess(15, 10, 29, guess);
  });
  // Only the returned guess is upper-cased; the screen keeps the letters as they were typed.
  EXPECT_STREQ(guess, "DALE IS RIGHT");
  EXPECT_EQ(row(15).substr(9, 13), "dale is Right");  // typed over the shading
  // Index 37 is column 38, just behind the 28 cells that start at column 10.
  EXPECT_EQ(row(15).substr(37), "  Enter your guess");
}

TEST_F(QuestionFileTest, AMissingFileIsReportedAndTheNumberKept) {
  current_player_number() = 5;
  type("\r");
  // Starts as true so that the check below passes only if the call itself returned false.
  bool drawn = true;
  QuestionRecord q;
  run([&] { drawn = game::draw_next_question(&q); });
  EXPECT_FALSE(drawn);
  EXPECT_EQ(current_player_number(), 5);
  EXPECT_EQ(row(12).substr(24), "  Question file NOT found, Notify your SysOp!!!");
}

}  // namespace
