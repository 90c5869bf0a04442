/*
 * Makes a uniquely named folder, creates files in it, and deletes the whole tree in the
 * destructor. Failures come back as text in `*error` with an empty path.
 */
#include "host/scratch_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace host {
namespace {

constexpr const char* kFallbackTmp = "/tmp";
constexpr const char* kTemplateName = "/karov-XXXXXX";
constexpr mode_t kPrivateFile = 0600;

}  // namespace

ScratchFolder::ScratchFolder(const char* tmpdir, std::string* error) {
  // A null, empty or relative `tmpdir` falls back to /tmp. Trailing slashes are then cut, so
  // "/var/tmp//" gives "/var/tmp", while a lone "/" stays.
  std::string base = tmpdir && tmpdir[0] == '/' ? tmpdir : kFallbackTmp;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string pattern = base + kTemplateName;
  // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkdtemp makes the folder with mode 0700.
  if (::mkdtemp(buf.data()) == nullptr) {
    *error = "cannot make a scratch folder in " + base + ": " + std::strerror(errno);
    return;
  }
  path_ = buf.data();
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  // The error_code overload reports failure without throwing a filesystem_error out of the
  // destructor; the result is dropped.
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchFolder::write_file(const std::string& name, const std::string& bytes,
                                      std::string* error) {
  const std::string file = path_ + "/" + name;
  // O_EXCL makes an existing name fail instead of being overwritten.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFile);
  if (fd < 0) {
    *error = "cannot write " + file + ": " + std::strerror(errno);
    return "";
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = "cannot write " + file + ": " + std::strerror(errno);
      ::close(fd);
      return "";
    }
    // A write may take only part of the bytes; the next one continues from `done`.
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return file;
}

}  // namespace host
