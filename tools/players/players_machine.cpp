#include "players/players_machine.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "door/session.h"
#include "game/game_state.h"
#include "pc/console/cp437.h"
#include "pc/machine/clock.h"
#include "pc/pc.h"
#include "rtl/cpu.h"
#include "rtl/program.h"

namespace players {

namespace {

namespace fs = std::filesystem;

// The work the program's entry runs (the run-time library calls a plain
// function).
const std::function<void()>* running = nullptr;

int entry(int, char**) {
  (*running)();
  return 0;
}

// Cuts what the program prints on PRN into lines (CR dropped, LF ending one)
// and hands each on in UTF-8.
std::function<void(std::string_view)> printer_lines(
    const std::function<void(const std::string&)>& sysop_line) {
  auto line = std::make_shared<std::string>();
  return [line, sysop_line](std::string_view bytes) {
    for (char c : bytes) {
      if (c == '\r') continue;
      if (c != '\n') {
        *line += c;
        continue;
      }
      sysop_line(pc::cp437_to_utf8(*line));
      line->clear();
    }
  };
}

// The current folder of the process, given back at the end of a scope.
class FolderKept {
 public:
  FolderKept() : previous_(fs::current_path(ec_)) {}
  ~FolderKept() {
    std::error_code ignored;
    if (!ec_) fs::current_path(previous_, ignored);
  }
  FolderKept(const FolderKept&) = delete;
  FolderKept& operator=(const FolderKept&) = delete;

 private:
  std::error_code ec_;
  fs::path previous_;
};

// The machine bound to the run-time library and the work as its program,
// for a scope.
class ProgramBound {
 public:
  ProgramBound(pc::Machine& machine, const std::function<void()>& work) {
    rtl::bind_machine(&machine);
    running = &work;
  }
  ~ProgramBound() {
    rtl::bind_machine(nullptr);
    running = nullptr;
  }
  ProgramBound(const ProgramBound&) = delete;
  ProgramBound& operator=(const ProgramBound&) = delete;
};

}  // namespace

bool run_in_game_folder(const std::string& folder, const std::function<void()>& work,
                        const std::function<void(const std::string&)>& sysop_line,
                        std::string* error) {
  FolderKept kept;
  std::error_code ec;
  fs::current_path(folder, ec);
  if (ec) {
    *error = "cannot use the game folder " + folder + ": " + ec.message();
    return false;
  }
  pc::RealClock clock;
  pc::PcConfig config;
  config.dos.printer_out = printer_lines(sysop_line);
  pc::Pc pc(clock, config);
  door::session_reset();
  game::game_reset();
  rtl::reset();
  ProgramBound bound(pc.machine(), work);
  char name[] = "KAROV-PLAYERS";
  char* argv[] = {name, nullptr};
  rtl::run_program(&entry, 1, argv);
  return true;
}

}  // namespace players
