#include "board/call_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "board/board_options.h"

namespace board {

namespace {

constexpr mode_t kLogMode = 0640;
constexpr size_t kStampSize = 32;

// The caller's name in quotes; quotes and backslashes in it are escaped so
// the line reads back unambiguously.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string stamp_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[kStampSize];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

bool is_socket(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

std::string format_call(const CallRecord& call) {
  // A caller who left before a node was taken for it has none.
  std::string text = "node " + (call.node > 0 ? std::to_string(call.node) : "-") + " caller ";
  text += call.caller.empty() ? std::string("-") : quoted(call.caller);
  if (call.door_ran) {
    if (call.exited) {
      text += " exit " + std::to_string(call.exit_code);
    } else {
      text += " signal " + std::to_string(call.signal);
    }
    text += " minutes " + std::to_string(call.minutes);
    if (call.pcboard) {
      text += call.pcboard->logged_off
                  ? std::string(" logged-off")
                  : " minutes-left " + std::to_string(call.pcboard->minutes_left);
    }
  }
  if (!call.note.empty()) text += " (" + call.note + ")";
  return text;
}

std::string printable(std::string_view text) {
  constexpr unsigned char kFirstPrintable = 0x20;
  constexpr unsigned char kDelete = 0x7F;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= kFirstPrintable && byte != kDelete) {
      out.push_back(c);
    } else {
      out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return out;
}

long call_minutes(std::chrono::steady_clock::duration elapsed) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  constexpr long kSecondsPerMinute = 60;
  return seconds <= 0 ? 0 : (seconds + kSecondsPerMinute - 1) / kSecondsPerMinute;
}

std::optional<CallLog> CallLog::open(const std::string& file, std::string* error) {
  if (!file.empty()) {
    // A symbolic link in the log's place is not followed: it could point the
    // board's lines at any file the board may write.
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, kLogMode);
    if (fd < 0) {
      *error = errno == ELOOP ? "the log " + file + " is a symbolic link"
                              : "cannot open the log " + file + ": " + std::strerror(errno);
      return std::nullopt;
    }
    return CallLog(fd, true, false);
  }
  if (is_socket(STDERR_FILENO)) {
    ::openlog(kBoardName, LOG_PID, LOG_DAEMON);
    return CallLog(-1, false, true);
  }
  return CallLog(STDERR_FILENO, false, false);
}

CallLog::CallLog(CallLog&& other) noexcept
    : fd_(other.fd_), owned_(other.owned_), syslog_(other.syslog_) {
  other.owned_ = false;
}

CallLog::~CallLog() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

void CallLog::door_line(int node, std::string_view text) {
  line("node " + std::to_string(node) + " door: " + printable(text));
}

// One write per line, so lines of several nodes never mix in the file.
void CallLog::line(const std::string& text) {
  if (syslog_) {
    ::syslog(LOG_INFO, "%s", text.c_str());
    return;
  }
  const std::string whole = stamp_now() + " " + kBoardName + ": " + text + "\n";
  [[maybe_unused]] ssize_t n = ::write(fd_, whole.data(), whole.size());
}

}  // namespace board
