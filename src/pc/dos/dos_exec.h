// The program's environment and DOS load-and-execute: a host program run on
// a pseudo-terminal while the machine keeps running.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine/machine.h"

namespace pc {

// The variables a program finds in its environment. COMSPEC, the command
// interpreter, comes from the host's COMSPEC, else from its SHELL, else it is
// unset.
class DosEnvironment {
 public:
  // Built from "NAME=value" entries.
  explicit DosEnvironment(const std::vector<std::string>& entries);
  // The host's own environment as entries.
  static std::vector<std::string> host_entries();

  std::optional<std::string> get(std::string_view name) const;
  // Every variable as "NAME=value", for a child program.
  std::vector<std::string> entries() const;

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

// How a child ended, in AH of function 4Dh.
constexpr uint8_t kEndNormal = 0x00;
constexpr uint8_t kEndBreak = 0x01;

// Whether a program is a POSIX shell (by its file name), which takes "-c"
// where the DOS command interpreter takes "/C".
bool is_posix_shell(std::string_view program);

// The argument vector for a program and a DOS command tail: a shell's "/C
// command" becomes "-c" and the command as one argument; any other tail is
// split at blanks, double quotes grouping words.
std::vector<std::string> child_argv(const std::string& program, std::string_view tail);

// The bytes a BIOS key word types on the child's terminal: its character
// (Enter as CR, Backspace as `backspace`), or a cursor-key sequence for the
// grey keys; nothing for other extended keys.
std::string key_bytes(uint16_t key_word, uint8_t backspace);

struct ExecConfig {
  // The sysop's next key as a BIOS key word, if one is waiting.
  std::function<bool(uint16_t&)> read_key;
  // What the Backspace key sends (the terminal's erase character).
  uint8_t backspace = 0x7F;
  // The child's environment ("NAME=value").
  std::vector<std::string> environment;
  // True once the host has hung up: the child is then hung up too.
  std::function<bool()> hung_up;
};

// Runs host programs for function 4Bh. The child gets a terminal of its own,
// 80 columns wide and as high as the rows it may use (25 unless its parent
// says fewer); what it writes goes to handle 1 through INT 21h (so a hook on 21h
// sees it), and the sysop's keys are typed into it. The machine keeps
// delivering interrupts while the child runs. The child's argument vector is
// passed as it is; no shell of ours ever reads it. Once the host hangs up,
// the child's terminal is hung up as well (SIGHUP to its process group), and
// a child still there after a short grace is killed.
class DosExec {
 public:
  DosExec(Machine& machine, ExecConfig config);

  // Runs `program` (a host path) with a DOS command tail on a terminal of
  // `rows` rows (0, or more than 25: 25) and waits for it: 0 when it ran,
  // whatever its exit code, else the DOS error.
  uint8_t run(const std::string& program, std::string_view tail, uint8_t rows);
  // The last child's exit code (AL) and how it ended (AH), once; then 0.
  uint16_t take_return_code();

 private:
  class PtyPump;
  void forward_output(PtyPump& pump);
  void type_keys(int master);
  bool reaped(pid_t pid);
  void hang_up_child(pid_t pid);

  Machine& machine_;
  ExecConfig config_;
  uint16_t return_code_ = 0;
};

}  // namespace pc
