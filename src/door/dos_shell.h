// The sysop's DOS shell (F5) and door_system: the command interpreter runs
// on the door's machine while the caller waits on an open line.
#pragma once

namespace door {

// F5: runs the command interpreter that COMSPEC names until the sysop leaves
// it, telling the caller to wait and then that the sysop is back.
void sysop_shell();
// Runs one command through the command interpreter ("/C" and the command)
// with the shell's preparation and restoration. Returns the interpreter's
// exit code, or -1 when COMSPEC is unset, the command does not fit a DOS
// command tail or the interpreter cannot be started. The command comes from
// the application only.
int door_system(const char* command);

// Suspends the timer tick's work, opens the window for the interpreter and
// remembers the local attribute.
void shell_prepare();
// Gives back what shell_prepare took, re-enables the UART's FIFO and
// redraws the status rows.
void shell_restore();

// The program's environment variable `name`, copied into `value` (`size`
// bytes); false when it is not set or does not fit.
bool dos_getenv(const char* name, char* value, int size);

}  // namespace door
