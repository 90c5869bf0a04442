// The karov command's logic: reads the host options, then runs a program on
// a PC stand-in and ends with the program's exit code.
#include "host/host_main.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "host/host_log.h"
#include "host/local_play.h"
#include "host/options.h"

namespace host {
namespace {

constexpr int kUsageExit = 2;
constexpr int kHostFailureExit = 1;

// Where the host's messages may go, decided before anything is opened.
host::LogTarget log_target_for(const host::Options& options) {
  bool console =
      host::effective_console(options, ::isatty(STDOUT_FILENO)) == host::ConsoleMode::kTty;
  return host::choose_log_target(!options.log_file.empty(), host::caller_on_stdio(options),
                                 console && ::isatty(STDERR_FILENO));
}

// A start-up failure: logged, and shown on standard error when that is
// neither the caller's line nor already the log.
int fail(const host::Options& options, host::LogTarget target, const std::string& message) {
  host::log("%s", message.c_str());
  if (target != host::LogTarget::kStderr && !host::caller_on_stdio(options)) {
    std::fprintf(stderr, "karov: %s\n", message.c_str());
  }
  return kHostFailureExit;
}

}  // namespace

int host_main(int argc, char** argv, ProgramEntry program) {
  std::string error;
  host::Options options = host::parse_options(argc, argv, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "karov: %s\n\n%s", error.c_str(), host::usage_text());
    return kUsageExit;
  }
  if (options.help) {
    std::fputs(host::usage_text(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", host::kHostName, host::kHostVersion);
    return 0;
  }
  host::LogTarget target = log_target_for(options);
  if (!host::open_log(target, options.log_file, &error)) {
    std::fprintf(stderr, "karov: %s\n", error.c_str());
    return kHostFailureExit;
  }
  host::LocalPlay local;
  if (options.local && !local.prepare(&options, &error)) {
    return fail(options, target, error);
  }
  for (const std::string& name : local.seeded()) {
    host::log("copied %s into the game folder %s", name.c_str(), options.dir.c_str());
  }
  if (!options.dir.empty() && ::chdir(options.dir.c_str()) != 0) {
    return fail(options, target,
                "cannot change to the folder " + options.dir + ": " + std::strerror(errno));
  }
  int code = kHostFailureExit;
  try {
    code = host::run_door(options, program);
  } catch (const std::exception& e) {
    code = fail(options, target, e.what());
  } catch (...) {
    code = fail(options, target, "the door stopped on an unknown error");
  }
  host::close_log();
  return code;
}

}  // namespace host
