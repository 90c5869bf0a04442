/*
 * Runs a program inside the test's own process on an emulated PC. The constructor builds the
 * machine on the virtual or the host's clock, joins the caller's line to it and may fill a
 * temporary folder with game data; run() then enters that folder, binds the run-time library to
 * this machine and calls the program. The current folder and the pointer behind run_code() belong
 * to the whole process, so sessions sharing a process must run one after another.
 */
#include "support/session_harness.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "rtl/cpu.h"
#include "rtl/program.h"
#include "support/game_files.h"

namespace karov_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "karov-test-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer itself, so tmpl holds the real folder name afterwards.
  if (!::mkdtemp(tmpl.data())) std::abort();
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  write_file(path_ / name, bytes);
}

std::string TempDir::read(const std::string& name) const {
  return read_file(path_ / name);
}

bool TempDir::exists(const std::string& name) const {
  return fs::exists(path_ / name);
}

Session::Session(SessionConfig config) : config_(config) {
  pc::PcConfig pc_config;
  pc_config.dos.clock_start = config_.clock_start;
  pc_config.dos.environment = config_.environment;
  pc_config.dos.printer_out = [this](std::string_view bytes) { printed_.append(bytes); };
  pc_config.uart = config_.uart;
  pc_config.extra_port = config_.extra_port;
  pc::Clock& clock = config_.real_clock ? static_cast<pc::Clock&>(real_clock_) : clock_;
  pc_ = std::make_unique<pc::Pc>(clock, std::move(pc_config));
  line_ = std::make_unique<pc::TestLine>(pc_->machine());
  pc_->attach_line(*line_);
  if (config_.with_game_data) {
    for (const auto& entry : fs::directory_iterator(KAROV_DATA_DIR)) {
      if (entry.is_regular_file())
        fs::copy_file(entry.path(), dir_.path() / entry.path().filename());
    }
  }
}

Session::~Session() {
  rtl::reset();
  rtl::bind_machine(nullptr);
  // line_ is declared after pc_ and so destroyed before it; the UARTs must let go of the line
  // first.
  for (auto& uart : pc_->uarts()) uart->attach(nullptr);
}

int Session::run(ProgramEntry entry, const std::vector<std::string>& args) {
  std::vector<std::string> argv_text{"KAROV.EXE"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into argv_text, which must not grow from here on. One argument gives a
  // count of 2 and three entries, the last one null.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  fs::path previous = fs::current_path();
  fs::current_path(dir_.path());
  rtl::reset();
  rtl::bind_machine(&pc_->machine());
  int code = rtl::run_program(entry, static_cast<int>(argv_text.size()), argv.data());
  pc_->machine().release_time_slice();  // let the caller's side see the last bytes
  fs::current_path(previous);
  return code;
}

namespace {

// The code run_code runs, for the entry it passes to run.
const std::function<void()>* running_code = nullptr;

int run_running_code(int, char**) {
  (*running_code)();
  return 0;
}

}  // namespace

// An entry is a plain function pointer and cannot carry `body`, so it travels through
// running_code; a nested call would clear the pointer for the outer one.
void Session::run_code(const std::function<void()>& body) {
  running_code = &body;
  run(&run_running_code, {});
  running_code = nullptr;
}

std::string Session::local_row(int row) const {
  return pc_->video().row_text(row);
}

std::string Session::local_text() const {
  std::string all;
  for (int row = 0; row < 25; ++row) {
    if (row) all += '\n';
    all += pc_->video().row_text(row);
  }
  return all;
}

void Session::press(uint16_t key_word) {
  pc_->keyboard().push_key(key_word);
}

}  // namespace karov_test
