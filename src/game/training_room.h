// The academy training room: one practice question a visit, three tries,
// the points it would have been worth, and the correct answer after the
// third miss. No points are won or lost here.
//
// Also what the two test rooms share with it: the question screen as layout
// (its frame, boxes, labels, colours and positions), the introduction
// screen and the points-possible box.
#pragma once

#include <cstdint>
#include <span>

#include "game/game_screen.h"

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

// Positions of the question screen (row, column); the special education
// room moves the question and the guess down to make room for its letters.
constexpr int kFrameTopRow = 8;  // the rules text leaves the cursor here
constexpr int kLastFrameRow = 22;
constexpr int kQuestionRow = 10;
constexpr int kQuestionColumn = 9;
constexpr int kHiddenRow = 13;
constexpr int kAnswerColumn = 10;
constexpr int kGuessRow = 15;
constexpr int kVerdictRow = 17;
constexpr int kPointsRow = 20;
constexpr int kPointsColumn = 63;
// What closes the answer rules above the frame.
constexpr const char* kRulesClosing = ")\n\n\r";

// Colour 0, a clear screen and the room's introduction file, shown without
// paging prompts, then the pause.
void show_room_intro(const char* file);

// A single-line box inside a room's frame: its first and last rows and
// columns.
struct Box {
  int top_row;
  int bottom_row;
  int left;
  int right;
};
// A room's double frame, as layout: 76 cells a line from column 1, its
// sides at columns 2 and 75, from `top_row` to `bottom_row`; the top is
// ╔ ═ … [ blanks ] … ═ ╗ with the brackets at two columns, the bottom
// ╚ ═ … ═ ╝, and the boxes stand inside.
struct RoomFrame {
  int top_row;
  int bottom_row;
  int open_bracket;
  int close_bracket;
  std::span<const Box> boxes;
};
// The question screen's colours, the same in every room.
constexpr GameColor kColorQuestion{13};
constexpr GameColor kColorFrame{14};
constexpr GameColor kColorRight{14};  // a right answer's verdict
constexpr GameColor kColorLabel{15};
constexpr GameColor kColorPoints{9};
constexpr GameColor kColorMiss{10};
constexpr GameColor kColorAnswer{16};  // the answer shown after the last miss, and its verdict
constexpr GameColor kColorBlinkingRed{40};

// A room's question screen as layout: the answer rules (their last text
// `rules_closing` leaves the cursor on the frame's top row), the frame, and
// the labels, written in the label colour.
struct QuestionScreen {
  const char* rules_closing;
  RoomFrame frame;
  std::span<const ScreenText> labels;
};
// Clears the screen and draws it.
void draw_question_screen(const QuestionScreen& screen);

// The points box's value, in decimal; blanks after a shorter value cover
// what a longer one left.
void show_points(int16_t points);

// Empties the typed-ahead command line and gives the caller a second to read
// the verdict.
void end_of_try();

}  // namespace room

}  // namespace game
