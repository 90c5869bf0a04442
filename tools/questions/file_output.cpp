#include "questions/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace questions {

namespace {

constexpr mode_t kFileMode = 0644;
constexpr size_t kReadChunk = 64 * 1024;

std::string failure(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Writes all of `bytes` to `fd`.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The file mode a new file gets under the process's umask.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return kFileMode & ~mask;
}

// A scratch file beside `path`, so that the final rename stays on one file
// system. Returns its descriptor and sets `*scratch` to its name.
int open_scratch_beside(const std::string& path, std::string* scratch) {
  std::filesystem::path target(path);
  std::string hidden = ".";
  hidden += target.filename().string();
  hidden += ".XXXXXX";
  std::string name = (target.parent_path() / hidden).string();
  const int fd = ::mkstemp(name.data());
  if (fd >= 0) ::fchmod(fd, new_file_mode());
  *scratch = name;
  return fd;
}

// Puts the finished scratch file under `path`. Without `replace` a hard
// link refuses an existing name, so nothing is replaced even by a race; on a
// file system without hard links the name is claimed first instead.
bool place(const std::string& scratch, const std::string& path, bool replace) {
  if (replace) return ::rename(scratch.c_str(), path.c_str()) == 0;
  if (::link(scratch.c_str(), path.c_str()) == 0) return true;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
  const int claimed = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
  if (claimed < 0) return false;
  ::close(claimed);
  return ::rename(scratch.c_str(), path.c_str()) == 0;
}

}  // namespace

std::string write_whole_file(const std::string& path, std::string_view bytes, bool replace) {
  std::string scratch;
  const int fd = open_scratch_beside(path, &scratch);
  if (fd < 0) return failure("cannot create a file beside", path);
  const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  const std::string write_error = written ? "" : failure("cannot write", scratch);
  if (::close(fd) != 0 && written) {
    ::unlink(scratch.c_str());
    return failure("cannot write", scratch);
  }
  if (!written) {
    ::unlink(scratch.c_str());
    return write_error;
  }
  const bool placed = place(scratch, path, replace);
  const int placed_errno = errno;
  ::unlink(scratch.c_str());  // gone already when it was renamed
  if (placed) return {};
  errno = placed_errno;
  if (errno == EEXIST) return path + " already exists; use --force to replace it";
  return failure("cannot write", path);
}

std::string read_whole_file(const std::string& path, std::string* bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure("cannot open", path);
  bytes->clear();
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string error = failure("cannot read", path);
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    bytes->append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return {};
}

}  // namespace questions
