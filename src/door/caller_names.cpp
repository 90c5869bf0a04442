/*
 * Cleans the session's names by compacting each one within its own array.
 */
#include "door/caller_names.h"

#include <cstdint>
#include <initializer_list>

namespace door {

namespace {
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;

bool is_control(char c) {
  // Unsigned, since a signed char from 80h up would compare below 20h.
  const auto b = static_cast<uint8_t>(c);
  return b < kFirstPrintable || b == kDelete;
}
}  // namespace

void strip_control_chars(char* text) {
  char* out = text;
  for (const char* in = text; *in; ++in) {
    // out never passes in, so no unread character is overwritten.
    if (!is_control(*in)) *out++ = *in;
  }
  *out = '\0';
}

void clean_drop_names(DoorSession& s) {
  for (char* name : {s.user_full_name, s.user_first_name, s.alias, s.sysop_name, s.bbs_name}) {
    strip_control_chars(name);
  }
}

}  // namespace door
