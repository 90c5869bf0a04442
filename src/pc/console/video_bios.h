// The video BIOS (int 10h) of a colour text-mode PC: one 80x25 page of
// character cells with attributes and a cursor.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "pc/machine/machine.h"
#include "pc/machine/plain_function.h"
#include "pc/machine/regs.h"

namespace pc {

// Video BIOS functions (AH) this BIOS answers.
constexpr uint8_t kVideoSetCursorShape = 0x01;
constexpr uint8_t kVideoSetCursor = 0x02;
constexpr uint8_t kVideoReadCursor = 0x03;
constexpr uint8_t kVideoScrollUp = 0x06;
constexpr uint8_t kVideoScrollDown = 0x07;
constexpr uint8_t kVideoReadCell = 0x08;
constexpr uint8_t kVideoWriteCell = 0x09;
constexpr uint8_t kVideoWriteChar = 0x0A;
constexpr uint8_t kVideoTeletype = 0x0E;
constexpr uint8_t kVideoGetMode = 0x0F;
constexpr uint8_t kVideoDisplayCombination = 0x1A;

// Function 1Ah: AL = 00h reads the display combination code; a BIOS that has
// the function answers with AL = 1Ah and the active display's code in BL.
constexpr uint8_t kDisplayCombinationRead = 0x00;
constexpr uint8_t kDisplayCombinationDone = 0x1A;
constexpr uint8_t kDisplayNone = 0x00;
constexpr uint8_t kDisplayVgaColor = 0x08;

constexpr uint8_t kVideoInterrupt = 0x10;
// Light grey on black: the attribute of a freshly cleared screen.
constexpr uint8_t kDefaultAttribute = 0x07;

// One character cell: a code page 437 byte and its attribute.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = kDefaultAttribute;
  bool operator==(const Cell&) const = default;
};

// Every call acts on page 0, whatever BH says: the machine has only one page.
class VideoBios {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr int kLastRow = kRows - 1;
  static constexpr int kLastCol = kCols - 1;
  // Start and end scan lines of the usual underline cursor.
  static constexpr uint16_t kDefaultCursorShape = 0x0607;
  // Text mode 3: 80x25 colour.
  static constexpr uint8_t kTextMode = 0x03;

  explicit VideoBios(Machine& machine);
  VideoBios(const VideoBios&) = delete;
  VideoBios& operator=(const VideoBios&) = delete;

  // Puts this BIOS's handler in vector 10h.
  void install();
  // Runs one video call as the default handler does (what a hook chains to).
  void call(Regs& r) { kFunctions[r.ah()](*this, r); }

  // Whether a display shows the cells (the sysop's terminal); without one
  // the machine runs headless, and function 1Ah says there is no display.
  void set_display_attached(bool attached) { display_attached_ = attached; }

  // Called for every teletype BEL, after it was counted.
  void set_bell_handler(std::function<void()> on_bell) { on_bell_ = std::move(on_bell); }

  // --- what the frontend and tests look at (0-based positions)
  Cell cell(int row, int col) const { return cells_[index(row, col)]; }
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  uint16_t cursor_shape() const { return shape_; }
  // The row's bytes with trailing blanks removed.
  std::string row_text(int row) const;
  // Bumps on every change of a cell or of the cursor.
  uint64_t generation() const { return generation_; }
  int bell_count() const { return bells_; }

 private:
  // A rectangle of rows and columns, both corners inclusive.
  struct Window {
    int top, left, bottom, right;
  };

  // Screen rows are kept in any order in the cell store, so that scrolling
  // the full width of the screen moves 25 row starts, not 2000 cells.
  int index(int row, int col) const { return rows_[row] + col; }
  static Window window_of(const Regs& r);

  // Each function as a plain one (see as_plain_function).
  using Function = void (*)(VideoBios&, Regs&);
  static const std::array<Function, 256> kFunctions;

  void nothing(Regs&) {}
  void set_cursor_shape(Regs& r);
  void set_cursor(Regs& r);
  [[gnu::noinline]] void set_cursor_held(Regs& r);
  void read_cursor(Regs& r);
  void scroll_up(Regs& r);
  void scroll_down(Regs& r);
  void read_cell(Regs& r);
  void write_cell(Regs& r);
  void write_cell_once(Regs& r);
  [[gnu::noinline]] void write_cells(Regs& r);
  void write_char(Regs& r);
  void teletype(Regs& r);
  void get_mode(Regs& r);
  void display_combination(Regs& r);

  // The cursor as DX holds it.
  uint16_t cursor_word() const { return static_cast<uint16_t>(row_ << 8 | col_); }
  // Whether DX (DH row, DL column) is a place on the screen: tested on the
  // word, which is at most the last row's last column only with DH on the
  // screen, and then on DL.
  static bool on_screen(uint16_t at) {
    return at <= (kLastRow << 8 | kLastCol) && (at & 0xFF) <= kLastCol;
  }
  void move_cursor(int row, int col);
  void scroll_window(Window w, int lines, uint8_t fill, bool up);
  void blank_row(int row, int left, int right, Cell blank);
  void write_run(uint8_t ch, const uint8_t* attr, int count);
  void teletype_line_feed(int row, int col);
  void vector_set_cursor(int row, int col);
  void bell();

  Machine& machine_;
  std::array<Cell, kRows * kCols> cells_{};
  // Where each screen row starts in the cell store.
  std::array<uint16_t, kRows> rows_ = [] {
    std::array<uint16_t, kRows> start{};
    for (int row = 0; row < kRows; ++row) start[row] = static_cast<uint16_t>(row * kCols);
    return start;
  }();
  // The cursor, column first, so that the two lie in memory as DX holds
  // them (DH row, DL column) and reading or setting it moves one word.
  uint8_t col_ = 0;
  uint8_t row_ = 0;
  uint16_t shape_ = kDefaultCursorShape;
  uint64_t generation_ = 0;
  int bells_ = 0;
  bool display_attached_ = true;
  std::function<void()> on_bell_;
};

}  // namespace pc
