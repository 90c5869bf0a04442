/*
 * Checks a door session record after a reader has filled it and ends the process at the first
 * broken rule. The text checks search each array for its NUL without reading past it, while the
 * name check walks up to that NUL. Callers therefore run expect_session_intact before
 * expect_names_clean.
 */
#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace karov_fuzz {

void fail(const char* what) {
  // stderr is not fully buffered, so the message gets out even though abort need not flush
  // streams.
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Passes the array itself, not a pointer, so expect_text can deduce its size; #field makes the
// member's name the failure message.
#define KAROV_EXPECT_TEXT(record, field) expect_text(record.field, #field)

// The last drop format a reader can choose (the 32-bit board's format will
// follow it).
constexpr door::DropFormat kLastDropFormat = door::DOOR32_SYS;

void expect_session_intact(const door::DoorSession& s) {
  // A format added after DOOR32_SYS aborts here until kLastDropFormat moves with it.
  expect(s.drop_format <= kLastDropFormat, "drop_format");

  KAROV_EXPECT_TEXT(s, user_full_name);
  KAROV_EXPECT_TEXT(s, user_first_name);
  KAROV_EXPECT_TEXT(s, user_password);
  KAROV_EXPECT_TEXT(s, security_level_text);
  KAROV_EXPECT_TEXT(s, default_protocol);
  KAROV_EXPECT_TEXT(s, sysop_name);
  KAROV_EXPECT_TEXT(s, bbs_name);
  KAROV_EXPECT_TEXT(s, com_port_text);
  KAROV_EXPECT_TEXT(s, connect_speed);
  KAROV_EXPECT_TEXT(s, dte_rate);
  KAROV_EXPECT_TEXT(s, node_number);
  KAROV_EXPECT_TEXT(s, logon_time);
  KAROV_EXPECT_TEXT(s, event_time);
  KAROV_EXPECT_TEXT(s, session_start_time);
  KAROV_EXPECT_TEXT(s, current_time);
  KAROV_EXPECT_TEXT(s, current_date);
  KAROV_EXPECT_TEXT(s, birth_date);
  KAROV_EXPECT_TEXT(s, main_dir);
  KAROV_EXPECT_TEXT(s, gen_dir);
  KAROV_EXPECT_TEXT(s, alias);
  KAROV_EXPECT_TEXT(s, default_color);
  KAROV_EXPECT_TEXT(s, last_newfiles_date);
  KAROV_EXPECT_TEXT(s, last_call_time);
  KAROV_EXPECT_TEXT(s, max_daily_files);
  KAROV_EXPECT_TEXT(s, files_today);
  KAROV_EXPECT_TEXT(s, total_k_uploaded);
  KAROV_EXPECT_TEXT(s, total_k_downloaded);
  KAROV_EXPECT_TEXT(s, doors_opened);
  KAROV_EXPECT_TEXT(s, messages_left);
  KAROV_EXPECT_TEXT(s, total_uploads_text);
  KAROV_EXPECT_TEXT(s, total_downloads_text);
  KAROV_EXPECT_TEXT(s, daily_k_text);
  KAROV_EXPECT_TEXT(s, minutes_left_text);
  KAROV_EXPECT_TEXT(s, seconds_left_text);
  KAROV_EXPECT_TEXT(s, graphics_text);
  KAROV_EXPECT_TEXT(s, callinfo_text14);
  KAROV_EXPECT_TEXT(s, callinfo_text24);
  KAROV_EXPECT_TEXT(s, callinfo_text38);
  KAROV_EXPECT_TEXT(s, conference_list);
  KAROV_EXPECT_TEXT(s, language_ext);

  // Messages carry no record prefix: "password" means this record's field, "user_password" the
  // session's.
  const door::UserRecord& u = s.user;
  KAROV_EXPECT_TEXT(u, caller_name);
  KAROV_EXPECT_TEXT(u, city);
  KAROV_EXPECT_TEXT(u, password);
  KAROV_EXPECT_TEXT(u, business_phone);
  KAROV_EXPECT_TEXT(u, home_phone);
  KAROV_EXPECT_TEXT(u, last_date_on);
  KAROV_EXPECT_TEXT(u, last_time_on);
  KAROV_EXPECT_TEXT(u, last_dir_scan);
  KAROV_EXPECT_TEXT(u, comment1);
  KAROV_EXPECT_TEXT(u, comment2);
  KAROV_EXPECT_TEXT(u, expiration_date);
}

#undef KAROV_EXPECT_TEXT

void expect_names_clean(const door::DoorSession& s) {
  for (const char* name :
       {s.user_full_name, s.user_first_name, s.alias, s.sysop_name, s.bbs_name}) {
    for (const char* c = name; *c; ++c) {
      // Where char is signed, byte 82h would read as -126 and fail the 20h test; as unsigned it is
      // 130 and passes.
      const auto b = static_cast<unsigned char>(*c);
      expect(b >= 0x20 && b != 0x7F, "a name kept a control character");
    }
  }
}

}  // namespace karov_fuzz
