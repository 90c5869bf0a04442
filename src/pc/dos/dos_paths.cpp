#include "pc/dos/dos_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <vector>

#include "pc/dos/dos_errors.h"

namespace pc {

namespace {

constexpr std::string_view kCurrent = ".";
constexpr std::string_view kParent = "..";
// What one read of a folder's entries takes in.
constexpr size_t kListingBytes = 32768;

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

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// How a search of a folder for a name ended.
enum class Found { kExact, kFolded, kNone, kNoFolder };

// The component of `cwd` (an absolute path, as the host spells it) that
// follows `dir`, when `dir` is one of its folders: "" otherwise.
std::string_view next_on_the_way(std::string_view cwd, std::string_view dir) {
  if (dir.empty() || dir[0] != '/' || !cwd.starts_with(dir)) return {};
  std::string_view rest = cwd.substr(dir.size());
  if (dir.back() != '/') {
    if (rest.empty() || rest[0] != '/') return {};
    rest.remove_prefix(1);
  }
  return rest.substr(0, rest.find('/'));
}

// The current folder as the host spells it ("" when it has none).
std::string current_folder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// The entry of `dir` that is `name` ignoring case; the exact spelling wins,
// then the folder on the way to the current one (`cwd`, fetched when first
// needed), otherwise the first folded match in name order (so a folder
// holding both KAROV.HS and karov.hs resolves the same way every time). An
// exact match leaves what lstat says of it in `st`.
//
// The way to the current folder is known without reading a folder: an
// upper-cased absolute path to the game's own folder (as a drop file's path
// often is) lands where the game runs, through folders that may be large, or
// searchable but not readable for the door's user, as a board's home often is.
Found find_entry(const std::string& dir, const std::string& name, std::string& found,
                 struct stat& st, std::optional<std::string>& cwd) {
  if (::lstat(join(dir, name).c_str(), &st) == 0) {
    found = name;
    return Found::kExact;
  }
  if (!dir.empty() && dir[0] == '/') {
    if (!cwd) cwd = current_folder();
    const std::string_view on_the_way = next_on_the_way(*cwd, dir);
    if (!on_the_way.empty() && fold_equal(on_the_way, name)) {
      found = std::string(on_the_way);
      return Found::kFolded;
    }
  }
  // The folder is read straight from its descriptor: opening it proves it a
  // folder, and only a failed open asks what `dir` is.
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return is_directory(dir) ? Found::kNone : Found::kNoFolder;
  std::optional<std::string> best;
  alignas(dirent64) char buf[kListingBytes];
  for (ssize_t n; (n = ::getdents64(fd, buf, sizeof buf)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + at);
      at += e->d_reclen;
      std::string_view entry = e->d_name;
      if (entry == kCurrent || entry == kParent || !fold_equal(entry, name)) continue;
      if (!best || entry < *best) best = std::string(entry);
    }
  }
  ::close(fd);
  if (!best) return Found::kNone;
  found = std::move(*best);
  return Found::kFolded;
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
  std::optional<std::string> cwd;  // the current folder, once asked for
  // What lstat said of the last component, when it was matched exactly.
  struct stat last_st {};
  bool have_last_st = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    have_last_st = false;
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
    std::string found;
    const Found how = find_entry(dir, part, found, last_st, cwd);
    if (how == Found::kNoFolder) {
      out.error = dos_error::kPathNotFound;
      return out;
    }
    if (how == Found::kNone) {
      if (!last) {
        out.error = dos_error::kPathNotFound;
        return out;
      }
      out.host = join(dir, part);
      out.exists = false;
      return out;
    }
    have_last_st = how == Found::kExact;
    done.push_back(std::move(found));
  }
  out.host = current_dir();
  if (out.host.empty()) out.host.push_back('.');  // the current folder
  // An exact match that is no link already says what the path is.
  struct stat st;
  if (have_last_st && !S_ISLNK(last_st.st_mode)) {
    st = last_st;
    out.exists = true;
  } else {
    out.exists = ::stat(out.host.c_str(), &st) == 0;
  }
  if (out.exists) out.mode = st.st_mode;
  return out;
}

std::optional<std::pair<char, std::string>> parse_drive_option(std::string_view text) {
  if (text.size() < 3 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return std::make_pair(letter, std::string(text.substr(2)));
}

}  // namespace pc
