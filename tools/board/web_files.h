// The browser page's files: the fixed set the board serves, each with its
// content type, where the page's folder is, and which WebSocket requests
// come from the page itself.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace board {

// The path on which the page opens its WebSocket to a node.
constexpr std::string_view kWebSocketPath = "/node";
// The WebSocket subprotocol the page asks for.
constexpr const char* kWebSocketProtocol = "karov";

struct WebFile {
  std::string_view url;   // the path a browser asks for
  std::string_view name;  // the file in the page's folder
  std::string_view content_type;
};

// Every file the board serves.
std::span<const WebFile> web_files();

// The file that a request for `url` (its path, without the query) names;
// nullptr for anything else.
const WebFile* find_web_file(std::string_view url);

// The files of `web_files()` that are missing from `dir`.
std::vector<std::string> missing_web_files(const std::string& dir);

// The page's folder when none is given: "web" beside `own_executable` when
// it holds the page (a build tree), else `installed`.
std::string default_web_dir(const std::string& own_executable, const std::string& installed);

// Whether a WebSocket request with this Origin header comes from the page
// served under this Host header. No Origin at all (a program, not a browser)
// is let in; a browser on another site's page is not.
bool origin_is_page(std::string_view origin, std::string_view host);

}  // namespace board
