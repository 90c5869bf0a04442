// karov-board: a small board stand-in that takes telnet callers and runs the
// door for each of them on a node of its own.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "board/board_options.h"
#include "board/board_server.h"
#include "board/call_log.h"

namespace {

constexpr int kUsageExit = 2;
constexpr int kFailureExit = 1;

// Standard input, output and error are open (on /dev/null if need be), so
// no socket or file of the board ever gets one of their numbers.
void ensure_standard_fds() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    const int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0 && devnull != fd) {
      ::dup2(devnull, fd);
      ::close(devnull);
    }
  }
}

std::string own_executable(const char* argv0) {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) return std::string(path, static_cast<size_t>(n));
  return argv0 ? argv0 : board::kBoardName;
}

}  // namespace

int main(int argc, char** argv) {
  ensure_standard_fds();
  std::string error;
  board::BoardOptions options = board::parse_board_options(argc, argv, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n\n%s", board::kBoardName, error.c_str(),
                 board::board_usage_text());
    return kUsageExit;
  }
  if (options.help) {
    std::fputs(board::board_usage_text(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", board::kBoardName, board::kBoardVersion);
    return 0;
  }
  auto log = board::CallLog::open(options.log_file, &error);
  if (!log) {
    std::fprintf(stderr, "%s: %s\n", board::kBoardName, error.c_str());
    return kFailureExit;
  }
  if (!board::resolve_board_options(options, own_executable(argc > 0 ? argv[0] : nullptr),
                                    &error)) {
    log->line(error);
    if (!options.log_file.empty() && !options.inetd) {
      std::fprintf(stderr, "%s: %s\n", board::kBoardName, error.c_str());
    }
    return kFailureExit;
  }
  return options.inetd ? board::serve_inetd(options, *log) : board::serve_listen(options, *log);
}
