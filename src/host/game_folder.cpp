/*
 * Works out the folder the game plays in and the one its shipped data comes from, copies over
 * files the first lacks, and names required files still absent. Only seed_game_folder writes to
 * disk. Seeding and the missing-file check both go through regular_file_names, so they agree on
 * what counts as present.
 */
#include "host/game_folder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgramFolder = "karov";
// The installed data's path relative to the installed programs, as the
// build's install layout has it.
#ifdef KAROV_DATA_FROM_BIN
constexpr const char* kDataFromBin = KAROV_DATA_FROM_BIN;
#else
constexpr const char* kDataFromBin = "../share/karov";
#endif

// The error_code overload makes a path that cannot be examined count as no folder instead of
// throwing.
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::string upper(std::string text) {
  // toupper is undefined for negative values other than EOF, hence the cast for bytes from 80h up.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The upper-cased names of the regular files in `folder`.
std::set<std::string> regular_file_names(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened gives an empty range, so the set stays empty and
  // missing_game_files then lists every required name.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    std::error_code kind;
    if (entry.is_regular_file(kind)) names.insert(upper(entry.path().filename().string()));
  }
  return names;
}

}  // namespace

std::optional<std::string> default_game_folder(const char* xdg_data_home, const char* home) {
  // An empty or relative value is passed over: "data" with a home of /home/sysop gives
  // /home/sysop/.local/share/karov.
  if (xdg_data_home && fs::path(xdg_data_home).is_absolute()) {
    return (fs::path(xdg_data_home) / kProgramFolder).string();
  }
  if (home && *home) return (fs::path(home) / ".local" / "share" / kProgramFolder).string();
  return std::nullopt;
}

std::optional<std::string> shipped_data_folder(const char* karov_data, const std::string& exe_dir,
                                               const std::string& source_data) {
  // Taken without checking that it exists, unlike the two candidates below, so a mistyped folder
  // is not silently replaced by another one.
  if (karov_data && *karov_data) return std::string(karov_data);
  if (!exe_dir.empty()) {
    std::string installed = installed_data_folder(exe_dir);
    if (is_folder(installed)) return installed;
  }
  if (!source_data.empty() && is_folder(source_data)) return source_data;
  return std::nullopt;
}

std::string installed_data_folder(const std::string& exe_dir) {
  // The ".." is resolved in the text alone, without following symbolic links: /usr/bin with the
  // default path gives /usr/share/karov.
  return (fs::path(exe_dir) / kDataFromBin).lexically_normal().string();
}

std::string executable_folder() {
  std::error_code ec;
  // Linux's link to the running program, so the result depends on neither the working directory
  // nor how the program was invoked. On failure the empty string makes shipped_data_folder skip
  // the installed folder.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

bool seed_game_folder(const std::string& folder, const std::string& shipped,
                      std::vector<std::string>* copied, std::string* error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !is_folder(folder)) {
    *error = "cannot make the game folder " + folder + ": " + ec.message();
    return false;
  }
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(shipped, ec)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  if (ec) {
    *error = "cannot read the shipped data in " + shipped + ": " + ec.message();
    return false;
  }
  // Directory order is unspecified; sorting makes the copying order and the list in `copied`
  // repeatable.
  std::sort(files.begin(), files.end());
  // The game finds its files in any case, so a player file kept as
  // karvuser.fil is the one KARVUSER.FIL would shadow: it counts as there.
  const std::set<std::string> present = regular_file_names(folder);
  for (const fs::path& from : files) {
    if (present.count(upper(from.filename().string()))) continue;
    fs::path to = fs::path(folder) / from.filename();
    // skip_existing leaves a file that is already there untouched, even one
    // that appears between a look and the copy.
    bool made = fs::copy_file(from, to, fs::copy_options::skip_existing, ec);
    if (ec) {
      *error = "cannot copy " + from.string() + " to " + folder + ": " + ec.message();
      // Files copied before the failure stay in place, and a later run skips them and carries on
      // with the rest.
      return false;
    }
    // `made` is false when skip_existing found a file, so the list holds only files really
    // written; `copied` may be null.
    if (made && copied) copied->push_back(from.filename().string());
  }
  return true;
}

std::vector<std::string> missing_game_files(const std::string& folder,
                                            std::span<const char* const> required) {
  const std::set<std::string> present = regular_file_names(folder);
  std::vector<std::string> missing;
  for (const char* name : required) {
    if (!present.count(upper(name))) missing.emplace_back(name);
  }
  return missing;
}

std::string missing_game_files_text(const std::string& folder,
                                    std::span<const char* const> required) {
  const std::vector<std::string> missing = missing_game_files(folder, required);
  if (missing.empty()) return "";
  std::string text = "the game folder " + folder + " lacks ";
  for (size_t i = 0; i < missing.size(); ++i) {
    // The last name gets " and ", earlier ones a comma: with three names, i = 1 adds ", " and i =
    // 2 adds " and ", giving "A, B and C".
    if (i > 0) text += i + 1 == missing.size() ? " and " : ", ";
    text += missing[i];
  }
  return text;
}

}  // namespace host
