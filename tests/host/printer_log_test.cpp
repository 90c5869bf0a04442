/*
 * Feeds text to the log's printer in pieces and checks in the file that a line is logged only once
 * it ends, with control bytes replaced.
 */
#include "host/printer_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/host_log.h"
#include "support/game_files.h"

namespace host {
namespace {

TEST(PrinterLog, EachPrintedLineBecomesALogLineWithoutControlBytes) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("karov-printer-" + std::to_string(::getpid()) + ".log");
  std::string error;
  ASSERT_TRUE(open_log(LogSinks{path.string(), false}, &error)) << error;
  auto printer = printer_to_log();
  printer("first ");
  // Completes the line begun by the call before; the escape byte 0x1b comes out as a question
  // mark.
  printer("line\r\nsecond \x1b[2J line\r\nunfinished");
  // Closing does not write out the unfinished line.
  close_log();
  const std::string text = karov_test::read_file(path);
  std::filesystem::remove(path);
  EXPECT_NE(text.find("]: first line\n"), std::string::npos) << text;
  EXPECT_NE(text.find("]: second ?[2J line\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("unfinished"), std::string::npos) << text;
}

}  // namespace
}  // namespace host
