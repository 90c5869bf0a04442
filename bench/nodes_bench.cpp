// Many nodes at once: NODES copies of the built door in one shared game
// folder (the shipped data), each with a scripted caller playing a whole
// visit (log-in, the training room, the normal test, the briefing room,
// quit) on its own socket pair, all driven by one poll loop. Prints sessions
// per second, key-to-echo under that load and each node's peak resident
// memory, then checks the player file and the ranking the visits left.
//
//   nodes_bench [NODES] [TIME_SCALE] [--spread=SECONDS] [--timeline]   (200, 20)
//
// All doors start together unless --spread spaces their calls evenly over
// that many seconds; --timeline also shows key-to-echo per second of the run.
#include <sys/epoll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "door_line.h"
#include "scripted_caller.h"

namespace {

using namespace bench;

constexpr auto kRunLimit = std::chrono::minutes(5);
constexpr size_t kRecordBytes = 81;
constexpr size_t kRankingSize = 10;

// One node: its caller's name, the misses it makes and the points they earn.
struct Node {
  std::string name;
  int misses[3] = {};
  int points = 0;
  std::unique_ptr<ScriptedCaller> caller;
  int exit_code = -2;         // -2 while it runs
  std::string process_state;  // of a door whose caller gave up, as it was then
};

// The state and the kernel function a process waits in, from /proc.
std::string process_state(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  std::string state = paren == std::string::npos ? "?" : stat.substr(paren + 2, 1);
  return state + " in " + read_file("/proc/" + std::to_string(pid) + "/wchan");
}

// Names that differ before their last character: the ranking matches a
// caller's old line on all of the name but its last character.
std::string cadet_name(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "CADET %03d A", i + 1);
  return text;
}

// Caller i's wrong guesses per test question are the digits of i in base 3,
// so the nodes earn totals from 3000 to 9000 with few ties at the top.
void plan_misses(int i, int (&misses)[3]) {
  constexpr int kMostMisses = 3;  // three misses would end the test early
  for (int q = 0, rest = i; q < 3; ++q, rest /= kMostMisses) misses[q] = rest % kMostMisses;
}

// Each node's drop file in a folder of its own, as a board keeps them (a file
// of this format must not be called DOOR32.SYS, which names another format).
fs::path drop_file_of(const fs::path& dir, int i) {
  return dir / "nodes" / std::to_string(i + 1) / "DOOR.SYS";
}

// The nodes' callers, names and drop files; none is started yet.
std::vector<Node> plan_nodes(int count, const fs::path& dir) {
  std::vector<Node> nodes(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Node& n = nodes[static_cast<size_t>(i)];
    n.name = cadet_name(i);
    plan_misses(i, n.misses);
    n.points = ScriptedCaller::points_for(n.misses);
    fs::create_directories(drop_file_of(dir, i).parent_path());
    write_file(drop_file_of(dir, i), door_sys(n.name));
  }
  return nodes;
}

struct RunPlan {
  double time_scale = 20;
  double spread_seconds = 0;  // the calls come evenly over this long
};

// Starts the doors (all at once, or spread over the plan's time) and runs
// every caller's script in one wait loop until all have ended or the time is
// up; reaps each door as its caller finishes. The loop waits on an epoll set,
// so that a wake-up costs what is readable rather than a look at all 200
// sockets: the callers share the CPUs the doors are measured on.
void run_visits(std::vector<Node>& nodes, const RunPlan& plan, const fs::path& dir,
                const std::map<std::string, std::string>& answers, Clock::time_point t0) {
  const auto end = t0 + kRunLimit;
  char scale[32];
  std::snprintf(scale, sizeof scale, "--time-scale=%g", plan.time_scale);
  const auto gap = std::chrono::duration<double>(plan.spread_seconds / nodes.size());
  const int ready = epoll_create1(EPOLL_CLOEXEC);
  if (ready < 0) {
    std::perror("epoll_create1");
    return;
  }
  size_t started = 0;
  std::vector<epoll_event> events(nodes.size());
  for (;;) {
    while (started < nodes.size() &&
           Clock::now() >= t0 + std::chrono::duration_cast<Clock::duration>(gap * started)) {
      Node& n = nodes[started];
      n.caller = std::make_unique<ScriptedCaller>(
          spawn_door({scale, drop_file_of(dir, static_cast<int>(started)).string()}, dir),
          whole_visit(n.misses), &answers);
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.ptr = &n;
      epoll_ctl(ready, EPOLL_CTL_ADD, n.caller->door().fd, &e);
      ++started;
    }
    size_t running = 0;
    for (size_t i = 0; i < started; ++i) {
      Node& n = nodes[i];
      if (n.exit_code != -2) continue;
      ScriptedCaller& c = *n.caller;
      if (c.finished() || c.failed()) {
        if (c.failed()) n.process_state = process_state(c.door().pid);
        n.exit_code = hang_up(c.door());  // closing the socket takes it out of the set
        continue;
      }
      ++running;
    }
    if (running == 0 && started == nodes.size()) break;
    if (Clock::now() >= end) {
      for (size_t i = 0; i < started; ++i) {
        if (nodes[i].exit_code == -2) nodes[i].caller->fail("time is up");
      }
      continue;
    }
    const int wait_ms = started < nodes.size() ? 1 : 100;
    const int count = epoll_wait(ready, events.data(), static_cast<int>(events.size()), wait_ms);
    for (int i = 0; i < count; ++i) {
      Node* n = static_cast<Node*>(events[static_cast<size_t>(i)].data.ptr);
      if (n->exit_code == -2) n->caller->take_input();
    }
  }
  close(ready);
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// The kernel's share of it (sampled by the tick, so only a sum over many
// processes says much).
double system_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return seconds(u.ru_stime);
}

// Decimal text of a record field: its bytes up to the first NUL (or `width`).
std::string field_text(const std::string& record, size_t at, size_t width) {
  std::string f = record.substr(at, width);
  return f.substr(0, f.find('\0'));
}

// The player file holds one intact record per caller, in its own position,
// with the points the caller's answers earned. Prints each fault; their count.
int check_player_file(const fs::path& dir, const std::vector<Node>& nodes) {
  const std::string all = read_file(dir / "KARVUSER.FIL");
  int faults = 0;
  auto fault = [&faults](const std::string& what) {
    if (++faults <= 10) std::printf("  player file: %s\n", what.c_str());
  };
  if (all.size() != kRecordBytes * nodes.size()) {
    fault(std::to_string(all.size()) + " bytes, not " +
          std::to_string(kRecordBytes * nodes.size()));
  }
  std::map<std::string, int> expected;
  for (const Node& n : nodes) expected[n.name] = n.points;
  std::set<std::string> seen;
  for (size_t at = 0, r = 1; at + kRecordBytes <= all.size(); at += kRecordBytes, ++r) {
    const std::string record = all.substr(at, kRecordBytes);
    const std::string name = field_text(record, 0, 26);
    const std::string where = "record " + std::to_string(r) + " (" + name + ")";
    auto hit = expected.find(name);
    if (hit == expected.end()) fault(where + ": no such caller");
    if (!seen.insert(name).second) fault(where + ": a second record");
    if (field_text(record, 26, 5) != std::to_string(r)) fault(where + ": wrong position");
    if (hit != expected.end() && field_text(record, 40, 25) != std::to_string(hit->second)) {
      fault(where + ": points " + field_text(record, 40, 25) + ", not " +
            std::to_string(hit->second));
    }
    if (record.substr(78) != "Q\r\n") fault(where + ": no end mark");
  }
  if (seen.size() != nodes.size()) {
    fault(std::to_string(seen.size()) + " callers recorded of " + std::to_string(nodes.size()));
  }
  return faults;
}

// index.hs lists the best ten callers, best first, each once with the points
// it earned; nobody left out scored more than the last one listed.
int check_ranking(const fs::path& dir, const std::vector<Node>& nodes) {
  std::string all = read_file(dir / "index.hs");
  std::erase(all, '\r');  // text-mode readers drop every CR
  int faults = 0;
  auto fault = [&faults](const std::string& what) {
    if (++faults <= 10) std::printf("  ranking: %s\n", what.c_str());
  };
  std::map<std::string, int> expected;
  for (const Node& n : nodes) expected[n.name] = n.points;
  constexpr size_t kKeyWidth = 6, kNameAt = 33;
  std::vector<std::pair<int, std::string>> lines;
  for (size_t at = 0; at < all.size();) {
    size_t nl = all.find('\n', at);
    std::string line = all.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? all.size() : nl + 1;
    if (line.empty()) continue;
    if (line.size() <= kNameAt) {
      fault("a short line \"" + line + "\"");
      continue;
    }
    lines.emplace_back(std::atoi(line.substr(0, kKeyWidth).c_str()), line.substr(kNameAt));
  }
  const size_t want = std::min(kRankingSize, nodes.size());
  if (lines.size() != want)
    fault(std::to_string(lines.size()) + " lines, not " + std::to_string(want));
  std::set<std::string> listed;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& [points, name] = lines[i];
    auto hit = expected.find(name);
    if (hit == expected.end()) {
      fault("\"" + name + "\" is no caller");
      continue;
    }
    if (!listed.insert(name).second) fault(name + " listed twice");
    if (points != hit->second) fault(name + " has " + std::to_string(points));
    if (i > 0 && points > lines[i - 1].first) fault(name + " is out of order");
  }
  const int lowest = lines.empty() ? 0 : lines.back().first;
  for (const Node& n : nodes) {
    if (!listed.count(n.name) && n.points > lowest && lines.size() == want) {
      fault(n.name + " (" + std::to_string(n.points) + ") is missing");
    }
  }
  return faults;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 200;
  RunPlan plan;
  bool timeline = false;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--timeline") {
      timeline = true;
    } else if (a.rfind("--spread=", 0) == 0) {
      plan.spread_seconds = std::atof(a.c_str() + std::strlen("--spread="));
    } else if (positional++ == 0) {
      count = std::max(1, std::atoi(a.c_str()));
    } else {
      plan.time_scale = std::atof(a.c_str());
    }
  }
  const auto answers = shipped_answers();
  ScratchFolder dir("nodes");
  copy_shipped_data(dir.path());

  const auto t0 = Clock::now();
  std::vector<Node> nodes = plan_nodes(count, dir.path());
  run_visits(nodes, plan, dir.path(), answers, t0);
  // Sessions per second count up to the last visit that finished.
  auto last = t0;
  for (const Node& n : nodes) {
    if (n.caller && n.caller->finished()) last = std::max(last, n.caller->finished_at());
  }
  const double wall = std::chrono::duration<double>(last - t0).count();

  int finished = 0, clean_exits = 0, reported = 0;
  std::vector<double> echo;
  std::vector<double> rss, pss, private_mib;
  std::map<int, std::vector<double>> by_second;
  for (Node& n : nodes) {
    if (!n.caller) continue;
    ScriptedCaller& c = *n.caller;
    if (c.finished()) ++finished;
    if (n.exit_code == 0) ++clean_exits;
    if (!c.finished() && reported++ < 3) {
      std::printf("%s did not finish (door %s, then exit code %d): %s\n", n.name.c_str(),
                  n.process_state.c_str(), n.exit_code,
                  c.failed() ? c.failure().c_str() : "no failure noted");
    }
    echo.insert(echo.end(), c.echo_us().begin(), c.echo_us().end());
    if (c.peak_rss_kib() > 0) rss.push_back(c.peak_rss_kib() / 1024.0);
    if (c.pss_kib() > 0) pss.push_back(c.pss_kib() / 1024.0);
    if (c.private_kib() > 0) private_mib.push_back(c.private_kib() / 1024.0);
    for (size_t k = 0; k < c.echo_us().size(); ++k) {
      const auto second =
          std::chrono::duration_cast<std::chrono::seconds>(c.echo_sent_at()[k] - t0);
      by_second[static_cast<int>(second.count())].push_back(c.echo_us()[k]);
    }
  }
  std::sort(echo.begin(), echo.end());
  std::sort(rss.begin(), rss.end());
  std::sort(pss.begin(), pss.end());
  std::sort(private_mib.begin(), private_mib.end());
  if (plan.spread_seconds > 0) {
    std::printf("%d nodes, calls spread over %g s, --time-scale=%g (%d CPUs usable):\n", count,
                plan.spread_seconds, plan.time_scale, usable_cpus());
  } else {
    std::printf("%d nodes at once, --time-scale=%g (%d CPUs usable):\n", count, plan.time_scale,
                usable_cpus());
  }
  std::printf(
      "  %d visits finished, %d doors ended with exit code 0, in %.2f s = %.2f sessions/s\n",
      finished, clean_exits, wall, finished / wall);
  std::printf(
      "  key-to-echo over %zu keys: p50 %.2f ms, p99 %.2f ms, max %.2f ms; target p99 < 20 ms: "
      "%s\n",
      echo.size(), percentile(echo, 0.5) / 1000, percentile(echo, 0.99) / 1000,
      echo.empty() ? 0 : echo.back() / 1000,
      !echo.empty() && percentile(echo, 0.99) < 20000 ? "MET" : "MISSED");
  std::printf(
      "  peak resident memory per node (VmHWM): median %.2f MiB, max %.2f MiB; target < 4 MiB: "
      "%s\n",
      percentile(rss, 0.5), rss.empty() ? 0 : rss.back(),
      !rss.empty() && percentile(rss, 0.5) < 4 && rss.back() < 4 ? "MET" : "MISSED");
  std::printf("  at goodbye: proportional share (Pss) median %.2f MiB, private median %.2f MiB\n",
              percentile(pss, 0.5), percentile(private_mib, 0.5));
  const double visit_ms = 1000 * cpu_seconds(RUSAGE_CHILDREN) / count;
  const double visit_system_ms = 1000 * system_seconds(RUSAGE_CHILDREN) / count;
  std::printf(
      "  CPU: the doors %.2f s (%.1f ms a visit, %.1f user + %.1f system; target <= 5 ms: %s), "
      "the callers' side %.2f s\n",
      cpu_seconds(RUSAGE_CHILDREN), visit_ms, visit_ms - visit_system_ms, visit_system_ms,
      visit_ms <= 5 ? "MET" : "MISSED", cpu_seconds(RUSAGE_SELF));
  // Figures of the calls that all start at once (the spread ones are a
  // yardstick of their own).
  if (plan.spread_seconds <= 0) {
    print_figure("visit_cpu_ms", visit_ms);
    print_figure("nodes_echo_p99_ms", percentile(echo, 0.99) / 1000);
    print_figure("vmhwm_median_mib", percentile(rss, 0.5));
    print_figure("vmhwm_max_mib", rss.empty() ? 0 : rss.back());
  }
  if (timeline) {
    for (auto& [second, us] : by_second) {
      std::sort(us.begin(), us.end());
      std::printf("    second %3d: %5zu keys, p50 %8.2f ms, p99 %8.2f ms\n", second, us.size(),
                  percentile(us, 0.5) / 1000, percentile(us, 0.99) / 1000);
    }
  }
  const int record_faults = check_player_file(dir.path(), nodes);
  const int ranking_faults = check_ranking(dir.path(), nodes);
  std::printf("  player file: %s; ranking: %s\n",
              record_faults ? "FAULTS" : "one intact record per caller",
              ranking_faults ? "FAULTS" : "the best ten, in order");
  return finished == count && record_faults == 0 && ranking_faults == 0 ? 0 : 1;
}
