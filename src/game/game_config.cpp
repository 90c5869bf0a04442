#include "game/game_config.h"

#include <cstring>

#include "door/terminal_out.h"
#include "rtl/cpu.h"
#include "rtl/stream.h"

namespace game {

GameConfig game_config;

namespace {

constexpr const char* kConfigFile = "KAROV.CFG";
constexpr const char* kMissingText = "ERROR!!  Config File NOT Found";
constexpr uint32_t kMissingPauseMs = 2000;
// Copies one line from `next` (a source giving one character per call, or
// rtl::kEof at the end) into `name`: at most `room` characters, the rest of
// the line skipped, then the blank. A line that is not there leaves `name`
// empty.
template <typename Next>
void take_line(Next& next, char* name, size_t room) {
  name[0] = '\0';
  int c = next();
  if (c == rtl::kEof) return;
  size_t n = 0;
  for (; c != rtl::kEof && c != '\n'; c = next()) {
    if (n < room) name[n++] = static_cast<char>(c);
  }
  name[n++] = ' ';
  name[n] = '\0';
}

// Takes both names from a character source.
template <typename Next>
void take_names(Next& next, GameConfig& config) {
  take_line(next, config.board_name, kBoardNameLen);
  take_line(next, config.cfg_sysop_name, kCfgSysopNameLen);
}

}  // namespace

void parse_config(std::string_view text, GameConfig& config) {
  size_t at = 0;
  auto next = [&]() -> int {
    return at < text.size() ? static_cast<unsigned char>(text[at++]) : rtl::kEof;
  };
  take_names(next, config);
}

void read_config() {
  rtl::File* f = rtl::fopen(kConfigFile, "r");
  if (!f) {
    door::door_puts(kMissingText);
    rtl::delay(kMissingPauseMs);
    return;
  }
  // The names are taken straight from the stream, so a file of any length
  // is read only up to the end of its second line, and a long line is cut
  // without ever being held whole.
  auto next = [&]() -> int { return rtl::fgetc(f); };
  take_names(next, game_config);
  rtl::fclose(f);
}

void game_config_reset() {
  std::memset(&game_config, 0, sizeof game_config);
}

}  // namespace game
