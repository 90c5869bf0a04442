// The karov command's logic: reads the host options, then runs a program on
// a PC stand-in and ends with the program's exit code.
#include "host/host_main.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "host/game_folder.h"
#include "host/host_log.h"
#include "host/local_play.h"
#include "host/options.h"

namespace host {
namespace {

constexpr int kUsageExit = 2;
constexpr int kHostFailureExit = 1;

// Where the host's messages go: the --log file, and standard error unless
// that is the caller's line. Decided before anything is opened.
host::LogSinks log_sinks(const host::Options& options) {
  return host::LogSinks{options.log_file,
                        !host::stderr_is_callers_line(host::caller_on_stdio(options))};
}

// A start-up failure: logged, which puts it on standard error and in the
// log file as far as they can take it.
int fail(const std::string& message) {
  host::log("%s", message.c_str());
  return kHostFailureExit;
}

// Warns when the game folder (the current one by now) lacks a file the
// program needs: callers would meet the game's error screens, which the
// door still shows them as the game does.
void check_game_folder(std::span<const char* const> game_files) {
  if (game_files.empty()) return;
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  const std::string missing = host::missing_game_files_text(ec ? "." : here.string(), game_files);
  if (missing.empty()) return;
  host::log(
      "warning: %s, so callers will see error screens; a copy of the shipped data "
      "belongs there",
      missing.c_str());
}

}  // namespace

int host_main(int argc, char** argv, ProgramEntry program,
              std::span<const char* const> game_files) {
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
  if (!host::open_log(log_sinks(options), &error)) {
    std::fprintf(stderr, "karov: %s\n", error.c_str());
    return kHostFailureExit;
  }
  host::LocalPlay local;
  if (options.local && !local.prepare(&options, &error)) {
    return fail(error);
  }
  for (const std::string& name : local.seeded()) {
    host::note("copied %s into the game folder %s", name.c_str(), options.dir.c_str());
  }
  if (!options.dir.empty() && ::chdir(options.dir.c_str()) != 0) {
    return fail("cannot change to the folder " + options.dir + ": " + std::strerror(errno));
  }
  check_game_folder(game_files);
  int code = kHostFailureExit;
  try {
    code = host::run_door(options, program);
  } catch (const std::exception& e) {
    code = fail(e.what());
  } catch (...) {
    code = fail("the door stopped on an unknown error");
  }
  host::close_log();
  return code;
}

}  // namespace host
