// The academy training room: one practice question a visit, three tries,
// the points it would have been worth, and the correct answer after the
// third miss. No points are won or lost here.
//
// Also the pieces of the question screen that the two test rooms draw the
// same way: the introduction screen, the double frame written line by line,
// the points-possible box and the colour calls.
#pragma once

#include <cstdint>

namespace game {

// Plays the training room, or shows its refusal once it has been used.
void training_room();

// The pieces shared with the test rooms keep to a namespace of their own,
// out of the way of the names of the modules that call the rooms.
namespace room {

constexpr int kTriesPerQuestion = 3;
constexpr int16_t kFirstTryPoints = 3000;
constexpr int16_t kMissPenalty = 1000;
constexpr uint32_t kVerdictPauseMs = 1000;  // after every verdict

// Positions of the question screen (row, column).
constexpr int kFrameTopRow = 8;  // the rules text leaves the cursor here
constexpr int kPointsRow = 20;
constexpr int kPointsColumn = 63;

// Writes entry n of the game's colour table.
void game_color(int n);

// Colour 0, a clear screen and the room's introduction file, shown without
// paging prompts, then the pause.
void show_room_intro(const char* file);

// One line of a room's double frame: 76 cells from column 1, a NUL after.
constexpr int kFrameCells = 76;
struct FrameLine {
  char cells[kFrameCells + 1];
};
// A line of blanks with the frame's sides (║ at columns 2 and 75).
FrameLine frame_sides();
// The frame's top: ╔ ═ … [ blanks ] … ═ ╗, the brackets at these columns.
FrameLine frame_top(int open_bracket, int close_bracket);
// The frame's bottom: ╚ ═ … ═ ╝.
FrameLine frame_bottom();
// One row of a single-line inner box between columns `left` and `right`.
void box_top(FrameLine& line, int left, int right);
void box_sides(FrameLine& line, int left, int right);
void box_bottom(FrameLine& line, int left, int right);
// Writes the line where the cursor stands and moves to the next row.
void write_frame_line(const FrameLine& line);

// The points box's value, in decimal; blanks after a shorter value cover
// what a longer one left.
void show_points(int16_t points);

// Empties the typed-ahead command line and gives the caller a second to read
// the verdict.
void end_of_try();

}  // namespace room

}  // namespace game
