// Invariants the fuzz targets check after each input. A broken invariant
// aborts, which the fuzzer reports as a crash together with the input that
// caused it.
#pragma once

#include <cstddef>
#include <cstring>

#include "door/session.h"

namespace karov_fuzz {

// Says which invariant broke and aborts.
[[noreturn]] void fail(const char* what);

// Aborts with `what` unless `ok`.
inline void expect(bool ok, const char* what) {
  if (!ok) fail(what);
}

// A text field must end within its array: a longer text ran into the field
// after it.
template <size_t N>
void expect_text(const char (&field)[N], const char* name) {
  expect(std::memchr(field, 0, N) != nullptr, name);
}

// Every text field of the session record and of its user record ends
// within its array, and the drop format names a known format.
void expect_session_intact(const door::DoorSession& s);

// The names a drop file gave hold no control character (below 20h, 7Fh).
void expect_names_clean(const door::DoorSession& s);

}  // namespace karov_fuzz
