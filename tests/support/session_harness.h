// The in-process session ring: a program run on a virtual clock with a
// scripted caller on a test line, giving the caller's rendered screen, the
// local cells, the files left behind and the exit code.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/dos/dos_clock.h"
#include "pc/machine/clock.h"
#include "pc/pc.h"
#include "pc/serial/test_line.h"

namespace karov_test {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

struct SessionConfig {
  pc::CivilTime clock_start{2026, 12, 22, 14, 0, 0};
  pc::UartVariant uart = pc::UartVariant::k16550A;
  std::optional<pc::SerialSlot> extra_port;
  // Copy the shipped game data into the session's folder.
  bool with_game_data = false;
  // The program's DOS environment ("NAME=value"); empty by default.
  std::vector<std::string> environment;
  // Run on the host's clock instead of the virtual one: for sessions in
  // several processes at once, whose waits must take real time so that a
  // node retrying a lock another process holds does not give up at once.
  bool real_clock = false;
};

using ProgramEntry = int (*)(int, char**);

class Session {
 public:
  explicit Session(SessionConfig config = {});
  ~Session();

  pc::VirtualClock& clock() { return clock_; }
  pc::Pc& pc() { return *pc_; }
  pc::Machine& machine() { return pc_->machine(); }
  pc::TestLine& caller() { return *line_; }
  const TempDir& dir() const { return dir_; }

  // Runs `entry` with these arguments (the program name is added) in the
  // session's folder, and returns its exit code.
  int run(ProgramEntry entry, const std::vector<std::string>& args);
  // Runs a piece of test code as the program, so that its run-time library
  // calls reach the session's DOS.
  void run_code(const std::function<void()>& body);
  // The sysop's local screen: one row's text (0-based) or all of it.
  std::string local_row(int row) const;
  std::string local_text() const;
  // Types keys on the sysop's keyboard.
  void press(uint16_t key_word);
  // What the program printed on PRN (the sysop's log), as printed.
  const std::string& printed() const { return printed_; }

 private:
  SessionConfig config_;
  TempDir dir_;
  pc::VirtualClock clock_;
  pc::RealClock real_clock_;
  std::unique_ptr<pc::Pc> pc_;
  std::unique_ptr<pc::TestLine> line_;
  std::string printed_;
};

}  // namespace karov_test
