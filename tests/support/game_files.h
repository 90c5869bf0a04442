// Files as the tests and the benchmarks handle them: a whole file read or
// written, a game folder filled from the shipped data, and the shipped
// question file as the answer to each question. Header-only and free of the
// test framework, so the benchmarks use it too.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

namespace karov_test {

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the file anew with exactly these bytes.
inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Copies every file of one folder into another, over what is there.
inline void copy_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    std::filesystem::copy_file(entry.path(), to / entry.path().filename(),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

#ifdef KAROV_DATA_DIR
// A game folder holding the shipped data.
inline void copy_game_data(const std::filesystem::path& dir) {
  copy_folder(KAROV_DATA_DIR, dir);
}
#endif

// A question file as question text → answer, both without their padding:
// records of 80 bytes, the question in the first 50, the answer in the 28
// after it.
inline std::map<std::string, std::string> question_answers(const std::filesystem::path& file) {
  constexpr size_t kRecordBytes = 80, kQuestionWidth = 50, kAnswerWidth = 28;
  const std::string all = read_file(file);
  std::map<std::string, std::string> answers;
  auto trim = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
  for (size_t at = 0; at + kRecordBytes <= all.size(); at += kRecordBytes) {
    answers[trim(all.substr(at, kQuestionWidth))] =
        trim(all.substr(at + kQuestionWidth, kAnswerWidth));
  }
  return answers;
}

#ifdef KAROV_DATA_DIR
// The shipped question file's answers.
inline const std::map<std::string, std::string>& shipped_answers() {
  static const std::map<std::string, std::string> answers =
      question_answers(std::filesystem::path(KAROV_DATA_DIR) / "CORVANE.DAT");
  return answers;
}
#endif

}  // namespace karov_test
