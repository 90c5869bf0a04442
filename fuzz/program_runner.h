// A fresh in-process PC in a folder of its own, made for one input, that runs
// a piece of code as its program so that file calls reach DOS. A new one per
// input keeps every input's run the same whatever ran before it.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace karov_test {
class Session;
}

namespace karov_fuzz {

class ProgramRunner {
 public:
  ProgramRunner();
  ~ProgramRunner();
  ProgramRunner(const ProgramRunner&) = delete;
  ProgramRunner& operator=(const ProgramRunner&) = delete;

  // Writes `bytes` as file `name` in the program's folder.
  void write_file(const std::string& name, const std::string& bytes);
  // The bytes of file `name` in the program's folder.
  std::string read_file(const std::string& name) const;
  // Runs `body` as the program, with the folder as its current one.
  void run(const std::function<void()>& body);

 private:
  std::unique_ptr<karov_test::Session> session_;
};

}  // namespace karov_fuzz
