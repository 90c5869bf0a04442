// The karov-questions command line: check, preview and build a question
// file for the game.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace questions {

constexpr const char* kToolName = "karov-questions";
constexpr int kExitClean = 0;
constexpr int kExitProblems = 1;  // problems found, or the build refused
constexpr int kExitUsage = 2;     // a bad command line or an unreadable file

// Runs one command (`args` without the program name); reports go to `out`,
// errors to `err`. Returns the exit code.
int run_questions(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace questions
