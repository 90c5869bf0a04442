/*
 * Keeps a terminal screen in memory as one array of characters and one of attributes, with a
 * cursor and a bell count. feed passes bytes to an ANSI driver built on that surface, and the
 * driver draws through the surface's overrides. The queries read the surface directly, and the
 * text queries build on each other from single cells up to the whole screen.
 */
#include "pc/console/terminal_screen.h"

#include <algorithm>
#include <array>

#include "pc/console/ansi_console.h"

namespace pc {
namespace {

constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kBlank = ' ';
constexpr uint8_t kStartAttr = AnsiDriver::kStartAttribute;

// The caller's 80x25 screen: cells written directly, bells counted, status
// reports dropped (the caller's terminal has no keyboard of ours to feed).
class CellSurface : public ConsoleSurface {
 public:
  // Zero-filled cells would not do: row_text trims only spaces, so an untouched row would read as
  // 80 NULs.
  CellSurface() { blank(); }

  void blank() {
    chars_.fill(kBlank);
    attrs_.fill(kStartAttr);
    at_ = {};
    bells_ = 0;
  }

  uint8_t ch(int row, int col) const { return chars_[index(row, col)]; }
  uint8_t attr(int row, int col) const { return attrs_[index(row, col)]; }
  int bells() const { return bells_; }
  CursorPos position() const { return at_; }

  CursorPos cursor() override { return at_; }

  void set_cursor(int row, int col) override {
    // The cell accessors do not check their indexes; this clamp keeps put and teletype inside the
    // arrays.
    at_ = {std::clamp(row, 0, kLastRow), std::clamp(col, 0, kLastCol)};
  }

  void put(uint8_t ch, uint8_t attr) override {
    chars_[index(at_.row, at_.col)] = ch;
    attrs_[index(at_.row, at_.col)] = attr;
  }

  void teletype(uint8_t ch) override {
    if (ch == kBell) {
      ++bells_;
    } else if (ch == kBackspace) {
      // Stops at the left edge and erases nothing.
      at_.col = std::max(at_.col - 1, 0);
    } else if (ch == kCarriageReturn) {
      at_.col = 0;
    } else if (ch == kLineFeed) {
      if (at_.row < kLastRow) {
        ++at_.row;
      } else {
        // On the last row the cursor stays and the screen moves; the new row takes the attribute
        // under the cursor.
        scroll_up(attr(at_.row, at_.col));
      }
    }
  }

  void scroll_up(uint8_t attr) override {
    constexpr int kRowBytes = kCols;
    // The ranges overlap, which a forward copy allows because the destination starts before the
    // source.
    std::copy(chars_.begin() + kRowBytes, chars_.end(), chars_.begin());
    std::copy(attrs_.begin() + kRowBytes, attrs_.end(), attrs_.begin());
    clear(kLastRow, 0, kLastRow, kLastCol, attr);
  }

  void clear(int top, int left, int bottom, int right, uint8_t attr) override {
    for (int row = top; row <= bottom; ++row) {
      for (int col = left; col <= right; ++col) {
        chars_[index(row, col)] = kBlank;
        attrs_[index(row, col)] = attr;
      }
    }
  }

  void reply(std::string_view) override {}

 private:
  static int index(int row, int col) { return row * kCols + col; }

  std::array<uint8_t, kRows * kCols> chars_{};
  std::array<uint8_t, kRows * kCols> attrs_{};
  CursorPos at_{};
  int bells_ = 0;
};

}  // namespace

struct TerminalScreen::Impl {
  // Declared before the driver, which is constructed with a reference to it.
  CellSurface surface;
  AnsiDriver driver{surface};
};

// Defined where Impl is complete, so code that sees only the header can still destroy a
// TerminalScreen.
void TerminalScreen::ImplDeleter::operator()(Impl* impl) const {
  delete impl;
}

TerminalScreen::TerminalScreen() : impl_(new Impl) {}

void TerminalScreen::feed(std::string_view bytes) {
  impl_->driver.write(bytes);
}

void TerminalScreen::reset() {
  impl_->surface.blank();
  impl_->driver.reset();
}

uint8_t TerminalScreen::ch(int row, int col) const {
  return impl_->surface.ch(row, col);
}

uint8_t TerminalScreen::attr(int row, int col) const {
  return impl_->surface.attr(row, col);
}

int TerminalScreen::cursor_row() const {
  return impl_->surface.position().row;
}

int TerminalScreen::cursor_col() const {
  return impl_->surface.position().col;
}

std::string TerminalScreen::row_text(int row) const {
  std::string text;
  text.reserve(kCols);
  for (int col = 0; col < kCols; ++col) text.push_back(static_cast<char>(ch(row, col)));
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string TerminalScreen::text() const {
  std::string all;
  for (int row = 0; row < kRows; ++row) {
    if (row > 0) all.push_back('\n');
    all += row_text(row);
  }
  return all;
}

// Matches against trimmed rows joined by '\n', so a phrase that wraps onto the next row is found
// only with the '\n' in `s`. An empty `s` is always found.
bool TerminalScreen::contains(std::string_view s) const {
  return text().find(s) != std::string::npos;
}

int TerminalScreen::bells() const {
  return impl_->surface.bells();
}

}  // namespace pc
