// The board's calls: one caller from answer to hang-up, the listener that
// takes callers and serves each one in a process of its own, and the inetd
// mode that serves the one caller on standard input.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <set>
#include <string>

#include "board/board_options.h"
#include "board/call_log.h"
#include "board/caller_link.h"

namespace board {

constexpr const char kAllNodesBusy[] = "\r\nAll nodes are busy. Please call again later.\r\n";

// Fills in the defaults (game folder, nodes folder, door) as absolute paths
// and makes the nodes folder. False with `error` set when the board cannot
// run with these options.
bool resolve_board_options(BoardOptions& options, const std::string& own_executable,
                           std::string* error);

// Callers the board may be asking their questions at once beyond its nodes:
// each has a node process of its own but holds no node until it has
// answered.
constexpr int kMostCallersAsked = 16;

// Serves one caller on a connected socket (taken over and closed): asks the
// character set and the name, then claims a node, writes the drop file, runs
// the door and logs the call. A caller on a plain wire comes through the web
// page, whose terminal takes UTF-8: the character set is not asked.
void serve_call(int fd, const BoardOptions& options, CallLog& log,
                CallerWire wire = CallerWire::kTelnet);

// The node processes the board has running, by process id.
using NodeProcesses = std::set<pid_t>;

// Serves one caller in a process of its own, which keeps only the caller's
// socket and the log of the board's descriptors. Returns its id, or -1 when
// it could not be made. `fd` stays open in the board.
pid_t start_node(int fd, const BoardOptions& options, CallLog& log, CallerWire wire);

// The listening socket, non-blocking. -1 with `error` set on failure.
int open_listener(const ListenAddress& address, std::string* error);

// The address a listener really has, as HOST:PORT ([HOST]:PORT for IPv6).
std::string bound_address(int fd);

// Forgets every node process that has ended.
void reap_nodes(NodeProcesses& nodes);

// The most node processes the board runs at once: one per node, and one for
// each caller it may be asking its questions.
int most_node_processes(const BoardOptions& options);

// Takes every telnet caller waiting on the listener: each gets a process of
// its own up to the most the board runs; the others hear that all nodes are
// busy.
void accept_callers(int listener, const BoardOptions& options, CallLog& log, NodeProcesses& nodes);

// How long the nodes get to end after the board tells them to stop.
std::chrono::milliseconds stop_allowance(const BoardOptions& options);

// Serves the caller on standard input. Returns the process's exit code.
int serve_inetd(const BoardOptions& options, CallLog& log);

// Listens and serves callers until told to stop. The first line on standard
// error names the address and port bound (with --web, a second line names
// the page's). Returns the process's exit code.
int serve_listen(const BoardOptions& options, CallLog& log);

}  // namespace board
