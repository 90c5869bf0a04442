#include "program_runner.h"

#include "support/session_harness.h"

namespace karov_fuzz {

namespace {

// The body of the program being run; the entry point is a plain function.
const std::function<void()>*& running() {
  static const std::function<void()>* body = nullptr;
  return body;
}

int entry(int, char**) {
  (*running())();
  return 0;
}

}  // namespace

ProgramRunner::ProgramRunner() : session_(std::make_unique<karov_test::Session>()) {}

ProgramRunner::~ProgramRunner() = default;

void ProgramRunner::write_file(const std::string& name, const std::string& bytes) {
  session_->dir().write(name, bytes);
}

std::string ProgramRunner::read_file(const std::string& name) const {
  return session_->dir().read(name);
}

void ProgramRunner::run(const std::function<void()>& body) {
  running() = &body;
  session_->run(&entry, {});
  running() = nullptr;
}

}  // namespace karov_fuzz
