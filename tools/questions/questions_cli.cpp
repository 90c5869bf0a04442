/*
 * Turns a command line into one of three jobs on question files and maps the outcome to an exit
 * code. run_questions answers help and version itself and hands other known commands to a run_
 * function, which sorts its words with command_words before it touches a file. Input is then read
 * whole into memory, and the checking, previewing or building is done on those bytes. Findings of
 * a check go to the output stream, while usage, reading, preview and build failures go to the
 * error stream.
 */
#include "questions/questions_cli.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "questions/file_output.h"
#include "questions/question_build.h"
#include "questions/question_check.h"
#include "questions/question_preview.h"

#ifndef KAROV_VERSION
#define KAROV_VERSION "unknown"
#endif

namespace questions {

namespace {

constexpr const char* kUsage =
    "usage: karov-questions check FILE\n"
    "       karov-questions preview [--ansi] FILE N\n"
    "       karov-questions build [--force] CSV OUT\n"
    "       karov-questions --help | --version\n"
    "\n"
    "  check    report every fault of a question file, one line each; exit 1 if any\n"
    "  preview  show record N as the caller sees it (--ansi: the bytes the door sends)\n"
    "  build    make a question file from a CSV of question,answer rows\n"
    "           (--force: replace OUT if it exists)\n";

// A command's words once its options are taken out.
struct Words {
  std::vector<std::string> operands;
  bool flag = false;  // the command's one option
  // The first unrecognised option, empty if there was none.
  std::string unknown;
};

// Sorts the words after the command into operands, the one known flag and unknown options. A first
// "--" ends the options, so later words are operands even with a leading dash; a lone "-" is an
// operand too. With an empty `flag` the command has no option, and the emptiness test keeps an
// empty argument from matching it.
Words split_words(const std::vector<std::string>& args, const std::string& flag) {
  Words words;
  bool options_done = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && !flag.empty() && a == flag) {
      words.flag = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      if (words.unknown.empty()) words.unknown = a;
    } else {
      words.operands.push_back(a);
    }
  }
  return words;
}

int usage_error(std::ostream& err, const std::string& message) {
  err << kToolName << ": " << message << "\n\n" << kUsage;
  return kExitUsage;
}

// The words of a command, or empty after a usage error.
std::optional<Words> command_words(const std::vector<std::string>& args, const std::string& flag,
                                   size_t operands, std::ostream& err, int* code) {
  // `*code` is set only on failure. An unknown option is reported ahead of a wrong operand count.
  // args[0] must exist, which run_questions ensures by refusing an empty list.
  Words words = split_words(args, flag);
  if (!words.unknown.empty()) {
    *code = usage_error(err, args[0] + ": unknown option " + words.unknown);
    return std::nullopt;
  }
  if (words.operands.size() != operands) {
    *code = usage_error(err, args[0] + " takes " + std::to_string(operands) +
                                 (operands == 1 ? " argument" : " arguments"));
    return std::nullopt;
  }
  return words;
}

// Reads an input file; false after reporting why it cannot be read.
bool read_input(const std::string& path, std::string* bytes, std::ostream& err) {
  // An empty string from read_whole_file means success; otherwise it is the message to print.
  const std::string error = read_whole_file(path, bytes);
  if (error.empty()) return true;
  err << kToolName << ": " << error << "\n";
  return false;
}

int run_check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  int code = kExitUsage;
  const std::optional<Words> words = command_words(args, "", 1, err, &code);
  if (!words) return code;
  const std::string& path = words->operands[0];
  std::string bytes;
  if (!read_input(path, &bytes, err)) return kExitUsage;
  const CheckReport report = check_question_file(bytes);
  for (const Problem& p : report.problems) {
    out << path << ": ";
    // Record 0 marks a fault of the whole file, so no record number is printed.
    if (p.record) out << "record " << p.record << ": ";
    out << p.message << "\n";
  }
  out << path << ": " << report.records << (report.records == 1 ? " record, " : " records, ");
  if (report.problems.empty()) {
    out << "no problems\n";
    return kExitClean;
  }
  out << report.problems.size() << (report.problems.size() == 1 ? " problem\n" : " problems\n");
  return kExitProblems;
}

// A record number as typed: decimal digits only.
std::optional<long> record_number(const std::string& text) {
  long n = 0;
  // Parsing must use up the whole text: "12x" stops at the x and is refused, as are an empty word
  // and a number too large for a long. A minus sign does parse, so the caller tests the range.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

int run_preview(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  int code = kExitUsage;
  const std::optional<Words> words = command_words(args, "--ansi", 2, err, &code);
  if (!words) return code;
  const std::string& path = words->operands[0];
  const std::optional<long> number = record_number(words->operands[1]);
  // Tested before the file is opened, so a bad number is a usage error even when the file cannot
  // be read.
  if (!number || *number < 1) return usage_error(err, "preview: N is a record number from 1");
  std::string bytes;
  if (!read_input(path, &bytes, err)) return kExitUsage;
  const long records = static_cast<long>(bytes.size() / kRecordBytes);
  // Compares the record's start with the file size, not N with the whole-record count, so a
  // partial last record still gets through. In a 200-byte file, which holds 2 whole records,
  // record 3 starts at 160 and goes on to the read below, while record 4 would start at 240 and is
  // refused here.
  if (static_cast<size_t>(*number - 1) * kRecordBytes >= bytes.size()) {
    err << path << ": there is no record " << *number << " (the file holds " << records
        << (records == 1 ? " record)\n" : " records)\n");
    return kExitProblems;
  }
  // Can still come back empty, when the record is cut short or a Ctrl-Z ends the data before it is
  // complete.
  const std::optional<game::QuestionRecord> q = read_record_as_game(bytes, *number);
  if (!q) {
    err << path << ": record " << *number
        << ": the game cannot read it (the data ends before the record does) and starts again "
           "at record 1\n";
    return kExitProblems;
  }
  out << (words->flag ? preview_ansi(*q) : preview_text(*q, *number, records));
  return kExitClean;
}

int run_build(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  int code = kExitUsage;
  const std::optional<Words> words = command_words(args, "--force", 2, err, &code);
  if (!words) return code;
  const std::string& csv_path = words->operands[0];
  const std::string& out_path = words->operands[1];
  std::string csv;
  if (!read_input(csv_path, &csv, err)) return kExitUsage;
  const BuildResult built = build_question_file(csv);
  for (const BuildError& e : built.errors) {
    err << csv_path << ":";
    if (e.line) err << e.line << ":";
    err << " " << e.message << "\n";
  }
  // A single bad row stops the build before the output path is touched, after every error has been
  // listed.
  if (!built.errors.empty()) {
    err << kToolName << ": " << out_path << " not written\n";
    return kExitProblems;
  }
  // The --force flag is passed on as leave to replace an existing file. A failed write exits with
  // 1, unlike an unreadable CSV, which exits with 2.
  const std::string error = write_whole_file(out_path, built.bytes, words->flag);
  if (!error.empty()) {
    err << kToolName << ": " << error << "\n";
    return kExitProblems;
  }
  out << out_path << ": " << built.records << (built.records == 1 ? " question, " : " questions, ")
      << built.bytes.size() << " bytes\n";
  return kExitClean;
}

}  // namespace

int run_questions(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return usage_error(err, "a command is needed");
  const std::string& command = args[0];
  // A help word anywhere in the arguments wins over the command, so "build --help" prints the
  // usage and exits with 0. "--version" counts only as the first word.
  const bool help = std::find_if(args.begin(), args.end(), [](const std::string& a) {
                      return a == "--help" || a == "-h";
                    }) != args.end();
  if (help) {
    out << kUsage;
    return kExitClean;
  }
  if (command == "--version") {
    out << kToolName << " " << KAROV_VERSION << "\n";
    return kExitClean;
  }
  if (command == "check") return run_check(args, out, err);
  if (command == "preview") return run_preview(args, out, err);
  if (command == "build") return run_build(args, out, err);
  return usage_error(err, "unknown command " + command);
}

}  // namespace questions
