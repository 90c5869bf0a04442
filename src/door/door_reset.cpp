#include "door/door_reset.h"

#include "door/door_exit.h"
#include "door/file_display.h"
#include "door/serial_irq.h"
#include "door/serial_port.h"
#include "door/session.h"
#include "door/status_line.h"
#include "door/terminal_in.h"
#include "door/terminal_out.h"

namespace door {

// Resets each module that keeps state; the drop-file and USERS readers keep
// theirs in the session record.
void door_reset_all() {
  session_reset();
  terminal_out_reset();
  terminal_in_reset();
  serial_port_reset();
  serial_irq_reset();
  status_line_reset();
  file_display_reset();
  door_exit_reset();
}

}  // namespace door
