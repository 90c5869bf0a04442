#include "door/time_keeping.h"

#include <cstdio>

#include "door/pcboard_sys.h"
#include "door/session.h"
#include "door/terminal_out.h"
#include "rtl/dos.h"

namespace door {

namespace {

constexpr int kMinutesPerHour = 60;
constexpr int kMinutesPerDay = 24 * kMinutesPerHour;
constexpr int kYear2000 = 2000;
constexpr int kYear1900 = 1900;

// Where the fields of an HH:MM text start, and how wide each is.
constexpr int kHoursAt = 0;
constexpr int kMinutesAt = 3;
constexpr int kFieldWidth = 2;

// Colour-table entries of the time display.
constexpr int kColorFrame = 14;
constexpr int kColorUsed = 10;
constexpr int kColorLeft = 12;
constexpr int kColorWarning = 12;

constexpr char kEventWarning[] = "Warning, Time adjusted due to upcoming event!";

// The minutes from time of day `earlier` to `later`, folded into one day, so
// a session may run past midnight.
int minutes_between(int later, int earlier) {
  const int d = (later - earlier) % kMinutesPerDay;
  return d < 0 ? d + kMinutesPerDay : d;
}

// A number written in at most `width` characters, read as the C library reads
// one: blanks, an optional sign, then digits up to the first other character.
int read_decimal(const char* text, int width) {
  int i = 0;
  while (i < width && text[i] == ' ') ++i;
  bool negative = false;
  if (i < width && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int value = 0;
  while (i < width && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
  return negative ? -value : value;
}

// The newer PCBOARD.SYS layout is the only drop file that carries the
// minutes left and the event flags.
bool newer_pcboard_layout() {
  return !session.text_drop_file && !session.pcboard_old_layout;
}

bool event_cuts_time() {
  return session.event_active == 1 && session.event_slides != 1;
}

void show_event_warning() {
  door_newline();
  door_set_color(kColorWarning);
  door_puts(kEventWarning);
}

// Writes three two-digit fields joined by `separator`, as HH:MM:SS or
// MM/DD/YY.
void write_clock_text(char* text9, int first, int second, int third, char separator) {
  const int fields[] = {first, second, third};
  char* out = text9;
  for (int i = 0; i < 3; ++i) {
    if (i) *out++ = separator;
    const int v = ((fields[i] % 100) + 100) % 100;
    *out++ = static_cast<char>('0' + v / 10);
    *out++ = static_cast<char>('0' + v % 10);
  }
  *out = 0;
}

}  // namespace

// Reads the DOS time as HH:MM:SS.
void read_clock_time(char* text9) {
  rtl::Regs r;
  r.set_ah(rtl::kDosGetTime);
  rtl::int86(rtl::kDosInterrupt, r);
  write_clock_text(text9, r.ch(), r.cl(), r.dh(), ':');
}

// Reads the DOS date as MM/DD/YY.
void read_clock_date(char* text9) {
  rtl::Regs r;
  r.set_ah(rtl::kDosGetDate);
  rtl::int86(rtl::kDosInterrupt, r);
  const int year = r.cx;
  const int yy = year >= kYear2000 ? year - kYear2000 : year - kYear1900;
  write_clock_text(text9, r.dh(), r.dl(), yy, '/');
}

// Minutes since midnight of an HH:MM text; a short text reads as zeros where
// it has no characters.
int hhmm_to_minutes(const char* text) {
  const int hours = read_decimal(text + kHoursAt, kFieldWidth);
  int minutes = 0;
  bool long_enough = true;
  for (int i = 0; i < kMinutesAt; ++i) long_enough = long_enough && text[i];
  if (long_enough) minutes = read_decimal(text + kMinutesAt, kFieldWidth);
  return hours * kMinutesPerHour + minutes;
}

// Refreshes current_time and returns the minutes since the session started.
int minutes_elapsed() {
  read_clock_time(session.current_time);
  return minutes_between(hhmm_to_minutes(session.current_time),
                         hhmm_to_minutes(session.session_start_time));
}

// Minutes the caller has left, without the session's credit; may be negative.
int door_minutes_left() {
  return session.minutes_left_at_start - minutes_elapsed();
}

// The expiry check of every input poll: keeps the board's minutes-left field
// current and ends the session once the time (with credit) is used up.
void door_check_time() {
  const int left = door_minutes_left();
  if (newer_pcboard_layout()) patch_drop_word(static_cast<int16_t>(left), kPcbMinutesLeftOffset);
  if (session.credit_minutes + left < 0) {
    session.time_expired = 1;
    session.terminate_requested = 1;
  }
}

// Minutes from the last clock reading to the board's next event.
int minutes_until_event() {
  return minutes_between(hhmm_to_minutes(session.event_time),
                         hhmm_to_minutes(session.current_time));
}

// Start-up: cuts the caller's time short of a board event that may not slide,
// and moves the drop file's credit aside so credit_minutes counts only what
// this session adds.
void apply_event_adjustment() {
  if (event_cuts_time() && newer_pcboard_layout()) {
    const int until = minutes_until_event();
    if (session.minutes_left_at_start > until) {
      session.minutes_left_at_start = static_cast<int16_t>(until);
      show_event_warning();
    }
  }
  session.credit_minutes_saved = session.credit_minutes;
  session.credit_minutes = 0;
}

// Start-up for the older PCBOARD.SYS layout, which carries the time allowed
// and the logon time instead of the minutes left.
void old_layout_minutes_left() {
  read_clock_time(session.current_time);
  const int used =
      minutes_between(hhmm_to_minutes(session.current_time), hhmm_to_minutes(session.logon_time));
  session.minutes_left_at_start = static_cast<int16_t>(session.time_allowed - used);
}

// Credits the caller with extra minutes (PCBOARD.SYS only), never past the
// next board event, and records the credit in the drop image.
void door_add_credit(int minutes) {
  if (session.drop_format != PCBOARD_SYS) return;
  session.credit_minutes = static_cast<int16_t>(session.credit_minutes + minutes);
  const int total = door_minutes_left() + session.credit_minutes;
  if (event_cuts_time()) {
    const int until = minutes_until_event();
    if (total > until) {
      session.credit_minutes = static_cast<int16_t>(session.credit_minutes - (total - until));
      show_event_warning();
    }
  }
  patch_drop_word(session.credit_minutes,
                  session.pcboard_old_layout ? kPcbOldCreditOffset : kPcbCreditOffset);
}

// Writes "(U used, L left) " with the time used today and the time left.
void door_show_time() {
  const int used = minutes_elapsed() + session.minutes_used_before;
  const int left = door_minutes_left() + session.credit_minutes;
  const bool ansi = session.ansi_graphics != 0;
  auto color = [ansi](int index) { return ansi ? color_table[index] : ""; };
  char text[128];
  std::snprintf(text, sizeof text, "%s(%s%d used, %s%d left%s) ", color(kColorFrame),
                color(kColorUsed), used, color(kColorLeft), left, color(kColorFrame));
  door_ansi_puts(text);
}

}  // namespace door
