// Session end: write back what the board reads, say why the caller goes
// back, hang up after a lost carrier when asked, and restore the port.
#pragma once

#include "door/session.h"

namespace door {

constexpr int kReturnMessageSize = 44;  // 43 characters and a NUL
extern char return_message[kReturnMessageSize];
extern const char* const exit_messages[6];

// Copies at most 43 characters of `text` into return_message.
void set_return_message(const char* text);
void door_exit();
void modem_hangup();
void show_exit_message(ExitReason reason, const char* const* table);

void door_exit_reset();

}  // namespace door
