/*
 * Drives the check, preview and build commands through run_questions, in process, and looks at the
 * exit code, both output streams and the files left on disk. The exit codes keep three outcomes
 * apart: success, a problem with the questions or the output file, and a command line or input
 * file that cannot be used. Files are written to temporary folders, so the shipped question file
 * is only read.
 */
#include "questions/questions_cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "questions/question_build.h"
#include "support/session_harness.h"

namespace {

using questions::kExitClean;
using questions::kExitProblems;
using questions::kExitUsage;

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// String streams stand in for standard output and error, so a test can tell which of the two a
// message went to.
Outcome run(const std::vector<std::string> &args) {
  std::ostringstream out, err;
  const int code = questions::run_questions(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(QuestionsCli, CheckSaysHowManyRecordsAndExitsByWhatItFound) {
  const Outcome clean = run({"check", KAROV_DATA_DIR "/CORVANE.DAT"});
  EXPECT_EQ(clean.code, kExitClean);
  EXPECT_EQ(clean.out,
            KAROV_DATA_DIR "/CORVANE.DAT: 307 records, no problems\n");

  karov_test::TempDir dir;
  dir.write("BAD.DAT", questions::question_record("Who?", "ONE") +
                           questions::question_record("Who else?", "tw,o"));
  const std::string bad = (dir / "BAD.DAT").string();
  const Outcome faulty = run({"check", bad});
  EXPECT_EQ(faulty.code, kExitProblems);
  // 39 is the length of the text from the colon after the path to the blank after 't', which
  // leaves the reason itself uncompared.
  EXPECT_EQ(faulty.out.substr(0, bad.size() + 39),
            bad + ": record 2: answer column 1 holds 't', ");
  // The answer tw,o has four faults: three lower-case letters and a comma.
  EXPECT_NE(faulty.out.find(bad + ": 2 records, 4 problems\n"),
            std::string::npos);
}

TEST(QuestionsCli, PreviewShowsARecordOrSaysWhyNot) {
  const std::string shipped = KAROV_DATA_DIR "/CORVANE.DAT";
  const Outcome shown = run({"preview", shipped, "1"});
  EXPECT_EQ(shown.code, kExitClean);
  EXPECT_EQ(shown.out.substr(0, 16), "Record 1 of 307\n");
  const Outcome ansi = run({"preview", "--ansi", shipped, "1"});
  EXPECT_EQ(ansi.code, kExitClean);
  EXPECT_EQ(ansi.out.substr(0, 4), "\x1b[2J");

  karov_test::TempDir dir;
  // 70 of 80 bytes, so the file has no whole record to show. It can be read, though, so this is a
  // problem and not a usage error.
  dir.write("CUT.DAT", questions::question_record("Who?", "ONE").substr(0, 70));
  EXPECT_EQ(run({"preview", (dir / "CUT.DAT").string(), "1"}).code,
            kExitProblems);
  // One past the last record. The number is well formed, so this exits as a problem, while 0 and
  // 2x are usage errors in the last test.
  const Outcome beyond = run({"preview", shipped, "308"});
  EXPECT_EQ(beyond.code, kExitProblems);
  EXPECT_NE(
      beyond.err.find("there is no record 308 (the file holds 307 records)"),
      std::string::npos);
}

TEST(QuestionsCli, BuildNeverReplacesAFileUnlessForced) {
  karov_test::TempDir dir;
  dir.write("q.csv", "Who pilots the Corvane?,tavi orro\n");
  dir.write("CORVANE.DAT", "the sysop's own file");
  const std::string csv = (dir / "q.csv").string();
  const std::string out = (dir / "CORVANE.DAT").string();

  const Outcome refused = run({"build", csv, out});
  EXPECT_EQ(refused.code, kExitProblems);
  EXPECT_NE(refused.err.find("already exists; use --force"), std::string::npos);
  EXPECT_EQ(dir.read("CORVANE.DAT"), "the sysop's own file");

  const Outcome forced = run({"build", "--force", csv, out});
  EXPECT_EQ(forced.code, kExitClean);
  EXPECT_EQ(forced.out, out + ": 1 question, 80 bytes\n");
  // The build upper-cases the answer, so the lower-case CSV gives the same bytes as a record laid
  // out in capitals.
  EXPECT_EQ(dir.read("CORVANE.DAT"),
            questions::question_record("Who pilots the Corvane?", "TAVI ORRO"));
  EXPECT_EQ(run({"check", out}).code, kExitClean);

  dir.write("bad.csv", "Fine?,YES\n" + std::string(60, 'Q') + ",NO\n");
  const Outcome bad =
      run({"build", "--force", (dir / "bad.csv").string(), out});
  EXPECT_EQ(bad.code, kExitProblems);
  EXPECT_NE(bad.err.find("bad.csv:2: the question is 60 characters"),
            std::string::npos);
  EXPECT_EQ(dir.read("CORVANE.DAT").size(), 80u); // the last good build stays
  size_t entries = 0;
  for ([[maybe_unused]] const auto &e :
       std::filesystem::directory_iterator(dir.path()))
    ++entries;
  // The three are q.csv, bad.csv and CORVANE.DAT; a fourth would be left over from one of the
  // builds.
  EXPECT_EQ(entries, 3u); // no scratch file left behind
}

TEST(QuestionsCli, UsageErrorsAndUnreadableFilesExitTwo) {
  // No command, an unknown command, too few or too many arguments, a record number that is 0 or
  // has trailing text, an unknown option, and a path that cannot be opened.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"verify", "x"},
      {"check"},
      {"check", "a", "b"},
      {"preview", "--ansi", KAROV_DATA_DIR "/CORVANE.DAT"},
      {"preview", KAROV_DATA_DIR "/CORVANE.DAT", "0"},
      {"preview", KAROV_DATA_DIR "/CORVANE.DAT", "2x"},
      {"build", "--overwrite", "a.csv", "b.dat"},
      {"check", "/nonexistent/CORVANE.DAT"},
  };
  for (const auto &args : cases) {
    // The empty command line has no args[0] to name in the trace.
    SCOPED_TRACE(args.empty() ? "(none)"
                              : args[0] + " " + std::to_string(args.size()));
    const Outcome r = run(args);
    EXPECT_EQ(r.code, kExitUsage);
    // The complaint goes to the error stream alone, so redirected output stays empty.
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.err.empty());
  }
}

} // namespace
