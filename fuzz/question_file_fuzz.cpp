// Feeds an arbitrary question file to the question reader, and each question
// read to the hidden answer and the judging of a guess.
//
// Input: the record number last drawn (2 bytes), five bought letters, the
// guess's length and the guess, then the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "game/questions.h"
#include "program_runner.h"
#include "rtl/stream.h"

namespace {

using karov_fuzz::expect;

constexpr char kQuestionFile[] = "CORVANE.DAT";
constexpr int kDraws = 3;

// Cuts the next `n` bytes off the input (fewer when it ends).
std::string take(const uint8_t*& data, size_t& size, size_t n) {
  n = std::min(n, size);
  std::string out(reinterpret_cast<const char*>(data), n);
  data += n;
  size -= n;
  return out;
}

// The hidden answer and the judging of `guess` stay within their texts.
void judge(const game::QuestionRecord& q, const char* bought, const std::string& guess) {
  char shape[game::kHiddenCells + 1];
  const int hidden = game::hidden_shape(q.answer_text, bought, shape);
  expect(hidden >= 0 && hidden <= static_cast<int>(game::kAnswerLen), "hidden count");
  karov_fuzz::expect_text(shape, "hidden shape");
  // A guess of its exact size, so a read past its end is seen.
  auto exact = std::make_unique<char[]>(guess.size() + 1);
  std::memcpy(exact.get(), guess.c_str(), guess.size() + 1);
  game::guess_matches(q.answer_text, exact.get(), std::max(hidden, 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int16_t number = 0;
  const std::string number_bytes = take(data, size, sizeof number);
  std::memcpy(&number, number_bytes.data(), number_bytes.size());
  char bought[game::kBoughtSlots + 1] = {};
  const std::string bought_bytes = take(data, size, game::kBoughtSlots);
  std::memcpy(bought, bought_bytes.data(), bought_bytes.size());
  const std::string length = take(data, size, 1);
  const size_t guess_len =
      length.empty() ? 0 : static_cast<uint8_t>(length[0]) % (game::kLongestGuess + 1);
  std::string guess = take(data, size, guess_len);
  guess = guess.substr(0, std::strlen(guess.c_str()));
  karov_fuzz::ProgramRunner pc;
  pc.write_file(kQuestionFile, take(data, size, size));

  pc.run([&] {
    rtl::File* f = rtl::fopen(kQuestionFile, "r");
    if (!f) return;
    for (int draw = 0; draw < kDraws; ++draw) {
      const int16_t before = number;
      game::QuestionRecord q;
      if (!game::read_question(f, &number, &q)) {
        expect(number == before, "a failed draw moved the number");
        break;
      }
      expect(number >= 1, "question number below 1");
      karov_fuzz::expect_text(q.question_text, "question_text");
      karov_fuzz::expect_text(q.answer_text, "answer_text");
      judge(q, bought, guess);
    }
    rtl::fclose(f);
  });
  return 0;
}
