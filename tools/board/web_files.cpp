/*
 * Maps request paths to page files through one fixed table, and checks that a folder holds those
 * files. A request path is only compared with the table and never becomes part of a file name
 * itself. Separate helpers choose the page's folder and compare a WebSocket request's Origin with
 * its Host.
 */
#include "board/web_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace board {

namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kScript = "text/javascript; charset=utf-8";
constexpr std::string_view kStyle = "text/css; charset=utf-8";
constexpr std::string_view kText = "text/plain; charset=utf-8";
constexpr std::string_view kWoff2 = "font/woff2";
constexpr std::string_view kSvg = "image/svg+xml";

// Adding a file here makes it both findable by its url and required by missing_web_files. Two urls
// may share one name, as the first two rows do.
constexpr WebFile kFiles[] = {
    {"/", "index.html", kHtml},
    {"/index.html", "index.html", kHtml},
    {"/karov.js", "karov.js", kScript},
    {"/karov.css", "karov.css", kStyle},
    {"/favicon.svg", "favicon.svg", kSvg},
    {"/xterm.js", "xterm.js", kScript},
    {"/xterm.css", "xterm.css", kStyle},
    {"/fonts/dejavu-mono-400.woff2", "fonts/dejavu-mono-400.woff2", kWoff2},
    {"/fonts/dejavu-mono-700.woff2", "fonts/dejavu-mono-700.woff2", kWoff2},
    {"/licenses/xterm.txt", "licenses/xterm.txt", kText},
    {"/licenses/dejavu-mono.txt", "licenses/dejavu-mono.txt", kText},
};

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// casts matter since tolower is undefined for negative char values.
bool same_text_any_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::span<const WebFile> web_files() {
  return kFiles;
}

// The match is exact, including case. The pointer refers to the static table, so it stays valid
// and the caller must not free it.
const WebFile* find_web_file(std::string_view url) {
  for (const WebFile& f : kFiles) {
    if (f.url == url) return &f;
  }
  return nullptr;
}

std::vector<std::string> missing_web_files(const std::string& dir) {
  std::vector<std::string> missing;
  for (const WebFile& f : kFiles) {
    const std::string name(f.name);
    // index.html has two rows but is reported only once.
    if (std::find(missing.begin(), missing.end(), name) != missing.end()) continue;
    if (!is_file(dir + "/" + name)) missing.push_back(name);
  }
  return missing;
}

std::string default_web_dir(const std::string& own_executable, const std::string& installed) {
  const size_t slash = own_executable.rfind('/');
  if (slash != std::string::npos) {
    // Keeps the slash: "/opt/x/board" gives "/opt/x/web". A path without a slash tells no folder,
    // so the installed one is used.
    const std::string beside = own_executable.substr(0, slash + 1) + "web";
    if (is_file(beside + "/index.html")) return beside;
  }
  return installed;
}

bool origin_is_page(std::string_view origin, std::string_view host) {
  if (origin.empty()) return true;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.starts_with(scheme)) {
      origin.remove_prefix(scheme.size());
      return !host.empty() && same_text_any_case(origin, host);
    }
  }
  return false;
}

}  // namespace board
