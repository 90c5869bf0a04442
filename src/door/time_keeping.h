// Time keeping: the session's clock texts, the minutes left, the board
// event cut at start-up and the expiry check of every input poll.
#pragma once

namespace door {

void read_clock_time(char* text9);
void read_clock_date(char* text9);
int hhmm_to_minutes(const char* text);
int minutes_elapsed();
int door_minutes_left();
void door_check_time();
int minutes_until_event();
void apply_event_adjustment();
void old_layout_minutes_left();
void door_add_credit(int minutes);
void door_show_time();

}  // namespace door
