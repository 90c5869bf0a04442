// The sysop's terminal as the PC's local screen and keyboard: renders the
// video BIOS's 80x25 cells with ncurses and feeds the terminal's keys to the
// keyboard BIOS.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/key_decoder.h"
#include "pc/console/keyboard_bios.h"
#include "pc/console/video_bios.h"
#include "pc/machine/host_io.h"
#include "pc/machine/machine.h"

struct screen;  // ncurses' SCREEN

namespace host {

// How a PC attribute byte is drawn: curses colour numbers for the 8 base
// colours, bold for the foreground intensity bit, blink for bit 7.
struct CellStyle {
  short fg = 0;
  short bg = 0;
  bool bold = false;
  bool blink = false;
  bool operator==(const CellStyle&) const = default;
};

// The PC's colour bits are blue, green, red from bit 0; curses counts red,
// green, blue from bit 0.
constexpr short curses_color(uint8_t pc_color) {
  return static_cast<short>((pc_color & 0x1) << 2 | (pc_color & 0x2) | (pc_color & 0x4) >> 2);
}

constexpr CellStyle cell_style(uint8_t attr) {
  constexpr uint8_t kColorBits = 0x07;
  constexpr uint8_t kIntensity = 0x08;
  constexpr int kBackgroundShift = 4;
  constexpr uint8_t kBlink = 0x80;
  return {curses_color(attr & kColorBits), curses_color((attr >> kBackgroundShift) & kColorBits),
          (attr & kIntensity) != 0, (attr & kBlink) != 0};
}

// The colour pair of a foreground and background: all 64 fit in pairs 0-63,
// with pair 0 (the terminal's default pair) as white on black.
constexpr short color_pair(short fg, short bg) {
  return static_cast<short>(bg * 8 + (fg ^ 7));
}

// Where the 80x25 screen goes on a terminal of `rows` x `cols`: centred, or
// not at all when the terminal is smaller.
struct ScreenPlace {
  bool fits = false;
  int top = 0;
  int left = 0;
  bool operator==(const ScreenPlace&) const = default;
};

constexpr ScreenPlace place_screen(int rows, int cols) {
  if (rows < pc::VideoBios::kRows || cols < pc::VideoBios::kCols) return {};
  return {true, (rows - pc::VideoBios::kRows) / 2, (cols - pc::VideoBios::kCols) / 2};
}

class Frontend : public pc::HostIo {
 public:
  // The fastest the terminal is redrawn between waits.
  static constexpr pc::Nanos kFrameInterval = pc::kSecond / 60;

  Frontend(pc::Machine& machine, pc::VideoBios& video, pc::KeyboardBios& keyboard);
  ~Frontend() override;
  Frontend(const Frontend&) = delete;
  Frontend& operator=(const Frontend&) = delete;

  // Takes over the terminal on standard input and output. False with
  // `*error` set when it cannot.
  bool start(std::string* error);
  // Gives the terminal back as it was (also done by the destructor).
  void stop();

  // Reads the keys that have arrived; redraws at most kFrameInterval apart.
  void pump(pc::Nanos now) override;
  // Redraws what changed, before the machine sleeps.
  void flush() override;
  void add_poll_fds(std::vector<pollfd>& fds) override;
  // When a lone ESC becomes the Esc key.
  pc::Nanos next_deadline() override;

 private:
  void init_colors();
  void read_keys(pc::Nanos now);
  void take_code(int code, pc::Nanos now);
  void deliver(const std::vector<KeyEvent>& events);
  void feed_keyboard();
  void render();
  void draw_cell(int row, int col, pc::Cell cell);
  void draw_too_small(int rows, int cols);
  void place_cursor();

  pc::Machine& machine_;
  pc::VideoBios& video_;
  pc::KeyboardBios& keyboard_;
  KeyDecoder decoder_;
  ::screen* screen_ = nullptr;
  bool started_ = false;
  bool keys_ = false;  // standard input is a terminal we read keys from
  bool colors_ = false;
  bool redraw_all_ = true;
  int cursor_visibility_ = -1;
  uint64_t drawn_generation_ = 0;
  pc::Nanos last_render_ = 0;
  pc::Nanos now_ = 0;
  ScreenPlace place_{};
  std::array<pc::Cell, pc::VideoBios::kRows * pc::VideoBios::kCols> shadow_{};
  // Keys typed faster than the program takes them (a paste into the shell)
  // wait here for room in the BIOS buffer instead of being lost.
  std::deque<uint16_t> typed_ahead_;
};

}  // namespace host
