// The layers as the tree keeps them: every #include of a source file under
// src/ and tools/ goes to its own part or to a part the table below allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What each part may include besides itself. The program's layers stack
// host → game → door → rtl → pc; each tool lists what it uses.
const std::map<std::string, std::set<std::string>>& allowed_edges() {
  static const std::map<std::string, std::set<std::string>> edges = {
      {"src/pc", {}},
      {"src/rtl", {"pc"}},
      {"src/door", {"rtl"}},
      {"src/game", {"door", "rtl"}},
      {"src/host", {"game", "door", "rtl", "pc"}},
      {"tools/board", {"host", "door", "pc"}},
      {"tools/players", {"host", "game", "door", "rtl", "pc"}},
      {"tools/questions", {"game", "pc"}},
      {"tools/screenshot", {"pc"}},
  };
  return edges;
}

// The part a quoted include names: its first folder, as src/ and tools/ are
// both on the include path.
std::string included_part(const std::string& include) {
  return include.substr(0, include.find('/'));
}

// The part a file belongs to ("src/door", "tools/board"), from its path
// relative to the source tree; nullopt for a file of no part.
std::optional<std::string> part_of(const std::string& relative) {
  const size_t first = relative.find('/');
  if (first == std::string::npos) return std::nullopt;
  const size_t second = relative.find('/', first + 1);
  if (second == std::string::npos) return std::nullopt;
  return relative.substr(0, second);
}

// Whether a file of `part` may include `include`; a part includes itself.
bool edge_allowed(const std::string& part, const std::string& include) {
  const auto rules = allowed_edges().find(part);
  if (rules == allowed_edges().end()) return false;
  const std::string target = included_part(include);
  if (part.substr(part.find('/') + 1) == target) return true;
  return rules->second.count(target) != 0;
}

// The quoted includes of one file.
std::vector<std::string> quoted_includes(const fs::path& file) {
  static const std::regex line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::ifstream in(file);
  std::vector<std::string> out;
  std::smatch m;
  for (std::string text; std::getline(in, text);) {
    if (std::regex_search(text, m, line)) out.push_back(m[1]);
  }
  return out;
}

bool is_source(const fs::path& p) {
  return p.extension() == ".cpp" || p.extension() == ".h";
}

TEST(LayerRules, EveryIncludeUnderSrcAndToolsFollowsTheTable) {
  const fs::path root = KAROV_SOURCE_DIR;
  std::vector<std::string> broken;
  size_t files = 0;
  for (const char* top : {"src", "tools"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      if (!entry.is_regular_file() || !is_source(entry.path())) continue;
      ++files;
      const std::string relative = fs::relative(entry.path(), root).generic_string();
      const std::optional<std::string> part = part_of(relative);
      if (!part || !allowed_edges().count(*part)) {
        broken.push_back(relative + ": in no part the table knows");
        continue;
      }
      for (const std::string& include : quoted_includes(entry.path())) {
        if (!edge_allowed(*part, include)) broken.push_back(relative + " -> " + include);
      }
    }
  }
  EXPECT_GT(files, 100u) << "the walk found the tree's files";
  EXPECT_TRUE(broken.empty()) << [&] {
    std::string text = "includes outside the allowed table:";
    for (const std::string& b : broken) text += "\n  " + b;
    return text;
  }();
}

TEST(LayerRules, TheTableRefusesEveryUpwardOrSkippingEdge) {
  struct Case {
    const char* part;
    const char* include;
    bool allowed;
  };
  const Case cases[] = {
      // The three edges that once broke the layers.
      {"src/game", "host/program.h", false},
      {"src/game", "pc/machine/regs.h", false},
      {"src/door", "pc/dos/dos.h", false},
      // Upward, and past the layer below.
      {"src/pc", "rtl/cpu.h", false},
      {"src/rtl", "door/session.h", false},
      {"src/door", "game/players.h", false},
      {"src/door", "host/options.h", false},
      {"tools/screenshot", "game/players.h", false},
      {"src/door", "board/call_log.h", false},
      // What each layer may use.
      {"src/door", "door/session.h", true},
      {"src/door", "rtl/dos.h", true},
      {"src/game", "door/session.h", true},
      {"src/rtl", "pc/machine/regs.h", true},
      {"src/host", "pc/pc.h", true},
      {"tools/board", "board/call_log.h", true},
      {"tools/board", "door/pcboard_sys.h", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edge_allowed(c.part, c.include), c.allowed) << c.part << " -> " << c.include;
  }
  EXPECT_FALSE(edge_allowed("src/nowhere", "pc/pc.h")) << "a part the table does not know";
}

}  // namespace
