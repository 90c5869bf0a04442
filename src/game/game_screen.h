// How the game draws its screens: the game's own colours (a type of their
// own, apart from the toolkit's colour numbers), text placed at a row and
// column, screens laid out as data, and frame lines of code page 437 built a
// cell at a time.
#pragma once

#include <cstdint>
#include <span>

namespace game {

// --- colours

// An entry of the game's colour table. The toolkit's colours are plain
// numbers for door_set_color; the game's are this type, so the two cannot be
// mixed up.
enum class GameColor : uint8_t {};

// The game's own ANSI colour strings, written with door_ansi_puts so they
// reach the caller whatever the session's ANSI flag says.
constexpr int kGameColorCount = 41;
inline constexpr const char* game_colors[kGameColorCount] = {
    "\x1b[0m",          // 0
    "\x1b[1;5;31m",     // 1
    "\x1b[1;5;34m",     // 2
    "\x1b[1;5;32m",     // 3
    "\x1b[1;5;33m",     // 4
    "\x1b[1;5;37m",     // 5
    "\x1b[1;5;30m",     // 6
    "\x1b[1;5;36m",     // 7
    "\x1b[1;5;35m",     // 8
    "\x1b[1;36;44m",    // 9
    "\x1b[1;31;44m",    // 10
    "\x1b[1;31;46m",    // 11
    "\x1b[1;34;43m",    // 12
    "\x1b[1;35;44m",    // 13
    "\x1b[1;37;44m",    // 14
    "\x1b[1;33;44m",    // 15
    "\x1b[1;32;44m",    // 16
    "\x1b[1;43m",       // 17
    "\x1b[1;44m",       // 18
    "\x1b[1;42m",       // 19
    "\x1b[1;46m",       // 20
    "\x1b[1;31;43m",    // 21
    "\x1b[1;33;46m",    // 22
    "\x1b[1;32;46m",    // 23
    "\x1b[1;35;46m",    // 24
    "\x1b[1;34;46m",    // 25
    "\x1b[1;30;46m",    // 26
    "\x1b[0;30;46m",    // 27
    "\x1b[0;34;46m",    // 28
    "\x1b[0;31;46m",    // 29
    "\x1b[0;5;31;46m",  // 30
    "\x1b[0;31m",       // 31
    "\x1b[1;33m",       // 32
    "\x1b[1;34m",       // 33
    "\x1b[1;36m",       // 34
    "\x1b[1;32m",       // 35
    "\x1b[1;31m",       // 36
    "\x1b[1;37m",       // 37
    "\x1b[1;35m",       // 38
    "\x1b[0;30;44m",    // 39
    "\x1b[5;31;44m",    // 40
};

// The entries every screen uses.
constexpr GameColor kGameReset{0};
constexpr GameColor kGameBlinkingRed{1};

// Writes a colour of the game's table.
void game_color(GameColor c);

// --- placing text

// Writes `text` at (row, column), its ANSI sequences interpreted locally.
void text_at(int row, int column, const char* text);
// Writes `text` at (row, column) as plain text.
void plain_at(int row, int column, const char* text);

// A colour step of a laid-out screen: none, a toolkit colour, or the game's.
struct Ink {
  enum Kind : uint8_t { kNone, kToolkit, kGame };
  Kind kind = kNone;
  int index = 0;
};
constexpr Ink toolkit_ink(int toolkit_color) {
  return {Ink::kToolkit, toolkit_color};
}
constexpr Ink game_ink(GameColor c) {
  return {Ink::kGame, static_cast<int>(c)};
}

// One step of a screen drawn from layout data: a move to (row, column)
// unless row is 0, then the ink unless it is none, then the text unless it
// is null, as plain text or with its ANSI sequences. A text may point at a
// field of the game's state: it is read when the screen is drawn.
struct ScreenText {
  int row = 0;
  int column = 0;
  Ink ink{};
  const char* text = nullptr;
  bool plain = false;
};

// Draws the steps in order.
void draw_screen(std::span<const ScreenText> steps);

// --- frame lines

constexpr int kScreenColumns = 80;

// One line of a frame being built: `cells` characters, blanks but for what
// is put in, and a NUL after them.
struct FrameLine {
  char cells[kScreenColumns + 1];
};
FrameLine frame_line(int cells);

// The characters of one row of a frame between two columns: the first,
// those between, the last.
struct FrameEdge {
  char first;
  char between;
  char last;
};
// Double lines.
constexpr FrameEdge kDoubleTop{'\xC9', '\xCD', '\xBB'};     // ╔═╗
constexpr FrameEdge kDoubleSides{'\xBA', ' ', '\xBA'};      // ║ ║
constexpr FrameEdge kDoubleBottom{'\xC8', '\xCD', '\xBC'};  // ╚═╝
// Single lines.
constexpr FrameEdge kSingleTop{'\xDA', '\xC4', '\xBF'};     // ┌─┐
constexpr FrameEdge kSingleSides{'\xB3', ' ', '\xB3'};      // │ │
constexpr FrameEdge kSingleBottom{'\xC0', '\xC4', '\xD9'};  // └─┘
// A title's gap in a double top edge: ╡ blanks ╞.
constexpr FrameEdge kTitleGap{'\xB5', ' ', '\xC6'};

// Sets one cell; columns count from 1.
void put_cell(FrameLine& line, int column, char c);
// Puts `text` into the cells from `column` on.
void put_text(FrameLine& line, int column, const char* text);
// Puts `edge` into columns `first` to `last`.
void put_edge(FrameLine& line, int first, int last, const FrameEdge& edge);
// Writes the line where the cursor stands and moves to the next row.
void write_frame_line(const FrameLine& line);

}  // namespace game
