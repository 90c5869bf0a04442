#include "pc/dos/dos_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <vector>

#include "pc/dos/dos_errors.h"

namespace pc {

namespace {

constexpr std::string_view kCurrent = ".";
constexpr std::string_view kParent = "..";

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool fold_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Splits a path at either separator, dropping empty components.
std::vector<std::string> split_components(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      if (i > start) parts.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Joins a base folder and a name with one slash.
std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The entry of `dir` that is `name` ignoring case; the exact spelling wins,
// otherwise the first folded match in name order (so a folder holding both
// KAROV.HS and karov.hs resolves the same way every time).
std::optional<std::string> find_entry(const std::string& dir, const std::string& name) {
  struct stat st;
  if (::lstat(join(dir, name).c_str(), &st) == 0) return name;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry = e->d_name;
    if (entry == kCurrent || entry == kParent || !fold_equal(entry, name)) continue;
    if (!best || entry < *best) best = std::string(entry);
  }
  ::closedir(d);
  return best;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// How a path starts: the host folder it is rooted in and whether ".." may
// climb above it (only a path relative to the current folder may).
struct Root {
  std::string base;
  bool may_climb = false;
};

}  // namespace

DosPaths::DosPaths(DriveMap drives) {
  for (auto& [letter, folder] : drives)
    drives_[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = folder;
}

ResolvedPath DosPaths::resolve(std::string_view dos_path) const {
  ResolvedPath out;
  Root root;
  bool has_drive = dos_path.size() >= 2 && dos_path[1] == ':' &&
                   std::isalpha(static_cast<unsigned char>(dos_path[0]));
  if (has_drive) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0])));
    dos_path.remove_prefix(2);
    auto mapped = drives_.find(letter);
    if (mapped != drives_.end()) {
      root.base = mapped->second.empty() ? "/" : mapped->second;
    } else if (!dos_path.empty() && is_separator(dos_path[0])) {
      root.base = "/";
    } else {
      root.may_climb = true;
    }
  } else if (!dos_path.empty() && is_separator(dos_path[0])) {
    root.base = "/";
  } else {
    root.may_climb = true;
  }

  std::vector<std::string> parts = split_components(dos_path);
  if (parts.empty() && root.base.empty()) {
    out.error = dos_error::kPathNotFound;
    return out;
  }
  // Components already found on disk (or ".." above the current folder).
  std::vector<std::string> done;
  auto current_dir = [&] {
    std::string dir = root.base;
    for (const auto& p : done) dir = join(dir, p);
    return dir;
  };
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    if (part == kCurrent) continue;
    if (part == kParent) {
      if (!done.empty() && done.back() != kParent) {
        done.pop_back();
      } else if (root.may_climb) {
        done.emplace_back(kParent);
      } else {
        out.error = dos_error::kPathNotFound;
        return out;
      }
      continue;
    }
    std::string dir = current_dir();
    if (!is_directory(dir)) {
      out.error = dos_error::kPathNotFound;
      return out;
    }
    std::optional<std::string> found = find_entry(dir, part);
    if (!found) {
      if (!last) {
        out.error = dos_error::kPathNotFound;
        return out;
      }
      out.host = join(dir, part);
      out.exists = false;
      return out;
    }
    done.push_back(*found);
  }
  out.host = current_dir();
  if (out.host.empty()) out.host.push_back('.');  // the current folder
  struct stat st;
  out.exists = ::stat(out.host.c_str(), &st) == 0;
  return out;
}

std::optional<std::pair<char, std::string>> parse_drive_option(std::string_view text) {
  if (text.size() < 3 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return std::make_pair(letter, std::string(text.substr(2)));
}

}  // namespace pc
