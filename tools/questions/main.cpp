// karov-questions: the sysop's tool for the game's question file.
#include <iostream>
#include <string>
#include <vector>

#include "questions/questions_cli.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return questions::run_questions(args, std::cout, std::cerr);
}
