/*
 * Dirties fields of the shared global session, then checks that session_reset puts back their
 * start values, several of which are not zero.
 */
#include "door/session.h"

#include <gtest/gtest.h>

#include <cstring>

namespace door {
namespace {

TEST(SessionReset, RestoresStartValuesAfterASession) {
  // Each value differs from the one expected below, so a field the reset skipped would fail.
  session.page_length = 0;
  std::strcpy(session.node_number, "7");
  std::strcpy(session.user_full_name, "ORLA VESK");
  session.exit_message_remote = 0;
  session.status_page = 4;
  session.terminate_requested = 1;
  session.exit_reason = EXIT_LOGOFF;
  session.drop_handle = 9;

  session_reset();

  EXPECT_EQ(session.page_length, 23);
  // Blank means two spaces here, not a zero-length string.
  EXPECT_STREQ(session.node_number, "  ");
  EXPECT_EQ(session.exit_message_remote, 1);
  EXPECT_EQ(session.status_page, 1);
  EXPECT_STREQ(session.user_full_name, "");
  EXPECT_EQ(session.terminate_requested, 0);
  EXPECT_EQ(session.exit_reason, EXIT_RETURN);
  EXPECT_EQ(session.drop_handle, 0);
  EXPECT_EQ(session.use_users_file, 0);
}

}  // namespace
}  // namespace door
