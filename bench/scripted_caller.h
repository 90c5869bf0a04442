// A caller who plays the game from a script: renders what the door sends on
// an 80x25 terminal, waits for texts to show, types keys one at a time
// (timing each key's echo) and answers questions from the shipped question
// file. It never blocks: whoever owns the socket calls take_input() when it
// is readable, so one poll loop can drive hundreds of callers.
#pragma once

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "door_line.h"
#include "pc/console/terminal_screen.h"

namespace bench {

constexpr const char* kPausePrompt = "Press (Enter) to continue";
constexpr const char* kMenuPrompt = "Your Choice";
constexpr const char* kGuessPrompt = "Enter your guess";
constexpr const char* kGoodbye = "Returning to";
// Typed as a guess that no answer begins with.
constexpr char kWrongGuess = '#';

// The question file as question text → answer, both without their padding.
inline std::map<std::string, std::string> shipped_answers() {
  return karov_test::question_answers(shipped_data() / "CORVANE.DAT");
}

// One thing the caller does, in order.
struct Action {
  enum Kind {
    kWait,        // until the screen shows `text`
    kSend,        // `text` at once, untimed
    kKey,         // text[0] alone, then waits for its echo (timed)
    kAnswer,      // the question on screen: `misses` wrong guesses, then the answer
    kHangUpWait,  // until the door closes the line
  };
  Kind kind;
  std::string text;
  int misses = 0;
};

using Script = std::vector<Action>;

inline Action wait_for(const std::string& text) {
  return {Action::kWait, text};
}
inline Action send(const std::string& text) {
  return {Action::kSend, text};
}
inline Action key(char c) {
  return {Action::kKey, std::string(1, c)};
}
inline Action answer(int misses) {
  return {Action::kAnswer, "", misses};
}
inline Action until_hung_up() {
  return {Action::kHangUpWait, ""};
}

inline void append(Script& s, const Script& more) {
  s.insert(s.end(), more.begin(), more.end());
}

// From the opening screen through the welcome to the menu prompt.
inline Script log_in() {
  return {wait_for(kPausePrompt), send("\r"), wait_for(kPausePrompt), send("\r"),
          wait_for(kMenuPrompt)};
}

// A menu choice typed as a caller types it: the key, then Enter.
inline Script choose(char letter) {
  return {key(letter), send("\r")};
}

// A whole visit from the opening screen: log-in, the training room, the
// normal test with `misses[q]` wrong guesses before question q's answer, the
// briefing room, and quit.
inline Script whole_visit(const int (&misses)[3]) {
  Script s = log_in();
  append(s, choose('A'));
  append(s, {wait_for(kPausePrompt), send("\r"), answer(0), wait_for(kPausePrompt), send("\r"),
             wait_for(kMenuPrompt)});
  append(s, choose('K'));
  append(s, {wait_for(kPausePrompt), send("\r")});
  for (int m : misses) s.push_back(answer(m));
  append(s, {wait_for(kPausePrompt), send("\r"), wait_for(kMenuPrompt)});
  append(s, choose('B'));
  append(s, {wait_for(kPausePrompt), send("\r"), wait_for(kMenuPrompt)});
  append(s, choose('Q'));
  s.push_back(wait_for(kGoodbye));
  s.push_back(until_hung_up());
  return s;
}

class ScriptedCaller {
 public:
  ScriptedCaller(Child door, Script script, const std::map<std::string, std::string>* answers)
      : door_(door), script_(std::move(script)), answers_(answers) {
    advance();
  }

  // Reads what has come, renders it and carries the script on.
  void take_input() {
    for (;;) {
      const size_t before = received_.size();
      const ssize_t n = read_waiting(door_.fd, received_);
      if (n == 0) {
        line_closed_ = true;
        break;
      }
      if (n < 0) break;
      screen_.feed(std::string_view(received_).substr(before));
    }
    advance();
  }

  // The script ran to its end (for a visit: the door hung up).
  bool finished() const { return at_ == script_.size() && !failed(); }
  bool failed() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }
  // Gives up: the reason, with the screen as it stands.
  void fail(const std::string& why) {
    if (!failure_.empty()) return;
    if (!line_closed_) sample_peak();  // as far as the visit got
    failure_ = why + "; step " + std::to_string(at_) + " of " + std::to_string(script_.size()) +
               ", " + std::to_string(received_.size()) + " bytes received, screen:\n" +
               screen_.text();
  }
  bool line_closed() const { return line_closed_; }
  // When the script ran out (only once finished()).
  Clock::time_point finished_at() const { return finished_at_; }

  Child& door() { return door_; }
  const std::string& received() const { return received_; }
  const std::vector<double>& echo_us() const { return echo_us_; }
  // When each of those keys was sent.
  const std::vector<Clock::time_point>& echo_sent_at() const { return echo_sent_at_; }
  // The door's proportional and private resident memory (KiB) when it said
  // goodbye: shared library pages are counted in VmHWM whole, here shared.
  long pss_kib() const { return pss_kib_; }
  long private_kib() const { return private_kib_; }
  // The door's peak resident memory as last read (KiB), -1 before any.
  long peak_rss_kib() const { return peak_rss_kib_; }
  // Points the script's test answers earn.
  static int points_for(const int (&misses)[3]) {
    constexpr int kFirstTry = 3000, kPerMiss = 1000;
    int points = 0;
    for (int m : misses) points += kFirstTry - kPerMiss * m;
    return points;
  }

 private:
  // Carries out actions until one has to wait for the door.
  void advance() {
    while (at_ < script_.size() && !failed()) {
      if (!step(script_[at_])) return;
      ++at_;
      sample_memory();
    }
    if (at_ == script_.size() && !failed()) finished_at_ = Clock::now();
  }

  // Carries out one action; false while it waits for the door.
  bool step(Action& a) {
    switch (a.kind) {
      case Action::kWait:
        if (shows(a.text)) return true;
        if (line_closed_) fail("the line closed before \"" + a.text + "\"");
        return false;
      case Action::kSend:
        type(a.text);
        return true;
      case Action::kKey:
        return key_echoed(a.text[0]);
      case Action::kAnswer:
        return expand_answer(a.misses);
      case Action::kHangUpWait:
        return line_closed_;
    }
    return false;
  }

  // True when the screen shows `text`, also where it wraps from one row to
  // the next: the rows are searched end to end, as one line of 2,000 cells
  // (one look per wake-up of the caller, on the CPUs the doors run on).
  bool shows(const std::string& text) const {
    constexpr int kRows = pc::TerminalScreen::kRows, kCols = pc::TerminalScreen::kCols;
    std::string flat(static_cast<size_t>(kRows * kCols), ' ');
    for (int row = 0; row < kRows; ++row) {
      for (int col = 0; col < kCols; ++col)
        flat[static_cast<size_t>(row * kCols + col)] = static_cast<char>(screen_.ch(row, col));
    }
    return flat.find(text) != std::string::npos;
  }

  // Sends keys; what the door shows from now on is rendered on a clean screen.
  void type(const std::string& keys) {
    screen_.reset();
    mark_ = received_.size();
    if (!send_all(door_.fd, keys)) fail("the door stopped taking keys");
  }

  // Types one key and waits for the door to echo it; the time is kept.
  bool key_echoed(char c) {
    if (!key_pending_) {
      type(std::string(1, c));
      key_sent_at_ = Clock::now();
      key_pending_ = true;
      return false;
    }
    if (received_.find(c, mark_) == std::string::npos) {
      if (line_closed_) fail(std::string("no echo of '") + c + "'");
      return false;
    }
    echo_us_.push_back(elapsed_us(key_sent_at_));
    echo_sent_at_.push_back(key_sent_at_);
    key_pending_ = false;
    return true;
  }

  // Once the guess field shows, replaces the answer action by its keys.
  bool expand_answer(int misses) {
    if (!shows(kGuessPrompt)) return false;
    std::optional<std::string> reply = answer_on_screen();
    if (!reply) {
      fail("no known question on the screen");
      return false;
    }
    Script keys;
    for (int i = 0; i < misses; ++i) {
      keys.push_back(key(kWrongGuess));
      keys.push_back(send("\r"));
      keys.push_back(wait_for(kGuessPrompt));
    }
    for (char c : *reply) keys.push_back(key(c));
    keys.push_back(send("\r"));
    script_.erase(script_.begin() + static_cast<long>(at_));
    script_.insert(script_.begin() + static_cast<long>(at_), keys.begin(), keys.end());
    return step(script_[at_]);
  }

  // The answer to the question the screen shows, if it is one of the file's.
  std::optional<std::string> answer_on_screen() const {
    // The question's 50 characters stand at row 10, column 9 (1-based).
    constexpr int kQuestionRow = 9, kQuestionColumn = 8;
    constexpr size_t kQuestionWidth = 50;
    std::string row = screen_.row_text(kQuestionRow);
    if (row.size() > kQuestionColumn) {
      std::string q = row.substr(kQuestionColumn, kQuestionWidth);
      q.erase(q.find_last_not_of(' ') + 1);
      auto hit = answers_->find(q);
      if (hit != answers_->end()) return hit->second;
    }
    for (const auto& [question, reply] : *answers_) {
      if (screen_.contains(question)) return reply;
    }
    return std::nullopt;
  }

  // The door's memory once it has said goodbye. VmHWM is the peak of the
  // whole run so far, so one reading there holds every earlier one: reading
  // /proc after every step would cost the very CPUs the doors are measured
  // on (10,000 reads for 200 visits).
  void sample_memory() {
    if (line_closed_) return;
    if (at_ < script_.size() && script_[at_].kind == Action::kHangUpWait) {
      pss_kib_ = rollup_kib(door_.pid, "Pss:");
      private_kib_ =
          rollup_kib(door_.pid, "Private_Clean:") + rollup_kib(door_.pid, "Private_Dirty:");
      sample_peak();
    }
  }
  void sample_peak() {
    const long kib = bench::peak_rss_kib(door_.pid);
    if (kib > peak_rss_kib_) peak_rss_kib_ = kib;
  }

  Child door_;
  Script script_;
  const std::map<std::string, std::string>* answers_;
  size_t at_ = 0;
  pc::TerminalScreen screen_;
  std::string received_;
  size_t mark_ = 0;
  bool line_closed_ = false;
  bool key_pending_ = false;
  Clock::time_point key_sent_at_;
  std::vector<double> echo_us_;
  std::vector<Clock::time_point> echo_sent_at_;
  long pss_kib_ = -1;
  long private_kib_ = -1;
  long peak_rss_kib_ = -1;
  std::string failure_;
  Clock::time_point finished_at_;
};

// Drives one caller until its script has run out, it failed, or `limit` has
// passed; true when the script ran out.
inline bool drive(ScriptedCaller& c, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  while (!c.finished() && !c.failed()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) {
      c.fail("time is up");
      break;
    }
    pollfd p{c.door().fd, POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    c.take_input();
  }
  return c.finished();
}

// A game folder with the shipped data in `dir` and a door started there for
// one caller, logged in and waiting at the menu prompt; a child without a
// process when it never got there.
inline Child door_at_menu(const ScratchFolder& dir, const std::vector<std::string>& host_options,
                          std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  copy_shipped_data(dir.path());
  write_file(dir.path() / "DOOR.SYS", door_sys("BENCH CALLER"));
  std::vector<std::string> args = host_options;
  args.push_back("DOOR.SYS");
  Child door = spawn_door(args, dir.path());
  static const auto answers = shipped_answers();
  ScriptedCaller caller(door, log_in(), &answers);
  if (!drive(caller, limit)) {
    std::fprintf(stderr, "the door never reached its menu: %s\n", caller.failure().c_str());
    hang_up(door);
    return {};
  }
  // The menu's last bytes drain before the caller goes on.
  std::string rest;
  read_some(door.fd, rest, 50);
  return door;
}

}  // namespace bench
