#include "host/host_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace host {
namespace {

FILE* g_log = nullptr;
bool g_log_owned = false;

// "2024-05-01 12:34:56 karov[123]: " for lines in a log file.
void write_prefix(FILE* f) {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(f, "%s karov[%d]: ", stamp, static_cast<int>(::getpid()));
}

}  // namespace

LogTarget choose_log_target(bool log_file_named, bool line_is_stdio, bool stderr_under_console) {
  if (log_file_named) return LogTarget::kFile;
  if (line_is_stdio || stderr_under_console) return LogTarget::kNone;
  return LogTarget::kStderr;
}

bool open_log(LogTarget target, const std::string& path, std::string* error) {
  close_log();
  if (target == LogTarget::kStderr) g_log = stderr;
  if (target != LogTarget::kFile) return true;
  g_log = std::fopen(path.c_str(), "ae");
  if (g_log == nullptr) {
    *error = "cannot open the log file " + path + ": " + std::strerror(errno);
    return false;
  }
  g_log_owned = true;
  return true;
}

void close_log() {
  if (g_log_owned) std::fclose(g_log);
  g_log = nullptr;
  g_log_owned = false;
}

void log(const char* format, ...) {
  if (g_log == nullptr) return;
  if (g_log_owned) {
    write_prefix(g_log);
  } else {
    std::fputs("karov: ", g_log);
  }
  va_list args;
  va_start(args, format);
  std::vfprintf(g_log, format, args);
  va_end(args);
  std::fputc('\n', g_log);
  std::fflush(g_log);
}

}  // namespace host
