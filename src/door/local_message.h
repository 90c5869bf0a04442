// Messages on the local screen for the start-up failures of the toolkit.
#pragma once

namespace door {

// Writes a text on the local screen only, one character at a time.
void local_message(const char* text);

}  // namespace door
