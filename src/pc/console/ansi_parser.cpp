#include "pc/console/ansi_parser.h"

namespace pc {
namespace {

constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kAnyFirst = 0x00;
constexpr uint8_t kAnyLast = 0xFF;
constexpr int kDecimalBase = 10;

}  // namespace

// Each table is searched in order and ends with a row that takes any byte;
// the other rows are apart, so their order is only that of how often their
// bytes come (ESC starts every sequence; a digit inside one is taken before
// the table).
const AnsiParser::Transition AnsiParser::kGround[] = {
    {kEscByte, kEscByte, as_plain_function<&AnsiParser::ignore>, State::kEscape},
    {kCarriageReturn, kCarriageReturn, as_plain_function<&AnsiParser::control>, State::kGround},
    {kLineFeed, kLineFeed, as_plain_function<&AnsiParser::control>, State::kGround},
    {kBell, kBell, as_plain_function<&AnsiParser::control>, State::kGround},
    {kBackspace, kBackspace, as_plain_function<&AnsiParser::control>, State::kGround},
    {kAnyFirst, kAnyLast, as_plain_function<&AnsiParser::print>, State::kGround},
};

const AnsiParser::Transition AnsiParser::kEscape[] = {
    {'[', '[', as_plain_function<&AnsiParser::begin_sequence>, State::kCsiParams},
    {kAnyFirst, kAnyLast, as_plain_function<&AnsiParser::reread>, State::kGround},
};

const AnsiParser::Transition AnsiParser::kCsiParams[] = {
    {';', ';', as_plain_function<&AnsiParser::separator>, State::kCsiParams},
    {'=', '=', as_plain_function<&AnsiParser::mark_private>, State::kCsiParams},
    {'?', '?', as_plain_function<&AnsiParser::mark_private>, State::kCsiParams},
    {'0', '9', as_plain_function<&AnsiParser::digit>, State::kCsiParams},
    {kAnyFirst, kAnyLast, as_plain_function<&AnsiParser::dispatch>, State::kGround},
};

const AnsiParser::Transition* AnsiParser::table_of(State s) {
  switch (s) {
    case State::kEscape:
      return kEscape;
    case State::kCsiParams:
      return kCsiParams;
    case State::kGround:
      break;
  }
  return kGround;
}

void AnsiParser::step(uint8_t byte) {
  // Most of a sequence's bytes are its parameters' digits: they are taken
  // before the tables, as the first row of kCsiParams takes them.
  if (state_ == State::kCsiParams && static_cast<uint8_t>(byte - '0') <= 9) return digit(byte);
  const Transition* t = table_of(state_);
  while (byte < t->first || byte > t->last) ++t;
  state_ = t->next;
  t->action(*this, byte);
}

void AnsiParser::reset() {
  state_ = State::kGround;
}

// ESC [ seen: a fresh, empty parameter list.
void AnsiParser::begin_sequence(uint8_t) {
  params_.fill(0);
  count_ = 0;
  in_param_ = false;
  marker_ = 0;
}

// One more decimal digit of the current parameter, kept modulo 256.
void AnsiParser::digit(uint8_t ch) {
  in_param_ = true;
  if (count_ >= kMaxParams) return;
  params_[count_] = static_cast<uint8_t>(params_[count_] * kDecimalBase + (ch - '0'));
}

// ';' closes the current parameter and starts the next one.
void AnsiParser::separator(uint8_t) {
  in_param_ = true;
  if (count_ < kMaxParams) ++count_;
}

void AnsiParser::mark_private(uint8_t ch) {
  marker_ = ch;
}

// The final byte: the backend runs the command, or the byte is read as text.
void AnsiParser::dispatch(uint8_t final) {
  const int n = !in_param_ ? 0 : (count_ < kMaxParams ? count_ + 1 : kMaxParams);
  if (!backend_.csi(final, std::span<const uint8_t>(params_.data(), n), marker_)) reread(final);
}

// Reads the byte again as plain input (the state is already ground).
void AnsiParser::reread(uint8_t ch) {
  feed(ch);
}

}  // namespace pc
