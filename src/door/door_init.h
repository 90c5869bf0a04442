// Session start-up from the board's drop file and the command line.
#pragma once

namespace door {

// Returns only on success; a failure ends the program with exit code 1.
void door_init(char* drop_path, const char* option_a, const char* option_b);

// What one command-line argument says about the PORT option (PORT:hhhh:i).
enum class PortOption { kAbsent, kTaken, kMalformed };

// Examines one argument for the PORT option and, when it is well formed,
// hands the port's address and IRQ to the serial driver.
PortOption take_port_option(const char* argument);

}  // namespace door
