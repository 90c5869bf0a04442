#include "game/questions.h"

#include <cstring>

#include "door/terminal_in.h"
#include "door/terminal_out.h"
#include "game/game_screen.h"
#include "game/players.h"

namespace game {

namespace {

constexpr const char* kQuestionFile = "CORVANE.DAT";
constexpr GameColor kColorLetter{14};
constexpr int kColorRules = 14;  // toolkit colours
constexpr int kColorRulesMark = 15;
constexpr const char* kSymbols = "-?.@!$^%&()'";
constexpr uint8_t kShade = 0xB0;  // the light shading of code page 437
constexpr size_t kShadeCells = 28;

// Reads the 79 characters of the record at `offset`; false when the data ends
// first.
bool read_record_at(rtl::File* f, long offset, QuestionRecord* q) {
  if (offset < 0 || rtl::fseek(f, offset, rtl::kSeekSet) != 0) return false;
  char text[kQuestionRecordChars];
  for (int i = 0; i < kQuestionRecordChars; ++i) {
    const int c = rtl::fgetc(f);
    if (c == rtl::kEof) return false;
    text[i] = static_cast<char>(c);
  }
  std::memcpy(q->question_text, text, kQuestionLen);
  q->question_text[kQuestionLen] = '\0';
  std::memcpy(q->answer_text, text + kQuestionLen, kAnswerLen);
  q->answer_text[kAnswerLen] = '\0';
  return true;
}

// True when `c` is one of the bought letters.
bool is_bought(char c, const char* bought) {
  if (!bought || c == '\0') return false;
  for (int k = 0; k < kBoughtSlots; ++k) {
    if (bought[k] != '\0' && bought[k] == c) return true;
  }
  return false;
}

// The missing-file message, shown over the room's box.
void show_missing_file() {
  door::door_cls();
  door::door_gotoxy(12, 25);
  door::door_puts("  Question file NOT found, Notify your SysOp!!! ");
  door::door_newline();
  door::door_pause();
}

}  // namespace

HiddenCell hidden_cell(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return HiddenCell::LETTER;
  if (c >= '0' && c <= '9') return HiddenCell::DIGIT;
  if (c != '\0' && std::strchr(kSymbols, c)) return HiddenCell::SYMBOL;
  return HiddenCell::BLANK;
}

bool read_question(rtl::File* f, int16_t* number, QuestionRecord* q) {
  // Counted in 32 bits, so a number at the top of its range wraps to 1 like
  // one beyond the end of the file.
  const int32_t next = static_cast<int32_t>(*number) + 1;
  if (next <= INT16_MAX && read_record_at(f, (next - 1) * kQuestionRecordBytes, q)) {
    *number = static_cast<int16_t>(next);
    return true;
  }
  // A file without one whole record would wrap for ever; it counts as missing.
  if (!read_record_at(f, 0, q)) return false;
  *number = 1;
  return true;
}

bool draw_next_question(QuestionRecord* q) {
  rtl::File* f = rtl::fopen(kQuestionFile, "r");
  const bool drawn = f && read_question(f, &current_player.question_number, q);
  if (f) rtl::fclose(f);
  if (!drawn) show_missing_file();
  return drawn;
}

void show_answer_rules(const char* closing) {
  door::door_newline();
  door::door_set_color(kColorRules);
  door::door_puts(" You will be asked a question concerning Corvane.  \n\n\r");
  door::door_puts(
      " The answer will be hidden, but the format of the answer will be shown.     \n\r");
  door::door_puts(" All alpha characters will be shown as ");
  door::door_set_color(kColorRulesMark);
  door::door_puts("*");
  door::door_set_color(kColorRules);
  door::door_puts(", numbers shown as");
  door::door_set_color(kColorRulesMark);
  door::door_puts(" #");
  door::door_set_color(kColorRules);
  door::door_puts(",  and all      \n\r");
  door::door_puts(" other symbols will be shown as themselves!  (");
  door::door_set_color(kColorRulesMark);
  door::door_puts(" ! = !  . = .  ? = ?  etc.. ");
  door::door_set_color(kColorRules);
  door::door_puts(closing);
}

int hidden_shape(const char* answer, const char* bought, char shape[kHiddenCells + 1]) {
  int hidden = 0;
  for (int i = 0; i < kHiddenCells; ++i) {
    const char c = answer[i];
    shape[i] = ' ';
    if (is_bought(c, bought)) {
      shape[i] = c;
      continue;
    }
    switch (hidden_cell(static_cast<uint8_t>(c))) {
      case HiddenCell::LETTER:
        shape[i] = '*';
        ++hidden;
        break;
      case HiddenCell::DIGIT:
        shape[i] = '#';
        ++hidden;
        break;
      case HiddenCell::SYMBOL:
        shape[i] = c;
        break;
      case HiddenCell::BLANK:
        break;
    }
  }
  shape[kHiddenCells] = '\0';
  return hidden;
}

int draw_hidden_answer(const char* answer, int row, int column, const char* bought) {
  int hidden = 0;
  for (int i = 0; i < kHiddenCells; ++i) {
    door::door_gotoxy(row, column + i);
    const char c = answer[i];
    if (is_bought(c, bought)) {
      door::door_putc(static_cast<uint8_t>(c));  // a bought letter shows itself
      continue;
    }
    switch (hidden_cell(static_cast<uint8_t>(c))) {
      case HiddenCell::LETTER:
        game_color(kColorLetter);
        door::door_ansi_puts("*");
        ++hidden;
        break;
      case HiddenCell::DIGIT:
        door::door_ansi_puts("#");
        ++hidden;
        break;
      case HiddenCell::SYMBOL: {
        const char text[2] = {c, '\0'};
        door::door_ansi_puts(text);
        break;
      }
      case HiddenCell::BLANK:
        break;
    }
  }
  return hidden;
}

void read_guess(int row, int column, int longest, char* guess) {
  char field[kShadeCells + sizeof "  Enter your guess"];
  std::memset(field, kShade, kShadeCells);
  std::strcpy(field + kShadeCells, "  Enter your guess");
  text_at(row, column, field);
  door::door_gotoxy(row, column);
  door::door_input(guess, longest);
  for (char* p = guess; *p; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
}

bool guess_matches(const char* answer, const char* guess, int hidden_count) {
  const int n = hidden_count > 0 ? hidden_count : 1;
  for (int i = 0; i < n; ++i) {
    // A guess that ends first is short, and wrong, even where its end meets
    // a NUL inside the answer; nothing behind its end is read.
    if (guess[i] == '\0' || answer[i] != guess[i]) return false;
  }
  return true;
}

}  // namespace game
