/*
 * Starts doors on a simulated PC from drop files of several formats and checks what door_init
 * makes of them: the session's fields, the UART settings, the messages and the exit code. write()
 * puts a file into the PC's folder, and run() passes its arguments through init_entry to
 * door_init. Settings that start-up reads, such as the carrier, the display or use_users_file,
 * must be made between fresh() and run(). The session and com globals are shared by all tests, so
 * each row of a table begins with fresh().
 */
#include "door/door_init.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "door/door_reset.h"
#include "door/pcboard_sys.h"
#include "door/serial_port.h"
#include "door/session.h"
#include "support/drop_fixture.h"
#include "support/session_harness.h"

namespace door {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using karov_test::door_sys;
using karov_test::lines;

// A PCBOARD.SYS image of the newer layout for a local caller.
std::string pcboard_sys(bool with_caller = true) {
  // Static, so the assignment has to clear what an earlier call stored. Without a caller both
  // names stay empty, which start-up refuses.
  static DoorSession s;
  s = DoorSession{};
  s.screen_display = 1;
  s.sysop_next = ' ';
  if (with_caller) {
    std::strcpy(s.user_full_name, "ORLA VESK");
    std::strcpy(s.user_first_name, "ORLA");
  }
  std::strcpy(s.connect_speed, "Local");
  std::strcpy(s.event_time, "00:00");
  s.minutes_left_at_start = 60;
  uint8_t image[kPcboardImageSize];
  encode_pcboard_image(s, false, image);
  return std::string(reinterpret_cast<char*>(image), sizeof image);
}

// A DOOR32.SYS for ORLA VESK on node 1, with the given comm type.
std::string door32_sys(const std::string& comm) {
  // The first line decides between local and remote: the tests use "0" for a local caller and "2"
  // for a socket.
  return lines(
      {comm, "4", "38400", "STARLANE 2.0", "3", "ORLA VESK", "ORLA", "20", "60", "1", "1"});
}

// What door_init left for the test to look at.
std::string path_after_init;

// Arguments that were not given reach door_init as null pointers, which differs from an empty
// string given as an argument; the failure table tries both for the drop path.
int init_entry(int argc, char** argv) {
  door_init(argc > 1 ? argv[1] : nullptr, argc > 2 ? argv[2] : nullptr,
            argc > 3 ? argv[3] : nullptr);
  // Reached only when door_init returns. A missing drop path ends the program before this, so
  // argv[1] is not null here. The text is copied because door_init changes the argument in place
  // and the test looks at it after the run.
  path_after_init = argv[1];
  return 0;
}

// Each run gets a PC of its own: a door that started stays hooked into its
// machine, as it would until door_exit.
class DoorInit : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  void fresh() {
    // Destroys the old PC before the next one is built, so two are never alive together.
    pc_.reset();
    pc_ = std::make_unique<karov_test::Session>();
    door_reset_all();
    path_after_init.clear();
  }
  // Writes a file, making the folders of a relative DOS path as needed.
  void write(const std::string& dos_path, const std::string& bytes) {
    std::string host = dos_path;
    // The host's file system needs forward slashes: pcb\pcboard.sys becomes pcb/pcboard.sys, and
    // the folder pcb is made first. For a bare file name the parent is the PC's own folder.
    for (char& c : host) c = c == '\\' ? '/' : c;
    std::filesystem::create_directories((pc_->dir().path() / host).parent_path());
    pc_->dir().write(host, bytes);
  }
  int run(const std::vector<std::string>& args) { return pc_->run(init_entry, args); }
  std::string local_text() const { return pc_->local_text(); }
  pc::TestLine& caller() { return pc_->caller(); }

  std::unique_ptr<karov_test::Session> pc_;
};

// Only the last part of the path may decide the format. Several rows therefore use a folder named
// like another drop file: callinfo.bbs\pcboard.sys is still a PCBOARD.SYS. A name that matches no
// known format, such as node1.dat, is read as DOOR.SYS.
TEST_F(DoorInit, ChoosesTheFormatFromTheFilesName) {
  const struct {
    const char* path;
    std::string bytes;
    DropFormat format;
    const char* node;  // null: whatever the file says
  } cases[] = {
      {"pcb\\pcboard.sys", pcboard_sys(), PCBOARD_SYS, nullptr},
      {"callinfo.bbs\\pcboard.sys", pcboard_sys(), PCBOARD_SYS, nullptr},
      {"callinfo.bbs", lines({"ORLA VESK", "5", "TARRAN", "20", "60"}), CALLINFO_BBS, nullptr},
      {"doors\\dorinfo3.def",
       lines({"STARLANE", "KEL", "MARO", "COM0", "0", "0", "ORLA", "VESK", "TARRAN", "1", "20",
              "60"}),
       DORINFO_DEF, "3 "},
      {"door.sys", door_sys("COM0:"), DOOR_SYS, nullptr},
      {"door32.sys", door32_sys("0"), DOOR32_SYS, nullptr},
      {"door32.sys\\door.sys", door_sys("COM0:"), DOOR_SYS, nullptr},
      {"dorinfo_nodes\\door.sys", door_sys("COM0:"), DOOR_SYS, nullptr},
      {"dorinfo2\\door32.sys", door32_sys("0"), DOOR32_SYS, "1"},
      {"node1.dat", door_sys("COM0:"), DOOR_SYS, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    fresh();
    write(c.path, c.bytes);
    ASSERT_EQ(run({c.path}), 0);
    EXPECT_EQ(session.drop_format, c.format);
    // Only a DORINFOn.DEF takes its node from the name.
    if (c.node) {
      // dorinfo3.def yields "3 ", the digit padded with a blank. In dorinfo2\door32.sys the 2
      // belongs to the folder, so the node stays the 1 that the file gives.
      EXPECT_STREQ(session.node_number, c.node);
    }
    // The path is upper-cased where it lies.
    std::string upper = c.path;
    // toupper is defined only for unsigned char values and EOF, hence the cast before the call.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(path_after_init, upper);
    EXPECT_EQ(session.local_mode, 1);
  }
}

TEST_F(DoorInit, StartsTheClockAndTheCallersTime) {
  write("door.sys", door_sys("COM0:"));
  ASSERT_EQ(run({"door.sys"}), 0);
  // The date and time come from the simulated PC's clock, not the host's, so they can be compared
  // exactly.
  EXPECT_STREQ(session.current_date, "12/22/26");
  EXPECT_STREQ(session.session_start_time, "14:00:00");
  EXPECT_EQ(session.minutes_left_at_start, 60);
  // The caller's password stays off the screen.
  EXPECT_THAT(local_text(), Not(HasSubstr("ZEPHYR9")));
}

// The option may stand in either of the two places behind the drop path, in upper or lower case,
// with or without a leading zero in the hexadecimal base. The IRQ gives the other two values: the
// vector is 8 plus the IRQ and the mask is 1 shifted left by it, so IRQ 3 gives 0Bh and 08h, IRQ 4
// gives 0Ch and 10h.
TEST_F(DoorInit, PortOptionNamesTheUartAndForcesRemote) {
  const struct {
    const char* option_a;
    const char* option_b;
    uint16_t base;
    uint8_t vector;
    uint8_t mask;
  } cases[] = {
      {"", "PORT:02E8:3", 0x2E8, 0x0B, 0x08},
      {"port:2f8:3", "", 0x2F8, 0x0B, 0x08},
      {"PORT:3F8:4", "NOTHING", 0x3F8, 0x0C, 0x10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option_a + std::string("|") + c.option_b);
    fresh();
    write("door.sys", door_sys("COM0:"));  // the drop file says "Local"
    ASSERT_EQ(run({"door.sys", c.option_a, c.option_b}), 0);
    EXPECT_EQ(session.port_option_given, 1);
    EXPECT_EQ(session.local_mode, 0);
    EXPECT_EQ(com.base_address, c.base);
    EXPECT_EQ(com.irq_vector, c.vector);
    EXPECT_EQ(com.irq_mask, c.mask);
  }
}

// The port digit is taken from behind "COM". Here the string's closing zero stands there, and 0
// minus '0' (48) gives -48. As that is not port 0, the caller counts as remote. door_init still
// returns normally and leaves the end of the session to the flags.
TEST_F(DoorInit, APortLineTooShortForItsDigitIsARemoteCallerOnNoPort) {
  write("door.sys", door_sys("COM"));
  ASSERT_EQ(run({"door.sys"}), 0);
  EXPECT_EQ(session.com_port, -48);
  EXPECT_EQ(session.local_mode, 0);
  // No UART answers: the session is over before the first screen.
  EXPECT_EQ(session.carrier_lost, 1);
  EXPECT_EQ(session.terminate_requested, 1);
  EXPECT_EQ(caller().output(), "");
}

// The options fail in turn for a missing IRQ, a field too many, an IRQ of 9, a digit that is not
// hexadecimal, an empty base and an empty IRQ. Each must stop the program with code 1 instead of
// falling back to the drop file's port.
TEST_F(DoorInit, MalformedPortOptionEndsTheStartUp) {
  for (const char* option :
       {"PORT:03F8", "PORT:3F8:4:1", "PORT:03F8:9", "PORT:3G8:4", "PORT::4", "PORT:3F8:"}) {
    SCOPED_TRACE(option);
    fresh();
    write("door.sys", door_sys("COM0:"));
    EXPECT_EQ(run({"door.sys", "", option}), 1);
    EXPECT_THAT(local_text(), HasSubstr("Error in \"PORT\" usage: PORT:03F8:4"));
    EXPECT_THAT(pc_->printed(),
                HasSubstr("the PORT option \"" + std::string(option) + "\" is malformed"));
    EXPECT_EQ(session.port_option_given, 0);
  }
}

TEST_F(DoorInit, GenericSysAsksTheCallersName) {
  write("generic.sys", lines({"KEL MARO", "COM1", "60"}));
  // The answer has to be arranged before run(), which comes back only after door_init has asked
  // for the name and read it.
  caller().type_when_output_contains("(MAX 25) -> ", "john smith\r");
  ASSERT_EQ(run({"generic.sys"}), 0);
  EXPECT_EQ(session.drop_format, GENERIC_SYS);
  EXPECT_EQ(session.local_mode, 0);
  // The typed name is stored in upper case, and its first word becomes the first name. The name on
  // the file's first line is not taken for the caller's.
  EXPECT_STREQ(session.user_full_name, "JOHN SMITH");
  EXPECT_STREQ(session.user_first_name, "JOHN");
  EXPECT_THAT(caller().output(), HasSubstr("Please enter first and last name (MAX 25) -> "));
}

// The local screen gets the toolkit's words; the sysop's log (PRN) says the
// same in full, with the file, even when nobody watches the screen.
TEST_F(DoorInit, StartUpFailuresSayWhyAndExitWithOne) {
  // A null `file` means that nothing is written before the run. Where a logged text ends in CR LF,
  // the match also proves that nothing follows the reason on that line.
  const struct {
    const char* name;
    const char* file;
    std::string bytes;
    std::vector<std::string> args;
    const char* message;
    const char* logged;
  } cases[] = {
      {"missing drop file",
       nullptr,
       "",
       {"door.sys"},
       "ERROR: Unable to open: DOOR.SYS",
       "cannot open the drop file DOOR.SYS: no such file\r\n"},
      {"missing folder",
       nullptr,
       "",
       {"node9\\door.sys"},
       "ERROR: Unable to open: NODE9",
       "cannot open the drop file NODE9\\DOOR.SYS: no such folder\r\n"},
      {"empty drop file",
       "door.sys",
       "",
       {"door.sys"},
       "Error reading: DOOR.SYS",
       "cannot read the drop file DOOR.SYS: it is empty\r\n"},
      {"PCBOARD.SYS without a caller",
       "pcboard.sys",
       pcboard_sys(false),
       {"pcboard.sys"},
       "Error reading: PCBOARD.SYS",
       "cannot read the drop file PCBOARD.SYS: it names no caller"},
      {"no drop path",
       nullptr,
       "",
       {},
       "ERROR: Unable to open:",
       "no drop file was named on the command line"},
      {"empty drop path",
       nullptr,
       "",
       {""},
       "ERROR: Unable to open:",
       "no drop file was named on the command line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    if (c.file) write(c.file, c.bytes);
    EXPECT_EQ(run(c.args), 1);
    EXPECT_THAT(local_text(), HasSubstr(c.message));
    EXPECT_THAT(pc_->printed(), HasSubstr(c.logged));
    // The caller must see nothing of a failed start-up, and the session must not keep a handle to
    // the drop file, even where the file was opened and then refused.
    EXPECT_EQ(caller().output(), "");
    EXPECT_EQ(session.drop_handle, 0);
  }
}

TEST_F(DoorInit, Door32SocketCallerIsRemoteOnCom1WithoutTheUsersFile) {
  write("door32.sys", door32_sys("2"));
  session.use_users_file = 1;  // a USERS path is given but means nothing here
  // No USERS file exists here, and the same flag and argument make a DOOR.SYS start-up fail with
  // code 1. A result of 0 thus shows that the argument was passed over.
  ASSERT_EQ(run({"door32.sys", "users"}), 0);
  EXPECT_EQ(session.drop_format, DOOR32_SYS);
  EXPECT_EQ(session.local_mode, 0);
  // The second line of the file says 4, so the port is not taken from there.
  EXPECT_EQ(session.com_port, 1);
  EXPECT_EQ(com.base_address, 0x3F8);
  EXPECT_STREQ(session.connect_speed, "38400");
  EXPECT_EQ(session.users_handle, 0);
  // After a good start the drop file stays open; door_exit is what closes it.
  EXPECT_NE(session.drop_handle, 0);
}

TEST_F(DoorInit, MissingUsersFileEndsTheStartUp) {
  write("door.sys", door_sys("COM0:"));
  session.use_users_file = 1;
  EXPECT_EQ(run({"door.sys", "users"}), 1);
  // The USERS path is logged as it was typed, while the drop file's path appears in upper case.
  EXPECT_THAT(pc_->printed(), HasSubstr("cannot open the USERS file users: no such file"));
}

// A PC without a display has nobody to play a local session: the caller on
// the line gets it, on the port the drop file names or else on COM1. With a
// display the session stays local as the drop file says.
TEST_F(DoorInit, ALocalSessionOnAPcWithoutADisplayIsServedOnTheLine) {
  // COM0 names no port, so the first two rows fall back to COM1 at 3F8h. The CALLINFO.BBS has COM2
  // on its 30th line and gets 2F8h. The last row repeats the first with a display and must stay
  // local; its base of 0 is not compared.
  const struct {
    const char* path;
    std::string bytes;
    bool display;
    uint16_t local_mode;
    uint16_t base;
  } cases[] = {
      {"door.sys", door_sys("COM0:"), false, 0, 0x3F8},
      {"dorinfo1.def",
       lines({"STARLANE", "KEL", "MARO", "COM0", "0", "0", "ORLA", "VESK", "TARRAN", "1", "20",
              "60"}),
       false, 0, 0x3F8},
      {"callinfo.bbs",
       lines({"ORLA VESK", "5", "TARRAN", "20", "60", "COLOR", "", "1", "1", "",
              "",          "",  "",       "",   "",   "",      "", "",  "",  "",
              "",          "",  "",       "",   "",   "",      "", "",  "",  "COM2"}),
       false, 0, 0x2F8},
      {"door.sys", door_sys("COM0:"), true, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.display ? " with a display" : " headless"));
    fresh();
    // The display has to be set before run(), because door_init decides during start-up who is
    // served.
    pc_->pc().video().set_display_attached(c.display);
    write(c.path, c.bytes);
    ASSERT_EQ(run({c.path}), 0);
    EXPECT_EQ(session.local_mode, c.local_mode);
    if (c.local_mode == 0) {
      EXPECT_EQ(com.base_address, c.base);
      EXPECT_EQ(session.carrier_lost, 0) << "the caller's line was not opened";
      // The expected text stops at "COM", so that it fits both COM1 and COM2.
      EXPECT_THAT(pc_->printed(), HasSubstr("this PC has no display: the caller is served on COM"));
    } else {
      EXPECT_EQ(pc_->printed(), "");
    }
  }
}

// A missing carrier is not a start-up failure: door_init returns and the program ends with 0, but
// carrier_lost is already set. The log names the port by its base address, 3F8h for COM1.
TEST_F(DoorInit, ALineWithoutACarrierIsLogged) {
  write("door.sys", door_sys("COM1:"));
  caller().set_dcd(false);
  ASSERT_EQ(run({"door.sys"}), 0);
  EXPECT_EQ(session.carrier_lost, 1);
  EXPECT_THAT(pc_->printed(), HasSubstr("no carrier on the port at 3F8h as the door starts"));
}

}  // namespace
}  // namespace door
