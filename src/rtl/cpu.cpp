#include "rtl/cpu.h"

#include <cstdio>
#include <cstdlib>

namespace rtl {
namespace {
pc::Machine* bound = nullptr;
}

void bind_machine(pc::Machine* m) { bound = m; }

pc::Machine& machine() {
  if (!bound) {
    std::fputs("rtl: no machine bound\n", stderr);
    std::abort();
  }
  return *bound;
}

bool machine_bound() { return bound != nullptr; }

}  // namespace rtl
