// The sysop's chat with the caller (F10): both sides type, both screens show
// every character as it comes.
#pragma once

namespace door {

// Chats until ESC on the local keyboard or the end of the session.
void sysop_chat();

}  // namespace door
