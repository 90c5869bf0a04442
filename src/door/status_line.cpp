#include "door/status_line.h"

#include "door/session.h"

namespace door {

uint16_t status_drawing = 0;

// No sysop keys are handled yet: every key goes on to the application.
int sysop_key(uint16_t /*key*/) {
  return 0;
}

// The rows are not drawn yet; the redraw request is taken all the same.
void status_refresh() {
  session.minute_tick = 0;
}

// The rows are not drawn yet; the redraw request is taken all the same.
void status_clear() {
  session.minute_tick = 0;
}

// Back to the start values.
void status_line_reset() {
  status_drawing = 0;
}

}  // namespace door
