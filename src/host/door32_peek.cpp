#include "host/door32_peek.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

namespace host {
namespace {

constexpr std::string_view kDoor32Name = "DOOR32.SYS";
// Enough of the file for its first two lines.
constexpr size_t kHeadBytes = 256;

// Takes the next line off the front of `text`, without its CR LF or LF.
std::string_view next_line(std::string_view& text) {
  size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A whole signed decimal number.
std::optional<long> whole_number(std::string_view s) {
  long value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

const char* comm_name(Door32Comm comm) {
  return comm == Door32Comm::kSocket ? "socket" : "serial";
}

}  // namespace

bool is_door32_path(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.size() != kDoor32Name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != kDoor32Name[i]) return false;
  }
  return true;
}

std::optional<Door32Line> parse_door32_head(std::string_view text, std::string* error) {
  std::string_view comm_text = trim(next_line(text));
  std::string_view handle_text = trim(next_line(text));
  std::optional<long> comm = whole_number(comm_text);
  if (!comm || *comm < 0 || *comm > 2) {
    fail(error, "the comm type on line 1 must be 0, 1 or 2, not '" + std::string(comm_text) + "'");
    return std::nullopt;
  }
  Door32Line line;
  line.comm = static_cast<Door32Comm>(*comm);
  if (line.comm == Door32Comm::kLocal) return line;
  std::optional<long> handle = whole_number(handle_text);
  if (!handle || *handle < 0 || *handle > INT_MAX) {
    fail(error, std::string("the board passed no ") + comm_name(line.comm) +
                    " handle (line 2 is '" + std::string(handle_text) + "')");
    return std::nullopt;
  }
  line.handle = static_cast<int>(*handle);
  return line;
}

bool check_door32_handle(const Door32Line& line, std::string* error) {
  if (line.comm == Door32Comm::kLocal) return true;
  const std::string what =
      std::string(comm_name(line.comm)) + " handle " + std::to_string(line.handle);
  struct stat st {};
  if (::fcntl(line.handle, F_GETFD) < 0 || ::fstat(line.handle, &st) != 0) {
    return fail(error, "the " + what + " is not open in this process");
  }
  if (line.comm == Door32Comm::kSocket && !S_ISSOCK(st.st_mode)) {
    return fail(error, "the " + what + " is not a socket");
  }
  if (line.comm == Door32Comm::kSerial && !::isatty(line.handle)) {
    return fail(error, "the " + what + " is not a terminal device");
  }
  return true;
}

namespace {

// The first bytes of the file, read and closed again (so that the file's own
// descriptor is gone before the handle it names is looked at). Only a regular
// file is read: a FIFO or a device in the drop file's place would block the
// door or feed it without end (errno tells why not).
std::optional<std::string> read_head(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return std::nullopt;
  }
  std::string head(kHeadBytes, '\0');
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  head.resize(got);
  return head;
}

}  // namespace

std::optional<Door32Line> peek_door32(const std::string& path, std::string* error) {
  std::optional<std::string> head = read_head(path);
  if (!head) {
    fail(error, "cannot read the drop file " + path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  std::string why;
  std::optional<Door32Line> line = parse_door32_head(*head, &why);
  if (line && !check_door32_handle(*line, &why)) line.reset();
  if (!line) fail(error, path + ": " + why);
  return line;
}

}  // namespace host
