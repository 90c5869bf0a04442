// The door's one session record: who the caller is, how the caller is
// connected, the board's toggles, the caller's time and the flags through
// which interrupt handlers, sysop keys and time checks end the session.
//
// Texts are NUL-terminated byte strings (code page 437) in fixed arrays of
// their capacity plus one; flags are 16-bit words holding 0 or 1; numbers are
// signed 16-bit unless a field says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace door {

// Which drop file the board wrote: the five classic formats, then the one
// that boards running socket doors write.
enum DropFormat : uint8_t {
  PCBOARD_SYS = 0,
  DOOR_SYS = 1,
  CALLINFO_BBS = 2,
  DORINFO_DEF = 3,
  GENERIC_SYS = 4,
  DOOR32_SYS = 5,
};

// Why a session ended; each value selects one exit message.
enum ExitReason : uint8_t {
  EXIT_RETURN = 0,
  EXIT_CARRIER_LOST = 1,
  EXIT_KEYBOARD_TIMEOUT = 2,
  EXIT_SYSOP_RETURN = 3,
  EXIT_TIME_EXPIRED = 4,
  EXIT_LOGOFF = 5,
};

// Capacities of the text fields, in characters (the arrays hold one more).
constexpr size_t kFullNameLen = 25;
constexpr size_t kFirstNameLen = 15;
constexpr size_t kPasswordLen = 12;
constexpr size_t kShortTextLen = 5;
constexpr size_t kProtocolLen = 15;
constexpr size_t kSysopNameLen = 25;
constexpr size_t kBbsNameLen = 63;
constexpr size_t kNodeLen = 2;
constexpr size_t kClockTextLen = 8;  // HH:MM:SS and MM/DD/YY
constexpr size_t kDirLen = 15;

// A line-oriented drop file is read through a buffer of this many bytes; a
// PCBOARD.SYS image has the smaller fixed size.
constexpr size_t kDropImageSize = 4095;
constexpr size_t kPcboardImageSize = 144;
constexpr size_t kUsersRecordSize = 400;

constexpr size_t kConfMapLen = 5;
constexpr size_t kLastReadPointers = 40;
constexpr size_t kLastReadPointerLen = 4;

// The caller's record of the board's USERS file, as mirrored in the session.
// Text fields carry a NUL; dates are YYMMDD; the byte groups are raw.
struct UserRecord {
  char caller_name[25 + 1];
  char city[24 + 1];
  char password[12 + 1];  // never shown
  char business_phone[13 + 1];
  char home_phone[13 + 1];
  char last_date_on[6 + 1];
  char last_time_on[5 + 1];
  char expert_flag;
  char protocol;
  uint8_t packed_flags;
  char last_dir_scan[6 + 1];
  uint8_t security_level;
  int16_t times_on;
  uint8_t page_length;
  int16_t uploads;
  int16_t downloads;
  uint8_t daily_download_bytes[8];
  char comment1[30 + 1];
  char comment2[30 + 1];
  int16_t elapsed_minutes;
  char expiration_date[6 + 1];
  uint8_t expired_security;
  uint8_t last_conference;
  uint8_t conf_enrolled[kConfMapLen + 1];
  uint8_t conf_expired[kConfMapLen + 1];
  uint8_t conf_selected[kConfMapLen + 1];
  uint8_t total_download_bytes[8];
  uint8_t total_upload_bytes[8];
  char delete_flag;
  uint8_t last_read[kLastReadPointers][kLastReadPointerLen];  // conference 0 first
};

struct DoorSession {
  // --- drop-file bookkeeping
  DropFormat drop_format;
  uint16_t pcboard_old_layout;
  uint8_t text_drop_file;
  uint8_t drop_line_count;  // line ends counted, modulo 256
  uint16_t drop_handle;     // DOS handle of the open drop file; 0 when none is open
  uint8_t drop_image[kDropImageSize];
  uint16_t drop_image_length;  // bytes read into drop_image; written back as many
  uint16_t use_users_file;
  uint16_t users_handle;  // DOS handle of the open USERS file; 0 when none is open
  uint8_t users_image[kUsersRecordSize];
  uint16_t users_changed;
  uint16_t hangup_on_carrier_loss;
  uint16_t exit_color;

  // --- caller
  char user_full_name[kFullNameLen + 1];
  char user_first_name[kFirstNameLen + 1];
  char user_password[kPasswordLen + 1];  // never shown, sent or logged
  int16_t user_record_number;
  char security_level_text[kShortTextLen + 1];
  uint16_t ansi_graphics;
  uint16_t expert_mode;
  uint8_t page_length;
  char default_protocol[kProtocolLen + 1];
  char sysop_name[kSysopNameLen + 1];
  char bbs_name[kBbsNameLen + 1];
  UserRecord user;

  // --- connection
  int16_t com_port;
  char com_port_text[1 + 1];
  char connect_speed[kShortTextLen + 1];
  char dte_rate[kShortTextLen + 1];
  uint16_t local_mode;
  uint16_t error_corrected;
  char node_number[kNodeLen + 1];
  uint16_t port_option_given;

  // --- board toggles
  uint16_t screen_display;
  uint16_t printer_on;
  uint16_t page_bell;
  uint16_t caller_alarm;
  char sysop_next;
  char node_chat_status;

  // --- time
  int16_t minutes_left_at_start;
  int16_t credit_minutes;
  int16_t credit_minutes_saved;
  int16_t minutes_used_before;
  int16_t time_allowed;
  int16_t logon_minute;
  char logon_time[kShortTextLen + 1];
  char event_time[kShortTextLen + 1];
  uint16_t event_active;
  uint16_t event_slides;
  char session_start_time[kClockTextLen + 1];
  char current_time[kClockTextLen + 1];
  char current_date[kClockTextLen + 1];
  int16_t download_k_allowed;
  int16_t conference_number;

  // --- session end and status
  ExitReason exit_reason;
  uint16_t terminate_requested;
  uint16_t carrier_lost;
  uint16_t idle_timeout;
  uint16_t time_expired;
  uint16_t sysop_return;
  uint16_t minute_tick;
  uint16_t exit_message_remote;
  uint16_t status_page;

  // --- what the drop files carry for the application only
  char birth_date[8 + 1];
  char main_dir[kDirLen + 1];
  char gen_dir[kDirLen + 1];
  char alias[15 + 1];
  uint16_t ansi_supported;
  uint16_t record_locking;
  char default_color[2 + 1];
  char last_newfiles_date[8 + 1];
  char last_call_time[5 + 1];
  char max_daily_files[5 + 1];
  char files_today[4 + 1];
  char total_k_uploaded[10 + 1];
  char total_k_downloaded[10 + 1];
  char doors_opened[5 + 1];
  char messages_left[5 + 1];
  char total_uploads_text[5 + 1];
  char total_downloads_text[5 + 1];
  char daily_k_text[5 + 1];
  char minutes_left_text[5 + 1];
  char seconds_left_text[5 + 1];
  char graphics_text[5 + 1];
  char callinfo_text14[5 + 1];
  char callinfo_text24[10 + 1];
  char callinfo_text38[5 + 1];
  uint8_t callinfo_flag33;
  uint16_t parity_char;
  // The conference line is as long as the file allows, so it gets room for a
  // whole drop-file buffer.
  char conference_list[kDropImageSize + 1];
  uint8_t conferences_visited[kConfMapLen + 1];
  uint8_t conferences_scanned[kConfMapLen + 1];
  char language_ext[4 + 1];
  uint8_t memorized_message[4];
  int16_t conference_add_time;
};

// The session of this process. It lives for the whole run.
extern DoorSession session;

// Puts the session back to its start values: everything zero or empty except
// page_length 23, node_number two blanks, exit_message_remote 1, status_page 1.
void session_reset();

}  // namespace door
