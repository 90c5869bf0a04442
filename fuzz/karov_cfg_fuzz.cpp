// Feeds arbitrary text to the KAROV.CFG parser: both names end within their
// arrays and keep no more than their room.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_check.h"
#include "game/game_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  game::GameConfig config{};
  game::parse_config(text, config);
  karov_fuzz::expect_text(config.board_name, "board_name");
  karov_fuzz::expect_text(config.cfg_sysop_name, "cfg_sysop_name");
  // The text of a name plus its one blank.
  karov_fuzz::expect(std::strlen(config.board_name) <= game::kBoardNameLen + 1, "board name");
  karov_fuzz::expect(std::strlen(config.cfg_sysop_name) <= game::kCfgSysopNameLen + 1,
                     "sysop name");
  return 0;
}
