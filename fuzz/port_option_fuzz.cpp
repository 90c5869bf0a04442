// Feeds an arbitrary command-line argument to the PORT option parser. A
// taken option always names an IRQ of the first 8259 and marks the session.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/door_init.h"
#include "door/door_reset.h"
#include "door/session.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An argument ends at its first NUL, as on a real command line.
  const std::string argument(reinterpret_cast<const char*>(data), size);
  door::door_reset_all();
  const door::PortOption found = door::take_port_option(argument.c_str());
  karov_fuzz::expect((found == door::PortOption::kTaken) == (door::session.port_option_given == 1),
                     "PORT option taken without marking the session");
  karov_fuzz::expect_session_intact(door::session);
  return 0;
}
