#include "door/session.h"

#include <cstring>

namespace door {

DoorSession session;

namespace {
constexpr uint8_t kDefaultPageLength = 23;
constexpr uint16_t kFirstStatusPage = 1;

// The session starts out as if the program had just been loaded.
struct SessionStartValues {
  SessionStartValues() { session_reset(); }
} start_values;
}  // namespace

// Zeroes every field (padding included, so two sessions compare bytewise) and
// sets the documented defaults.
void session_reset() {
  std::memset(&session, 0, sizeof session);
  session.page_length = kDefaultPageLength;
  std::memcpy(session.node_number, "  ", kNodeLen + 1);
  session.exit_message_remote = 1;
  session.status_page = kFirstStatusPage;
}

}  // namespace door
