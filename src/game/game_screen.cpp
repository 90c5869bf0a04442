/*
 * Sends placed and coloured text to the terminal, and builds frame lines in memory before they go
 * out. draw_screen carries out layout steps in order, and a step without ink sends no colour of
 * its own. frame_line has to come first, as it sets the length that the put functions work within
 * and write_frame_line measures.
 */
#include "game/game_screen.h"

#include <cstring>

#include "door/terminal_out.h"

namespace game {

void game_color(GameColor c) {
  door::door_ansi_puts(game_colors[static_cast<int>(c)]);
}

void text_at(int row, int column, const char* text) {
  door::door_gotoxy(row, column);
  door::door_ansi_puts(text);
}

void plain_at(int row, int column, const char* text) {
  door::door_gotoxy(row, column);
  door::door_puts(text);
}

namespace {

void apply(const Ink& ink) {
  switch (ink.kind) {
    case Ink::kToolkit:
      door::door_set_color(ink.index);
      break;
    case Ink::kGame:
      game_color(GameColor(ink.index));
      break;
    case Ink::kNone:
      break;
  }
}

}  // namespace

void draw_screen(std::span<const ScreenText> steps) {
  for (const ScreenText& s : steps) {
    if (s.row != 0) door::door_gotoxy(s.row, s.column);
    apply(s.ink);
    if (!s.text) continue;
    if (s.plain) {
      door::door_puts(s.text);
    } else {
      door::door_ansi_puts(s.text);
    }
  }
}

FrameLine frame_line(int cells) {
  FrameLine line;
  std::memset(line.cells, ' ', static_cast<size_t>(cells));
  line.cells[cells] = '\0';
  return line;
}

void put_cell(FrameLine& line, int column, char c) {
  line.cells[column - 1] = c;
}

void put_text(FrameLine& line, int column, const char* text) {
  // The NUL is not copied, so the cells after the text stay as they were: "Ver:" at column 7 fills
  // indexes 6 to 9.
  std::memcpy(line.cells + column - 1, text, std::strlen(text));
}

void put_edge(FrameLine& line, int first, int last, const FrameEdge& edge) {
  put_cell(line, first, edge.first);
  for (int column = first + 1; column < last; ++column) put_cell(line, column, edge.between);
  put_cell(line, last, edge.last);
}

void write_frame_line(const FrameLine& line) {
  const size_t cells = std::strlen(line.cells);
  // Holds a full line: 80 cells plus 3 bytes for the line end and its NUL.
  char text[kScreenColumns + sizeof "\n\r"];
  std::memcpy(text, line.cells, cells);
  std::strcpy(text + cells, "\n\r");
  door::door_ansi_puts(text);
}

}  // namespace game
