/*
 * Sets and tests the one machine pointer the inline calls share; binding null unbinds it.
 */
#include "rtl/cpu.h"

#include <cstdio>
#include <cstdlib>

namespace rtl {

void bind_machine(pc::Machine* m) { detail::bound_machine = m; }

void detail::no_machine_bound() {
  std::fputs("rtl: no machine bound\n", stderr);
  std::abort();
}

bool machine_bound() { return detail::bound_machine != nullptr; }

}  // namespace rtl
