#include "host/host_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace host {
namespace {

// A session that logs much while the local screen is up keeps at most this
// many lines for standard error; the file gets every one.
constexpr size_t kMostHeldLines = 500;

struct LogState {
  FILE* file = nullptr;
  bool to_stderr = false;
  bool holding = false;
  std::vector<std::string> held;
  size_t dropped = 0;  // lines not kept while holding
};

LogState g_log;

// "2024-05-01 12:34:56 karov[123]: " for lines in a log file.
void write_prefix(FILE* f) {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(f, "%s karov[%d]: ", stamp, static_cast<int>(::getpid()));
}

void write_stderr(const std::string& text) {
  std::fprintf(stderr, "karov: %s\n", text.c_str());
  std::fflush(stderr);
}

bool same_file(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool stderr_is_callers_line(bool line_is_stdio) {
  return line_is_stdio &&
         (same_file(STDERR_FILENO, STDIN_FILENO) || same_file(STDERR_FILENO, STDOUT_FILENO));
}

bool open_log(const LogSinks& sinks, std::string* error) {
  close_log();
  if (!sinks.file.empty()) {
    g_log.file = std::fopen(sinks.file.c_str(), "ae");
    if (g_log.file == nullptr) {
      *error = "cannot open the log file " + sinks.file + ": " + std::strerror(errno);
      return false;
    }
  }
  g_log.to_stderr = sinks.to_stderr;
  return true;
}

void close_log() {
  release_stderr_lines();
  if (g_log.file) std::fclose(g_log.file);
  g_log = LogState{};
}

void hold_stderr_lines() {
  g_log.holding = true;
}

void release_stderr_lines() {
  g_log.holding = false;
  for (const std::string& line : g_log.held) write_stderr(line);
  if (g_log.dropped > 0) {
    write_stderr(std::to_string(g_log.dropped) + " more lines came while the local screen was up" +
                 (g_log.file ? "; the log file has them" : ""));
  }
  g_log.held.clear();
  g_log.dropped = 0;
}

namespace {

// One line to the file and to standard error; a routine line is not kept
// for a terminal the local screen holds (it would only be chatter there).
void write_line(bool routine, const char* format, va_list args) {
  if (g_log.file == nullptr && !g_log.to_stderr) return;
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);

  if (g_log.file) {
    write_prefix(g_log.file);
    std::fprintf(g_log.file, "%s\n", text.c_str());
    std::fflush(g_log.file);
  }
  if (!g_log.to_stderr) return;
  if (!g_log.holding) {
    write_stderr(text);
  } else if (routine) {
    return;
  } else if (g_log.held.size() < kMostHeldLines) {
    g_log.held.push_back(std::move(text));
  } else {
    ++g_log.dropped;
  }
}

}  // namespace

void log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_line(false, format, args);
  va_end(args);
}

void note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_line(true, format, args);
  va_end(args);
}

}  // namespace host
