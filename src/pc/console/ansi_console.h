// The console device behind DOS display output: an ANSI driver that turns
// text and escape sequences into video BIOS calls.
//
// The driver logic (AnsiDriver) works on an abstract screen (ConsoleSurface)
// so that the local console and the caller's terminal model share it:
// AnsiConsole's surface is int 10h through the vector table, so a program's
// video hook sees every call; the caller's terminal writes cells directly.
//
// Commands: CUP (H, f), CUU, CUD, CUF, CUB, ED (J), EL (K), SGR (m), save and
// restore cursor (s, u), DSR (n), set and reset mode (h, l; only mode 7, line
// wrap, is acted on: video modes are never changed). Key reassignment (p) is
// accepted and ignored. Every other final byte shows as text.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/console/ansi_parser.h"
#include "pc/console/keyboard_bios.h"
#include "pc/console/video_bios.h"
#include "pc/machine/machine.h"

namespace pc {

// A 0-based cursor position.
struct CursorPos {
  int row = 0;
  int col = 0;
  bool operator==(const CursorPos&) const = default;
};

// What the driver needs from an 80x25 screen.
class ConsoleSurface {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr int kLastRow = kRows - 1;
  static constexpr int kLastCol = kCols - 1;

  virtual ~ConsoleSurface() = default;
  virtual CursorPos cursor() = 0;
  virtual void set_cursor(int row, int col) = 0;
  // Writes one cell at the cursor; the cursor stays.
  virtual void put(uint8_t ch, uint8_t attr) = 0;
  // Teletype BEL, BS, CR, or LF on any row but the last.
  virtual void teletype(uint8_t ch) = 0;
  // Scrolls the whole screen up one line; the new line is blank in `attr`.
  virtual void scroll_up(uint8_t attr) = 0;
  // Blanks a rectangle (corners inclusive) in `attr`.
  virtual void clear(int top, int left, int bottom, int right, uint8_t attr) = 0;
  // Hands a status report back to the program as keyboard input.
  virtual void reply(std::string_view bytes) = 0;
  // A glyph at the cursor and the cursor on, as show_glyph does it with the
  // calls above; a surface may take it whole so that its calls need no
  // dispatch of their own.
  virtual void glyph(uint8_t ch, uint8_t attr, bool wrap);
};

// The cursor after a glyph in `attr` was written `at` it: one column on;
// past the last column to the start of the next line (wrap on, the screen
// scrolled up from the last row), or it stays.
template <class Surface>
void move_past_glyph(Surface& s, CursorPos at, uint8_t attr, bool wrap) {
  if (at.col < ConsoleSurface::kLastCol) {
    s.set_cursor(at.row, at.col + 1);
  } else if (wrap) {
    if (at.row >= ConsoleSurface::kLastRow) s.scroll_up(attr);
    s.set_cursor(std::min(at.row + 1, ConsoleSurface::kLastRow), 0);
  }
}

// A glyph in `attr` at the cursor, and the cursor moved past it.
template <class Surface>
void show_glyph(Surface& s, uint8_t ch, uint8_t attr, bool wrap) {
  const CursorPos at = s.cursor();
  s.put(ch, attr);
  move_past_glyph(s, at, attr, wrap);
}

// The driver's state (attribute, wrap mode, saved cursor) and its commands.
class AnsiDriver final : private AnsiBackend {
 public:
  static constexpr uint8_t kStartAttribute = 0x07;

  explicit AnsiDriver(ConsoleSurface& surface) : surface_(surface), parser_(*this) {}

  void write(uint8_t byte) {
    if (parser_.takes_as_text(byte)) [[likely]]
      return print(byte);
    parser_.feed(byte);
  }
  void write(std::string_view bytes) { parser_.feed(bytes); }
  // Back to the start values: attribute 07h, wrap on, saved cursor home.
  void reset();

  uint8_t attribute() const { return attr_; }
  bool wrap() const { return wrap_; }
  // True when `byte` would be shown as a glyph as it stands.
  bool takes_as_text(uint8_t byte) const { return parser_.takes_as_text(byte); }

 private:
  using Params = std::span<const uint8_t>;
  using Command = void (AnsiDriver::*)(Params);
  struct Entry {
    uint8_t final;
    Command fn;
  };
  static const Entry kCommands[];
  // Final bytes that name a command are below this.
  static constexpr int kFinalBytes = 0x80;
  static const std::array<uint8_t, kFinalBytes> kCommandOf;

  void print(uint8_t ch) override { surface_.glyph(ch, attr_, wrap_); }
  void control(uint8_t ch) override;
  bool csi(uint8_t final, Params params, uint8_t marker) override;

  void line_feed(int row);
  void cursor_position(Params p);
  void cursor_up(Params p);
  void cursor_down(Params p);
  void cursor_forward(Params p);
  void cursor_back(Params p);
  void erase_display(Params p);
  void erase_line(Params p);
  void select_graphic_rendition(Params p);
  void device_status_report(Params p);
  void save_cursor(Params p);
  void restore_cursor(Params p);
  void set_mode(Params p);
  void reset_mode(Params p);
  void reassign_key(Params p);

  ConsoleSurface& surface_;
  AnsiParser parser_;
  uint8_t attr_ = kStartAttribute;
  bool wrap_ = true;
  CursorPos saved_{};
};

// The local console device: every screen change is an int 10h call through
// the machine's vector table; status reports go into the keyboard buffer.
class AnsiConsole {
 public:
  AnsiConsole(Machine& machine, KeyboardBios& keyboard);
  AnsiConsole(const AnsiConsole&) = delete;
  AnsiConsole& operator=(const AnsiConsole&) = delete;

  // Plain text goes straight to the surface's glyph, which is known here.
  void write(uint8_t byte) {
    if (driver_.takes_as_text(byte)) [[likely]]
      return text_glyph(byte);
    driver_.write(byte);
  }
  void write(std::string_view bytes) { driver_.write(bytes); }
  // The attribute the driver writes text in.
  uint8_t attribute() const { return driver_.attribute(); }
  bool wrap() const { return driver_.wrap(); }

 private:
  class VideoSurface final : public ConsoleSurface {
   public:
    VideoSurface(Machine& machine, KeyboardBios& keyboard)
        : machine_(machine), keyboard_(keyboard) {}
    CursorPos cursor() override;
    void set_cursor(int row, int col) override;
    void put(uint8_t ch, uint8_t attr) override;
    void teletype(uint8_t ch) override;
    void scroll_up(uint8_t attr) override;
    void clear(int top, int left, int bottom, int right, uint8_t attr) override;
    void reply(std::string_view bytes) override;
    void glyph(uint8_t ch, uint8_t attr, bool wrap) override;
    // The glyph's calls; `wrap_mode()` is asked only where a line ends.
    template <class WrapMode>
    void show(uint8_t ch, uint8_t attr, WrapMode wrap_mode);

   private:
    void video(Regs& r) { machine_.int86(kVideoInterrupt, r); }
    [[gnu::noinline]] void glyph_the_long_way(Regs& cell, uint16_t at, bool wrap);

    Machine& machine_;
    KeyboardBios& keyboard_;
  };

  // A plain text byte's glyph in the driver's attribute and wrap mode, read
  // here from the driver, so that the console is all the glyph's calls need
  // to keep across them.
  void text_glyph(uint8_t ch);

  VideoSurface surface_;
  AnsiDriver driver_;
};

}  // namespace pc
