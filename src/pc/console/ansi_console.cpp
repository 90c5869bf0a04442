#include "pc/console/ansi_console.h"

#include <algorithm>
#include <array>

namespace pc {
namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineWrapMode = 7;

// One SGR parameter: new attribute = (attribute AND and_mask) OR or_value.
struct Rendition {
  uint8_t and_mask;
  uint8_t or_value;
};
constexpr uint8_t kSgrReset = 0;
constexpr uint8_t kSgrBold = 1;
constexpr uint8_t kSgrUnderline = 4;
constexpr uint8_t kSgrBlink = 5;
constexpr uint8_t kSgrReverse = 7;
constexpr uint8_t kSgrConcealed = 8;
constexpr uint8_t kSgrForeground = 30;
constexpr uint8_t kSgrBackground = 40;
constexpr int kAnsiColours = 8;
constexpr uint8_t kKeepBackground = 0xF8;
constexpr uint8_t kKeepForeground = 0x8F;
constexpr int kBackgroundShift = 4;
// PC colour bits (red 4, green 2, blue 1) of ANSI colours 0-7.
constexpr std::array<uint8_t, kAnsiColours> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

struct RenditionEntry {
  uint8_t code;
  Rendition r;
};
constexpr std::array<RenditionEntry, 6> kRenditions = {{
    {kSgrReset, {0x00, 0x07}},
    {kSgrBold, {0xFF, 0x08}},
    {kSgrUnderline, {kKeepBackground, 0x01}},
    {kSgrBlink, {0xFF, 0x80}},
    {kSgrReverse, {kKeepBackground, 0x70}},
    {kSgrConcealed, {0x88, 0x00}},
}};

// The attribute after one SGR parameter; unknown parameters change nothing.
uint8_t apply_rendition(uint8_t attr, uint8_t code) {
  if (code >= kSgrForeground && code < kSgrForeground + kAnsiColours)
    return (attr & kKeepBackground) | kPcColour[code - kSgrForeground];
  if (code >= kSgrBackground && code < kSgrBackground + kAnsiColours)
    return (attr & kKeepForeground) | (kPcColour[code - kSgrBackground] << kBackgroundShift);
  for (const RenditionEntry& e : kRenditions)
    if (e.code == code) return (attr & e.r.and_mask) | e.r.or_value;
  return attr;
}

// Parameter i, 0 when it was not given.
int param(std::span<const uint8_t> p, size_t i) {
  return i < p.size() ? p[i] : 0;
}
// Parameter i where 0 or a missing value means 1 (counts and positions).
int count_param(std::span<const uint8_t> p, size_t i) {
  return std::max(1, param(p, i));
}

// Two decimal digits of a 1-based position (1..99).
void put_two_digits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

// A cursor as a read of it answers in DX (row high, column low), held on the
// screen: a hook may answer with anything, and the driver only ever works on
// the screen.
CursorPos held_on_screen(uint16_t dx) {
  return {std::min<int>(dx >> 8, ConsoleSurface::kLastRow),
          std::min<int>(dx & 0xFF, ConsoleSurface::kLastCol)};
}

}  // namespace

constexpr AnsiDriver::Entry AnsiDriver::kCommands[] = {
    {'A', &AnsiDriver::cursor_up},
    {'B', &AnsiDriver::cursor_down},
    {'C', &AnsiDriver::cursor_forward},
    {'D', &AnsiDriver::cursor_back},
    {'H', &AnsiDriver::cursor_position},
    {'J', &AnsiDriver::erase_display},
    {'K', &AnsiDriver::erase_line},
    {'f', &AnsiDriver::cursor_position},
    {'h', &AnsiDriver::set_mode},
    {'l', &AnsiDriver::reset_mode},
    {'m', &AnsiDriver::select_graphic_rendition},
    {'n', &AnsiDriver::device_status_report},
    {'p', &AnsiDriver::reassign_key},
    {'s', &AnsiDriver::save_cursor},
    {'u', &AnsiDriver::restore_cursor},
};

void AnsiDriver::reset() {
  parser_.reset();
  attr_ = kStartAttribute;
  wrap_ = true;
  saved_ = {};
}

void ConsoleSurface::glyph(uint8_t ch, uint8_t attr, bool wrap) {
  show_glyph(*this, ch, attr, wrap);
}

void AnsiDriver::control(uint8_t ch) {
  if (ch == kLineFeed) {
    line_feed(surface_.cursor().row);
  } else {
    surface_.teletype(ch);
  }
}

// A line down, column unchanged; the last row scrolls the screen with a blank
// line in the current attribute.
void AnsiDriver::line_feed(int row) {
  if (row >= ConsoleSurface::kLastRow) {
    surface_.scroll_up(attr_);
  } else {
    surface_.teletype(kLineFeed);
  }
}

// Each final byte's entry in kCommands, plus one (0: no command), built at
// compile time so that a sequence finds its command with one load.
constexpr std::array<uint8_t, AnsiDriver::kFinalBytes> AnsiDriver::kCommandOf = [] {
  std::array<uint8_t, kFinalBytes> of{};
  for (size_t i = 0; i < std::size(kCommands); ++i)
    of[kCommands[i].final] = static_cast<uint8_t>(i + 1);
  return of;
}();

bool AnsiDriver::csi(uint8_t final, Params params, uint8_t) {
  const int entry = final < kFinalBytes ? kCommandOf[final] : 0;
  if (entry == 0) return false;
  (this->*(kCommands[entry - 1].fn))(params);
  return true;
}

// CUP/HVP row;col (1-based). A row below the screen drops the whole command;
// a column past the edge stops at the last column.
void AnsiDriver::cursor_position(Params p) {
  const int row = count_param(p, 0);
  const int col = std::min(count_param(p, 1), ConsoleSurface::kCols);
  if (row > ConsoleSurface::kRows) return;
  surface_.set_cursor(row - 1, col - 1);
}

void AnsiDriver::cursor_up(Params p) {
  const CursorPos at = surface_.cursor();
  surface_.set_cursor(std::max(at.row - count_param(p, 0), 0), at.col);
}

void AnsiDriver::cursor_down(Params p) {
  const CursorPos at = surface_.cursor();
  surface_.set_cursor(std::min(at.row + count_param(p, 0), ConsoleSurface::kLastRow), at.col);
}

void AnsiDriver::cursor_forward(Params p) {
  const CursorPos at = surface_.cursor();
  surface_.set_cursor(at.row, std::min(at.col + count_param(p, 0), ConsoleSurface::kLastCol));
}

void AnsiDriver::cursor_back(Params p) {
  const CursorPos at = surface_.cursor();
  surface_.set_cursor(at.row, std::max(at.col - count_param(p, 0), 0));
}

// ED, whatever its parameter: the whole screen blank in the current
// attribute, cursor home.
void AnsiDriver::erase_display(Params) {
  surface_.clear(0, 0, ConsoleSurface::kLastRow, ConsoleSurface::kLastCol, attr_);
  surface_.set_cursor(0, 0);
}

// EL, whatever its parameter: from the cursor to the end of its line.
void AnsiDriver::erase_line(Params) {
  const CursorPos at = surface_.cursor();
  surface_.clear(at.row, at.col, at.row, ConsoleSurface::kLastCol, attr_);
}

// SGR: parameters applied left to right; none at all means 0 (reset).
void AnsiDriver::select_graphic_rendition(Params p) {
  if (p.empty()) {
    attr_ = apply_rendition(attr_, kSgrReset);
    return;
  }
  for (uint8_t code : p) attr_ = apply_rendition(attr_, code);
}

// DSR, whatever its parameter: "ESC[rr;ccR" and CR as typed keys, 1-based.
void AnsiDriver::device_status_report(Params) {
  const CursorPos at = surface_.cursor();
  std::array<char, 9> reply = {static_cast<char>(kEsc),           '[', 0, 0, ';', 0, 0, 'R',
                               static_cast<char>(kCarriageReturn)};
  put_two_digits(&reply[2], at.row + 1);
  put_two_digits(&reply[5], at.col + 1);
  surface_.reply(std::string_view(reply.data(), reply.size()));
}

void AnsiDriver::save_cursor(Params) {
  saved_ = surface_.cursor();
}

void AnsiDriver::restore_cursor(Params) {
  surface_.set_cursor(saved_.row, saved_.col);
}

// Mode 7 turns line wrap on; other modes (video modes) are left alone.
void AnsiDriver::set_mode(Params p) {
  if (param(p, 0) == kLineWrapMode) wrap_ = true;
}

void AnsiDriver::reset_mode(Params p) {
  if (param(p, 0) == kLineWrapMode) wrap_ = false;
}

// Key reassignment is refused: the keyboard is never remapped by output.
void AnsiDriver::reassign_key(Params) {}

// ---------------------------------------------------------------------------

AnsiConsole::AnsiConsole(Machine& machine, KeyboardBios& keyboard)
    : surface_(machine, keyboard), driver_(surface_) {}

CursorPos AnsiConsole::VideoSurface::cursor() {
  Regs r;
  r.set_ah(kVideoReadCursor);
  video(r);
  return held_on_screen(r.dx);
}

void AnsiConsole::VideoSurface::set_cursor(int row, int col) {
  Regs r;
  r.set_ah(kVideoSetCursor);
  r.set_dh(static_cast<uint8_t>(row));
  r.set_dl(static_cast<uint8_t>(col));
  video(r);
}

void AnsiConsole::VideoSurface::put(uint8_t ch, uint8_t attr) {
  Regs r;
  r.set_ah(kVideoWriteCell);
  r.set_al(ch);
  r.set_bl(attr);
  r.cx = 1;
  video(r);
}

void AnsiConsole::VideoSurface::teletype(uint8_t ch) {
  Regs r;
  r.set_ah(kVideoTeletype);
  r.set_al(ch);
  video(r);
}

void AnsiConsole::VideoSurface::scroll_up(uint8_t attr) {
  Regs r;
  r.set_ah(kVideoScrollUp);
  r.set_al(1);
  r.set_bh(attr);
  r.set_dh(kLastRow);
  r.set_dl(kLastCol);
  video(r);
}

void AnsiConsole::VideoSurface::clear(int top, int left, int bottom, int right, uint8_t attr) {
  Regs r;
  r.set_ah(kVideoScrollUp);
  r.set_al(0);
  r.set_bh(attr);
  r.set_ch(static_cast<uint8_t>(top));
  r.set_cl(static_cast<uint8_t>(left));
  r.set_dh(static_cast<uint8_t>(bottom));
  r.set_dl(static_cast<uint8_t>(right));
  video(r);
}

// show_glyph's three calls (read the cursor, write the cell, move the cursor
// on), with the registers of the cell and of the move set up before the call
// ahead of them, so that little has to be kept across the calls. Inside a
// line the next column is DX plus one; a glyph in the last column, or a
// cursor a hook put off the screen, goes the long way, which is the only
// place the wrap mode is asked for.
template <class WrapMode>
[[gnu::always_inline]] inline void AnsiConsole::VideoSurface::show(uint8_t ch, uint8_t attr,
                                                                   WrapMode wrap_mode) {
  Machine& machine = machine_;  // read once, not again after every call
  Regs cell;
  cell.set_ah(kVideoWriteCell);
  cell.set_al(ch);
  cell.set_bl(attr);
  cell.cx = 1;
  Regs read;
  read.set_ah(kVideoReadCursor);
  machine.int86(kVideoInterrupt, read);
  // DH on the screen and DL before the last column, tested on the word: at
  // most the last row's next-to-last column only with DH on the screen.
  constexpr uint16_t kLastInsideALine = kLastRow << 8 | (kLastCol - 1);
  if (read.dx > kLastInsideALine || (read.dx & 0xFF) > kLastCol - 1) [[unlikely]]
    return glyph_the_long_way(cell, read.dx, wrap_mode());
  Regs move;
  move.set_ah(kVideoSetCursor);
  move.dx = static_cast<uint16_t>(read.dx + 1);
  machine.int86(kVideoInterrupt, cell);
  machine.int86(kVideoInterrupt, move);
}

[[gnu::flatten]] void AnsiConsole::VideoSurface::glyph(uint8_t ch, uint8_t attr, bool wrap) {
  show(ch, attr, [wrap] { return wrap; });
}

[[gnu::flatten]] void AnsiConsole::text_glyph(uint8_t ch) {
  surface_.show(ch, driver_.attribute(), [this] { return driver_.wrap(); });
}

// The rest of show_glyph for the cursor the read answered in `at` (DX): the
// cell written, then the cursor moved past it from where `at` is held on the
// screen.
void AnsiConsole::VideoSurface::glyph_the_long_way(Regs& cell, uint16_t at, bool wrap) {
  const uint8_t attr = cell.bl();  // before the call, which may change BL
  video(cell);
  move_past_glyph(*this, held_on_screen(at), attr, wrap);
}

// Each byte becomes a key word with scan code 0; what does not fit in the
// keyboard buffer is lost, as typed keys would be.
void AnsiConsole::VideoSurface::reply(std::string_view bytes) {
  for (char c : bytes) keyboard_.push_key(static_cast<uint8_t>(c));
}

}  // namespace pc
