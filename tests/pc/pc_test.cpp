// The whole PC with a program on it: an interrupt-driven echo loop written
// against the machine's interface (a fixture, not a product program), run in
// the in-process session ring.
#include "pc/pc.h"

#include <gtest/gtest.h>

#include <string>

#include "rtl/cpu.h"
#include "rtl/program.h"
#include "fixtures/echo_program.h"
#include "support/session_harness.h"

namespace {

using echo_fixture::echo;
using echo_fixture::echo_program;
using echo_fixture::EchoState;

TEST(PcTest, InterruptDrivenEchoLoopReachesCallerAndLocalScreen) {
  echo = EchoState{};
  karov_test::Session s;
  s.caller().type_at(100 * pc::kMilli, "hello ");
  s.caller().type_when_output_contains("hello ", "world Q");
  EXPECT_EQ(s.run(echo_program, {}), 0);
  EXPECT_EQ(s.caller().output(), "hello world Q");
  EXPECT_EQ(s.local_row(0), "hello world Q");
  EXPECT_EQ(s.caller().screen().row_text(0), "hello world Q");
}

TEST(PcTest, EchoLoopEndsWhenCarrierDrops) {
  echo = EchoState{};
  karov_test::Session s;
  s.caller().type_at(10 * pc::kMilli, "ab");
  s.caller().drop_carrier_at(2 * pc::kSecond);
  EXPECT_EQ(s.run(echo_program, {}), 1);
  EXPECT_EQ(s.caller().output(), "ab");
  EXPECT_GE(s.machine().now(), 2 * pc::kSecond);
}

}  // namespace
