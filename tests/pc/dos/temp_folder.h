// A scratch folder under /tmp for the DOS tests, removed with everything in it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/game_files.h"

namespace pc::testing {

// Ties one scratch folder to the object's lifetime: the constructor creates it, and the file
// helpers reach it through operator/, which puts the root before a relative name.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char name[] = "/tmp/karov-dos-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~TempFolder() {
    std::error_code ec;
    // Gives the owner full access to the root again, since remove_all must list and change it; ec
    // keeps filesystem errors from throwing out of the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes a file (and its folders) below the folder.
  void put(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(*this / rel).parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // put returns.
    std::ofstream(*this / rel, std::ios::binary) << bytes;
  }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(*this / rel); }
  std::string read(const std::string& rel) const { return karov_test::read_file(*this / rel); }
  bool exists(const std::string& rel) const { return std::filesystem::exists(*this / rel); }

 private:
  std::string path_;
};

}  // namespace pc::testing
