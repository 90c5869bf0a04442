// The run-time library's fixture: a machine on a virtual clock with the fake
// DOS on its int 21h, bound for the library, which starts and ends each test
// in its start state.
#pragma once

#include <gtest/gtest.h>

#include "pc/machine/clock.h"
#include "pc/machine/machine.h"
#include "rtl/cpu.h"
#include "rtl/program.h"
#include "support/fake_dos.h"

namespace rtl_test {

using karov_test::FakeDos;

class RtlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtl::bind_machine(&machine_);
    rtl::reset();
  }
  void TearDown() override {
    rtl::reset();
    rtl::bind_machine(nullptr);
  }

  pc::VirtualClock clock_;
  pc::Machine machine_{clock_};
  FakeDos dos_{machine_};
};

}  // namespace rtl_test
