#include "host/frontend.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "host/signals.h"
#include "pc/console/cp437.h"

// Curses as functions, not macros (which would clash with clear(), move()
// and the like elsewhere), with its wide-character calls.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace host {

namespace {

// Keys held for the program beyond the BIOS buffer's fifteen.
constexpr size_t kTypeAheadLimit = 4096;

// How long ncurses waits after an ESC for the rest of a key's sequence.
constexpr int kEscDelayMs = 25;
constexpr int kPcColors = 8;
constexpr int kPairsNeeded = kPcColors * kPcColors;
// Bit 5 of the cursor's start scan line hides the BIOS cursor.
constexpr uint16_t kCursorHidden = 0x2000;
constexpr int kFirstHighByte = 0x80;

// What a crashing process needs to give the terminal back without help from
// ncurses: the saved terminal modes and the capability strings that leave
// the full-screen mode, all kept where a signal handler can use them.
struct TerminalRescue {
  int fd = -1;
  bool have_modes = false;
  termios modes{};
  char reset[512] = {};
  size_t reset_len = 0;
};

TerminalRescue g_rescue;

// Restores the terminal from a fatal-signal handler (async-signal-safe).
void rescue_terminal() {
  if (g_rescue.fd < 0) return;
  if (g_rescue.reset_len > 0) {
    ssize_t ignored = ::write(g_rescue.fd, g_rescue.reset, g_rescue.reset_len);
    (void)ignored;
  }
  if (g_rescue.have_modes) ::tcsetattr(g_rescue.fd, TCSANOW, &g_rescue.modes);
}

// Adds a terminfo string capability to the rescue sequence.
void add_rescue_capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
  size_t len = std::strlen(value);
  if (g_rescue.reset_len + len > sizeof g_rescue.reset) return;
  std::memcpy(g_rescue.reset + g_rescue.reset_len, value, len);
  g_rescue.reset_len += len;
}

void prepare_rescue() {
  g_rescue = TerminalRescue{};
  g_rescue.fd = STDOUT_FILENO;
  g_rescue.have_modes = ::tcgetattr(STDOUT_FILENO, &g_rescue.modes) == 0;
}

void arm_rescue() {
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) add_rescue_capability(cap);
  set_fatal_cleanup(rescue_terminal);
}

// The code page 437 byte (80h-FFh) whose glyph is `wc`, for characters typed
// on the sysop's keyboard beyond ASCII.
std::optional<uint8_t> cp437_byte_of(wint_t wc) {
  for (int b = kFirstHighByte; b <= 0xFF; ++b) {
    if (pc::cp437_to_unicode(static_cast<uint8_t>(b)) == static_cast<char32_t>(wc)) {
      return static_cast<uint8_t>(b);
    }
  }
  return std::nullopt;
}

}  // namespace

Frontend::Frontend(pc::Machine& machine, pc::VideoBios& video, pc::KeyboardBios& keyboard)
    : machine_(machine), video_(video), keyboard_(keyboard) {}

Frontend::~Frontend() {
  stop();
}

bool Frontend::start(std::string* error) {
  if (started_) return true;
  if (!::isatty(STDOUT_FILENO)) {
    *error = "the local screen needs standard output to be a terminal";
    return false;
  }
  // Only the character type: number formatting stays the program's.
  std::setlocale(LC_CTYPE, "");
  prepare_rescue();
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    const char* term = std::getenv("TERM");
    *error = std::string("cannot drive this terminal (TERM=") + (term ? term : "") + ")";
    return false;
  }
  set_term(screen_);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  set_escdelay(kEscDelayMs);
  init_colors();
  arm_rescue();
  keys_ = ::isatty(STDIN_FILENO);
  started_ = true;
  redraw_all_ = true;
  render();
  return true;
}

void Frontend::stop() {
  if (!started_) return;
  set_fatal_cleanup(nullptr);
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  g_rescue = TerminalRescue{};
  started_ = false;
}

void Frontend::init_colors() {
  colors_ = false;
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS < kPcColors || COLOR_PAIRS < kPairsNeeded) return;
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  for (short bg = 0; bg < kPcColors; ++bg) {
    for (short fg = 0; fg < kPcColors; ++fg) {
      short pair = color_pair(fg, bg);
      if (pair != 0) init_pair(pair, fg, bg);
    }
  }
  colors_ = true;
}

void Frontend::pump(pc::Nanos now) {
  now_ = now;
  if (!started_) return;
  read_keys(now);
  std::vector<KeyEvent> events;
  decoder_.expire(now, events);
  deliver(events);
  feed_keyboard();
  if (now >= last_render_ + kFrameInterval) {
    render();
    last_render_ = now;
  }
}

void Frontend::flush() {
  if (started_) render();
}

void Frontend::add_poll_fds(std::vector<pollfd>& fds) {
  if (started_ && keys_) fds.push_back({STDIN_FILENO, POLLIN, 0});
}

pc::Nanos Frontend::next_deadline() {
  // Keys waiting while the BIOS buffer has room go in without a sleep.
  if (!typed_ahead_.empty() && keyboard_.size() < pc::KeyboardBios::kCapacity) return 0;
  return decoder_.deadline();
}

void Frontend::read_keys(pc::Nanos now) {
  if (!keys_) return;
  wint_t wc = 0;
  for (int got = get_wch(&wc); got != ERR; got = get_wch(&wc)) {
    if (got == KEY_CODE_YES && wc == KEY_RESIZE) {
      redraw_all_ = true;
    } else if (got == KEY_CODE_YES || wc < kFirstHighByte) {
      take_code(static_cast<int>(wc), now);
    } else if (std::optional<uint8_t> b = cp437_byte_of(wc)) {
      deliver({key_event(*b)});  // scan code 0, as typed on the numeric pad
    }
  }
}

void Frontend::take_code(int code, pc::Nanos now) {
  std::vector<KeyEvent> events;
  decoder_.feed(code, now, events);
  deliver(events);
}

void Frontend::deliver(const std::vector<KeyEvent>& events) {
  for (const KeyEvent& e : events) {
    if (e.kind == KeyEvent::Kind::kBreak) {
      machine_.request_break();
    } else {
      if (typed_ahead_.size() < kTypeAheadLimit) typed_ahead_.push_back(e.word);
    }
  }
  feed_keyboard();
}

// Moves typed keys into the BIOS buffer while it has room, in order.
void Frontend::feed_keyboard() {
  while (!typed_ahead_.empty() && keyboard_.push_key(typed_ahead_.front())) {
    typed_ahead_.pop_front();
  }
}

void Frontend::render() {
  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  ScreenPlace place = place_screen(rows, cols);
  if (place != place_) {
    place_ = place;
    redraw_all_ = true;
  }
  if (!redraw_all_ && video_.generation() == drawn_generation_) return;
  if (redraw_all_) erase();
  if (!place_.fits) {
    draw_too_small(rows, cols);
  } else {
    for (int row = 0; row < pc::VideoBios::kRows; ++row) {
      for (int col = 0; col < pc::VideoBios::kCols; ++col) {
        pc::Cell cell = video_.cell(row, col);
        pc::Cell& seen = shadow_[row * pc::VideoBios::kCols + col];
        if (!redraw_all_ && cell == seen) continue;
        draw_cell(row, col, cell);
        seen = cell;
      }
    }
    place_cursor();
  }
  drawn_generation_ = video_.generation();
  redraw_all_ = false;
  refresh();
}

void Frontend::draw_cell(int row, int col, pc::Cell cell) {
  wchar_t glyph[2] = {static_cast<wchar_t>(pc::cp437_to_unicode(cell.ch)), L'\0'};
  CellStyle style = cell_style(cell.attr);
  attr_t attrs = (style.bold ? A_BOLD : 0) | (style.blink ? A_BLINK : 0);
  short pair = 0;
  if (colors_) {
    pair = color_pair(style.fg, style.bg);
  } else if (style.bg != COLOR_BLACK) {
    attrs |= A_REVERSE;  // no colours: a light background shows reversed
  }
  cchar_t cc;
  setcchar(&cc, glyph, attrs, pair, nullptr);
  mvadd_wch(place_.top + row, place_.left + col, &cc);
}

void Frontend::draw_too_small(int rows, int cols) {
  attrset(A_NORMAL);
  mvprintw(0, 0, "The local screen needs 80x25; this terminal is %dx%d.", cols, rows);
  mvprintw(1, 0, "Enlarge it to see the door.");
  leaveok(stdscr, TRUE);
}

void Frontend::place_cursor() {
  leaveok(stdscr, FALSE);
  int visibility = (video_.cursor_shape() & kCursorHidden) ? 0 : 1;
  if (visibility != cursor_visibility_) {
    curs_set(visibility);
    cursor_visibility_ = visibility;
  }
  int row = std::clamp(video_.cursor_row(), 0, pc::VideoBios::kLastRow);
  int col = std::clamp(video_.cursor_col(), 0, pc::VideoBios::kLastCol);
  move(place_.top + row, place_.left + col);
}

}  // namespace host
