// A private scratch folder for the host's own files (the local-mode drop
// file): made with mode 0700 under $TMPDIR (or /tmp), removed with
// everything in it when the object goes.
#pragma once

#include <string>

namespace host {

class ScratchFolder {
 public:
  // Makes the folder; `path()` is empty and `*error` set when that fails.
  // `tmpdir` is $TMPDIR: used when it is an absolute path.
  ScratchFolder(const char* tmpdir, std::string* error);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // Writes `bytes` to a new file `name` in the folder (mode 0600); its full
  // path, or empty with `*error` set.
  std::string write_file(const std::string& name, const std::string& bytes, std::string* error);

 private:
  std::string path_;
};

}  // namespace host
