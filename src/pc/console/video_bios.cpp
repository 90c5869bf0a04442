#include "pc/console/video_bios.h"

#include <algorithm>

namespace pc {
namespace {

constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;

}  // namespace

VideoBios::VideoBios(Machine& machine) : machine_(machine) {}

void VideoBios::install() {
  machine_.set_vector(kVideoInterrupt, Handler::member<&VideoBios::call>(*this));
}

// Each function (AH) this BIOS has, built at compile time, so that a call
// finds its function with one load: the console's glyph makes three calls
// (read the cursor, write one cell, move the cursor on), which a chain of
// tests cost a comparison each on top of their work. Functions this BIOS
// does not have do nothing.
constexpr std::array<VideoBios::Function, 256> VideoBios::kFunctions = [] {
  std::array<Function, 256> f{};
  f.fill(as_plain_function<&VideoBios::nothing>);
  f[kVideoSetCursorShape] = as_plain_function<&VideoBios::set_cursor_shape>;
  f[kVideoSetCursor] = as_plain_function<&VideoBios::set_cursor>;
  f[kVideoReadCursor] = as_plain_function<&VideoBios::read_cursor>;
  f[kVideoScrollUp] = as_plain_function<&VideoBios::scroll_up>;
  f[kVideoScrollDown] = as_plain_function<&VideoBios::scroll_down>;
  f[kVideoReadCell] = as_plain_function<&VideoBios::read_cell>;
  f[kVideoWriteCell] = as_plain_function<&VideoBios::write_cell>;
  f[kVideoWriteChar] = as_plain_function<&VideoBios::write_char>;
  f[kVideoTeletype] = as_plain_function<&VideoBios::teletype>;
  f[kVideoGetMode] = as_plain_function<&VideoBios::get_mode>;
  f[kVideoDisplayCombination] = as_plain_function<&VideoBios::display_combination>;
  return f;
}();

std::string VideoBios::row_text(int row) const {
  std::string text;
  text.reserve(kCols);
  for (int col = 0; col < kCols; ++col) text.push_back(static_cast<char>(cell(row, col).ch));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The window of a scroll call (CH,CL upper left; DH,DL lower right), with the
// lower right corner pulled back onto the screen.
VideoBios::Window VideoBios::window_of(const Regs& r) {
  return {r.ch(), r.cl(), std::min<int>(r.dh(), kLastRow), std::min<int>(r.dl(), kLastCol)};
}

// 01h: CX = start and end scan lines of the cursor.
void VideoBios::set_cursor_shape(Regs& r) {
  shape_ = r.cx;
  ++generation_;
}

// 02h: DH row, DL column. A position off the screen is held at its edge.
void VideoBios::set_cursor(Regs& r) {
  if (const uint16_t at = r.dx; on_screen(at)) [[likely]] {
    if (at == cursor_word()) return;
    row_ = static_cast<uint8_t>(at >> 8);
    col_ = static_cast<uint8_t>(at);
    ++generation_;
    return;
  }
  set_cursor_held(r);
}

// 02h for a position off the screen, out of line so that the usual move
// reads nothing of the cursor before it is needed.
void VideoBios::set_cursor_held(Regs& r) {
  move_cursor(std::min<int>(r.dh(), kLastRow), std::min<int>(r.dl(), kLastCol));
}

// 03h: DH row, DL column, CX cursor shape.
void VideoBios::read_cursor(Regs& r) {
  r.dx = cursor_word();
  r.cx = shape_;
}

// 06h: scrolls the window up AL lines (0 clears it), new lines blank in BH.
void VideoBios::scroll_up(Regs& r) {
  scroll_window(window_of(r), r.al(), r.bh(), true);
}

// 07h: as 06h, downwards.
void VideoBios::scroll_down(Regs& r) {
  scroll_window(window_of(r), r.al(), r.bh(), false);
}

// 08h: AH attribute, AL character of the cell at the cursor.
void VideoBios::read_cell(Regs& r) {
  const Cell c = cell(row_, col_);
  r.set_ah(c.attr);
  r.set_al(c.ch);
}

// 09h: CX copies of AL in attribute BL from the cursor on; the cursor stays.
// One copy, the console's own call, is the cell under the cursor.
void VideoBios::write_cell(Regs& r) {
  if (r.cx == 1) [[likely]]
    return write_cell_once(r);
  write_cells(r);
}

// 09h with any other count, out of line: the console writes one cell a call.
void VideoBios::write_cells(Regs& r) {
  const uint8_t attr = r.bl();
  write_run(r.al(), &attr, r.cx);
}

// 09h with CX = 1: the cell under the cursor (which is always on the
// screen), as write_run would write it.
void VideoBios::write_cell_once(Regs& r) {
  cells_[size_t{rows_[row_]} + col_] = Cell{r.al(), r.bl()};
  ++generation_;
}

// 0Ah: as 09h, keeping each cell's attribute.
void VideoBios::write_char(Regs& r) {
  write_run(r.al(), nullptr, r.cx);
}

// 0Eh: writes AL as a terminal would; BEL, BS, CR and LF act instead of showing.
// As a PC's video BIOS does, the teletype moves the cursor, reads the fill
// attribute and scrolls through vector 10h, so a program that hooks the
// vector sees its wrap at column 80 and its scroll and can keep them inside
// a window of its own.
void VideoBios::teletype(Regs& r) {
  switch (const uint8_t ch = r.al()) {
    case kBell:
      bell();
      return;
    case kBackspace:
      if (col_ > 0) vector_set_cursor(row_, col_ - 1);
      return;
    case kCarriageReturn:
      vector_set_cursor(row_, 0);
      return;
    case kLineFeed:
      teletype_line_feed(row_, col_);
      return;
    default:
      cells_[index(row_, col_)].ch = ch;
      ++generation_;
      if (col_ < kLastCol) {
        vector_set_cursor(row_, col_ + 1);
      } else {
        teletype_line_feed(row_, 0);
      }
  }
}

// 0Fh: AL mode, AH columns, BH active page.
void VideoBios::get_mode(Regs& r) {
  r.set_al(kTextMode);
  r.set_ah(kCols);
  r.set_bh(0);
}

// 1Ah AL=00h: the display combination code: BL the active display (a VGA
// with a colour monitor, or none when headless), BH the alternate (none).
void VideoBios::display_combination(Regs& r) {
  if (r.al() != kDisplayCombinationRead) return;
  r.set_al(kDisplayCombinationDone);
  r.set_bl(display_attached_ ? kDisplayVgaColor : kDisplayNone);
  r.set_bh(kDisplayNone);
}

void VideoBios::move_cursor(int row, int col) {
  if (row == row_ && col == col_) return;
  row_ = static_cast<uint8_t>(row);
  col_ = static_cast<uint8_t>(col);
  ++generation_;
}

// Scrolls the rows of `w` by `lines` (0 or more than the window holds: clears
// it); the lines brought in are spaces in `fill`. A window whose corners are
// the wrong way round is left alone. A window the full width of the screen
// moves whole rows.
void VideoBios::scroll_window(Window w, int lines, uint8_t fill, bool up) {
  if (w.top > w.bottom || w.left > w.right) return;
  const int height = w.bottom - w.top + 1;
  if (lines == 0 || lines > height) lines = height;
  const Cell blank{' ', fill};
  if (w.left == 0 && w.right == kLastCol) {
    auto first = rows_.begin() + w.top;
    auto last = rows_.begin() + w.bottom + 1;
    std::rotate(first, up ? first + lines : last - lines, last);
    const int fresh = up ? w.bottom - lines + 1 : w.top;
    for (int row = fresh; row < fresh + lines; ++row) blank_row(row, 0, kLastCol, blank);
  } else {
    for (int i = 0; i < height; ++i) {
      const int row = up ? w.top + i : w.bottom - i;
      const int from = up ? row + lines : row - lines;
      const bool inside = up ? from <= w.bottom : from >= w.top;
      for (int col = w.left; col <= w.right; ++col)
        cells_[index(row, col)] = inside ? cells_[index(from, col)] : blank;
    }
  }
  ++generation_;
}

void VideoBios::blank_row(int row, int left, int right, Cell blank) {
  std::fill(cells_.begin() + index(row, left), cells_.begin() + index(row, right) + 1, blank);
}

// Writes `count` copies of `ch` from the cursor on, running onto the next rows
// and stopping at the end of the screen. A null `attr` keeps each cell's own.
void VideoBios::write_run(uint8_t ch, const uint8_t* attr, int count) {
  int row = row_;
  int col = col_;
  bool wrote = false;
  for (int left = count; left > 0 && row < kRows; ++row, col = 0) {
    const int n = std::min(left, kCols - col);
    for (Cell* c = &cells_[index(row, col)]; c != &cells_[index(row, col)] + n; ++c) {
      c->ch = ch;
      if (attr) c->attr = *attr;
    }
    left -= n;
    wrote = true;
  }
  if (wrote) ++generation_;
}

// Moves the cursor to column `col` of the next row; from the last row it
// goes to that column of the last row and the whole screen scrolls up, the
// new line blank in the attribute of the cell under the cursor.
void VideoBios::teletype_line_feed(int row, int col) {
  if (row < kLastRow) {
    vector_set_cursor(row + 1, col);
    return;
  }
  vector_set_cursor(row, col);
  Regs read;
  read.set_ah(kVideoReadCell);
  machine_.int86(kVideoInterrupt, read);
  Regs scroll;
  scroll.set_ah(kVideoScrollUp);
  scroll.set_al(1);
  scroll.set_bh(read.ah());
  scroll.set_dh(kLastRow);
  scroll.set_dl(kLastCol);
  machine_.int86(kVideoInterrupt, scroll);
}

// Moves the cursor with a set-cursor call through vector 10h.
void VideoBios::vector_set_cursor(int row, int col) {
  Regs r;
  r.set_ah(kVideoSetCursor);
  r.set_dh(static_cast<uint8_t>(row));
  r.set_dl(static_cast<uint8_t>(col));
  machine_.int86(kVideoInterrupt, r);
}

void VideoBios::bell() {
  ++bells_;
  if (on_bell_) on_bell_();
}

}  // namespace pc
