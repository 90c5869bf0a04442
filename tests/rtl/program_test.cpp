/*
 * Checks how a program's entry function is run and how its streams are shut down on the way out.
 * The entry may return, call exit, which throws a ProgramExit carrying the code, or let another
 * exception escape; each time, text still buffered in an open file must reach it and the DOS
 * handle must be closed. The outcome is read from the fixture's dos_, by file content and open
 * handle count.
 */
#include "rtl/program.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "rtl/stream.h"
#include "rtl_test.h"

namespace {

using ProgramTest = rtl_test::RtlTest;

// Leaves a buffered line in a file and on standard output, as a program
// that has not flushed anything yet.
void write_unflushed(const char* name) {
  // The stream stays open here, so the way out under test has to flush and close it. Mode "w"
  // empties the file, so no case sees an earlier one's line.
  rtl::File* f = rtl::fopen(name, "w");
  rtl::fputs("saved\n", f);
}

TEST_F(ProgramTest, EveryWayOutFlushesAndClosesStreamsAndReturnsTheLowByte) {
  struct Case {
    const char* how;
    int (*entry)(int, char**);
    int code;
  };
  const Case cases[] = {
      {"exit",
       [](int, char**) -> int {
         write_unflushed("OUT.TXT");
         rtl::exit(3);
       },
       3},
      {"return",
       [](int, char**) -> int {
         write_unflushed("OUT.TXT");
         return 7;
       },
       7},
      {"exit 0x107",
       [](int, char**) -> int {
         write_unflushed("OUT.TXT");
         // 0x107 is 263; its low byte, 7, is the result expected.
         rtl::exit(0x107);
       },
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    char name[] = "KAROV.EXE";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(rtl::run_program(c.entry, 1, argv), c.code);
    EXPECT_EQ(dos_.file("OUT.TXT"), "saved\r\n");
    EXPECT_EQ(dos_.open_handles(), 0u);
  }
}

TEST_F(ProgramTest, ArgumentsReachTheEntry) {
  char name[] = "KAROV.EXE";
  char drop[] = "C:\\PCB\\PCBOARD.SYS";
  char* argv[] = {name, drop, nullptr};
  auto entry = [](int argc, char** argv) -> int {
    return argc == 2 && std::string(argv[1]) == "C:\\PCB\\PCBOARD.SYS" ? 0 : 1;
  };
  EXPECT_EQ(rtl::run_program(entry, 2, argv), 0);
}

TEST_F(ProgramTest, AnotherExceptionPassesOnAfterTheStreamsAreClosed) {
  auto entry = [](int, char**) -> int {
    write_unflushed("OUT.TXT");
    throw std::runtime_error("fault");
  };
  EXPECT_THROW(rtl::run_program(entry, 0, nullptr), std::runtime_error);
  EXPECT_EQ(dos_.file("OUT.TXT"), "saved\r\n");
  EXPECT_EQ(dos_.open_handles(), 0u);
}

TEST_F(ProgramTest, ExitOutsideRunProgramThrowsTheCode) {
  try {
    rtl::exit(1);
    FAIL() << "exit returned";
  } catch (const rtl::ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
}

TEST_F(ProgramTest, ResetClosesThroughDosOrForgetsWithoutAMachine) {
  write_unflushed("A.TXT");
  rtl::reset();
  EXPECT_EQ(dos_.file("A.TXT"), "saved\r\n");
  EXPECT_EQ(dos_.open_handles(), 0u);

  for (size_t i = 0; i < rtl::kMaxOpenStreams; ++i) {
    std::string name = "F";
    name += std::to_string(i);
    ASSERT_NE(rtl::fopen(name.c_str(), "w"), nullptr);
  }
  // Unbound only once the slots are full, so that reset has streams to forget; DOS function 3Eh
  // closes a handle, and its count must stay zero.
  rtl::bind_machine(nullptr);
  dos_.clear_counts();
  rtl::reset();  // must not touch DOS: there is no machine
  rtl::bind_machine(&machine_);
  EXPECT_EQ(dos_.calls(0x3E), 0);
  EXPECT_NE(rtl::fopen("B.TXT", "w"), nullptr);  // every slot is free again
  EXPECT_EQ(rtl::last_dos_error(), 0);
}

}  // namespace
