/*
 * Checks the web side's three decisions: which URL paths name a file, which Origin may open a
 * WebSocket, and which folder the page is served from. The first two are tables run through a pure
 * lookup or comparison. The last builds a folder step by step and asks again after each change, so
 * its steps depend on their order.
 */
#include "board/web_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace board {
namespace {

TEST(WebFilesTest, OnlyTheKnownPathsNameAFile) {
  struct Case {
    const char* url;
    const char* file;  // nullptr: not served
    const char* type;
  };
  // The lookup matches the whole path exactly: another case, a trailing slash or a doubled slash
  // is already a different path.
  const Case cases[] = {
      {"/", "index.html", "text/html; charset=utf-8"},
      {"/xterm.js", "xterm.js", "text/javascript; charset=utf-8"},
      {"/xterm.css", "xterm.css", "text/css; charset=utf-8"},
      {"/fonts/dejavu-mono-400.woff2", "fonts/dejavu-mono-400.woff2", "font/woff2"},
      {"/XTERM.JS", nullptr, nullptr},
      {"/xterm.js/", nullptr, nullptr},
      {"//xterm.js", nullptr, nullptr},
      {"/fonts/../xterm.js", nullptr, nullptr},
      {"/../../etc/passwd", nullptr, nullptr},
      {"/fonts/", nullptr, nullptr},
      {"/node", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const WebFile* f = find_web_file(c.url);
    if (c.file == nullptr) {
      EXPECT_EQ(f, nullptr) << c.url;
      continue;
    }
    ASSERT_NE(f, nullptr) << c.url;
    EXPECT_EQ(f->name, c.file);
    EXPECT_EQ(f->content_type, c.type);
  }
  // Every file stays inside the page's folder.
  for (const WebFile& f : web_files()) {
    EXPECT_FALSE(f.name.starts_with("/")) << f.name;
    EXPECT_EQ(f.name.find(".."), std::string_view::npos) << f.name;
  }
}

TEST(WebFilesTest, WebSocketsOnlyFromThePageItself) {
  struct Case {
    const char* origin;
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"https://Board.Example:443", "board.example:443", true},
      {"", "127.0.0.1:8080", true},  // not a browser
      {"http://127.0.0.1:9999", "127.0.0.1:8080", false},
      {"http://evil.example", "127.0.0.1:8080", false},
      {"http://127.0.0.1:8080.evil.example", "127.0.0.1:8080", false},
      {"null", "127.0.0.1:8080", false},
      {"file://", "", false},
      {"http://127.0.0.1:8080", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(origin_is_page(c.origin, c.host), c.allowed) << c.origin << " on " << c.host;
  }
}

TEST(WebFilesTest, TheFolderBesideTheProgramWinsWhenItHoldsThePage) {
  char pattern[] = "/tmp/karov-web-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  // The program itself is never created: only the folder part of its path matters.
  const std::string program = root + "/karov-board";
  EXPECT_EQ(default_web_dir(program, "/usr/share/karov/web"), "/usr/share/karov/web");
  ::mkdir((root + "/web").c_str(), 0755);
  EXPECT_FALSE(missing_web_files(root + "/web").empty());
  for (const WebFile& f : web_files()) {
    // Cutting at the last slash gives the parent: "fonts/x" needs web/fonts made, while for
    // "index.html" it is web itself and mkdir's failure is harmless. One mkdir makes one level, so
    // names may nest only one folder deep.
    const std::string path = root + "/web/" + std::string(f.name);
    ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
    std::ofstream(path) << "x";
  }
  EXPECT_EQ(default_web_dir(program, "/usr/share/karov/web"), root + "/web");
  EXPECT_TRUE(missing_web_files(root + "/web").empty());
  std::remove((root + "/web/xterm.js").c_str());
  // Missing files are reported by their name within the folder, not by full path.
  EXPECT_EQ(missing_web_files(root + "/web"), std::vector<std::string>{"xterm.js"});
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
}  // namespace board
