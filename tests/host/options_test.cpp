/*
 * Tests the host's command line from raw arguments to the decisions drawn from them. Parsing fills
 * an Options value or an error text, and tables of good and bad command lines pin down both.
 * Further tests take Options built by hand and ask whether the caller is on stdio and whether the
 * sysop's console may use the terminal. The rest check that the usage text agrees with the parser
 * and how the door's PORT argument is read.
 */
#include "host/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace host {
namespace {

// Puts a program name in front, as the system would, so the tables list just the arguments. The
// argv pointers refer to the strings in args, which must stay unchanged until the parser returns.
Options parse(std::vector<std::string> args, std::string* error) {
  args.insert(args.begin(), "karov");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return parse_options(static_cast<int>(argv.size()), argv.data(), error);
}

struct GoodCase {
  const char* name;
  std::vector<std::string> args;
  // Each case checks the fields it is about; the loop checks for the empty error.
  std::function<void(const Options&)> check;
};

// An option given more than once takes the last value: four spellings of --time-scale are accepted
// in a row and 4E-1 leaves 0.4. The exception is --drive, which adds an entry for each letter.
TEST(ParseOptions, AcceptsWellFormedCommandLines) {
  const GoodCase cases[] = {
      {"defaults",
       {"DOOR.SYS"},
       [](const Options& o) {
         EXPECT_EQ(o.host_program, "karov");
         EXPECT_EQ(o.line, "stdio");
         // Kept apart from the value of line, because a typed --line=stdio beats a DOOR32.SYS
         // handle while the same default does not.
         EXPECT_FALSE(o.line_given);
         EXPECT_FALSE(o.local);
         EXPECT_EQ(o.charset, Charset::kCp437);
         EXPECT_EQ(o.telnet, TelnetMode::kDefault);
         EXPECT_EQ(o.console, ConsoleMode::kAuto);
         EXPECT_EQ(o.uart, UartChip::k16550A);
         EXPECT_FALSE(o.speed.has_value());
         EXPECT_FALSE(o.clock.has_value());
         EXPECT_EQ(o.time_scale, 1.0);
         // Without --dir a relative drop file stays as typed, since the working folder does not
         // change.
         EXPECT_EQ(o.program_args, std::vector<std::string>{"DOOR.SYS"});
       }},
      {"every option with a value",
       {"--line=tcp:bbs.example:23", "--telnet", "--console=none", "--dir=/srv/karov",
        "--speed=2400", "--uart=8250", "--drive=c:/srv/c", "--drive=D:/tmp/d", "--log=host.log",
        "--clock=2024-02-29T23:59:59", "--time-scale=0.5", "C:\\PCB\\PCBOARD.SYS", "PORT:02E8:3"},
       [](const Options& o) {
         EXPECT_EQ(o.line, "tcp:bbs.example:23");
         EXPECT_EQ(o.telnet, TelnetMode::kOn);
         EXPECT_EQ(o.console, ConsoleMode::kNone);
         EXPECT_EQ(o.dir, "/srv/karov");
         EXPECT_EQ(o.speed, 2400u);
         EXPECT_EQ(o.uart, UartChip::k8250);
         // Must abort on a wrong count, as the next lines index the entries.
         ASSERT_EQ(o.drives.size(), 2u);
         // Given as a small c; drive letters are stored in capitals, which is also how C and c are
         // caught as the same drive.
         EXPECT_EQ(o.drives[0].letter, 'C');
         EXPECT_EQ(o.drives[0].path, "/srv/c");
         EXPECT_EQ(o.drives[1].letter, 'D');
         EXPECT_EQ(o.log_file, "host.log");
         ASSERT_TRUE(o.clock.has_value());
         // 29 February is accepted because 2024 is a leap year; the table of mistakes has the same
         // day in 2023.
         EXPECT_EQ(o.clock->year, 2024);
         EXPECT_EQ(o.clock->month, 2);
         EXPECT_EQ(o.clock->day, 29);
         EXPECT_EQ(o.clock->hour, 23);
         EXPECT_EQ(o.clock->second, 59);
         EXPECT_EQ(o.time_scale, 0.5);
         EXPECT_EQ(o.program_args,
                   (std::vector<std::string>{"C:\\PCB\\PCBOARD.SYS", "PORT:02E8:3"}));
       }},
      {"a time scale in any plain decimal spelling",
       {"--time-scale=2.5", "--time-scale=.25", "--time-scale=20.", "--time-scale=4E-1",
        "DOOR.SYS"},
       [](const Options& o) { EXPECT_EQ(o.time_scale, 0.4); }},
      {"a relative drop file stays where the host started, whatever --dir says",
       {"--dir=/srv/karov", "node1/DOOR32.SYS", "PORT:02E8:3"},
       [](const Options& o) {
         // The path is made absolute against the folder the host started in, so that it still
         // points to the same file once --dir applies. The PORT argument after it is no path and
         // passes unchanged.
         EXPECT_EQ(
             o.program_args,
             (std::vector<std::string>{
                 (std::filesystem::current_path() / "node1/DOOR32.SYS").string(), "PORT:02E8:3"}));
       }},
      {"an absolute or DOS drop-file path is left as it is",
       {"--dir=/srv/karov", "\\PCB\\PCBOARD.SYS"},
       [](const Options& o) {
         // A leading backslash marks a DOS path, which must reach the program untouched instead of
         // being joined to a host folder.
         EXPECT_EQ(o.program_args, std::vector<std::string>{"\\PCB\\PCBOARD.SYS"});
       }},
      {"the last telnet choice wins",
       {"--telnet", "--no-telnet", "DOOR.SYS"},
       [](const Options& o) { EXPECT_EQ(o.telnet, TelnetMode::kOff); }},
      {"16550A in either case",
       {"--uart=16550A", "--console=tty", "DOOR.SYS"},
       [](const Options& o) {
         EXPECT_EQ(o.uart, UartChip::k16550A);
         EXPECT_EQ(o.console, ConsoleMode::kTty);
       }},
      {"options may follow the drop file; single dashes belong to the program",
       {"DOOR.SYS", "-x", "--uart=16450", "USERS"},
       [](const Options& o) {
         // Parsing does not stop at the drop file: --uart is taken by the host from between two
         // program arguments, and those keep their order.
         EXPECT_EQ(o.uart, UartChip::k16450);
         EXPECT_EQ(o.program_args, (std::vector<std::string>{"DOOR.SYS", "-x", "USERS"}));
       }},
      {"everything after -- belongs to the program",
       {"--", "--telnet", "--", "--bogus"},
       [](const Options& o) {
         // The first -- ends the host's options and is dropped. A second one is an ordinary
         // argument and is passed on.
         EXPECT_EQ(o.telnet, TelnetMode::kDefault);
         EXPECT_EQ(o.program_args, (std::vector<std::string>{"--telnet", "--", "--bogus"}));
       }},
      {"local play needs no drop file",
       {"--local", "--name=Jan Tiller-Oy", "--charset=UTF8"},
       [](const Options& o) {
         EXPECT_TRUE(o.local);
         // The name is kept in the case it was typed in; capitals are applied later, when the drop
         // file is made.
         EXPECT_EQ(o.name, "Jan Tiller-Oy");
         EXPECT_EQ(o.charset, Charset::kUtf8);
         EXPECT_TRUE(o.program_args.empty());
       }},
      {"a name of 25 characters",
       {"--local", "--name=Abcdefghijkl Mnopqrstuvwx"},
       [](const Options& o) { EXPECT_EQ(o.name, "Abcdefghijkl Mnopqrstuvwx"); }},
      {"--line is marked as given",
       {"--line=tty:/dev/ttyS1", "--charset=cp437", "DOOR32.SYS"},
       [](const Options& o) {
         EXPECT_TRUE(o.line_given);
         EXPECT_EQ(o.line, "tty:/dev/ttyS1");
         EXPECT_EQ(o.charset, Charset::kCp437);
       }},
      {"--record keeps an absolute path",
       {"--record=/srv/rec/call.ans", "DOOR32.SYS"},
       [](const Options& o) { EXPECT_EQ(o.record, "/srv/rec/call.ans"); }},
      {"--record of a relative path is taken from the starting folder",
       {"--record=call.ans", "--dir=/srv/karov", "DOOR.SYS"},
       [](const Options& o) {
         // Relative to the starting folder although --dir is given too, the same rule as for the
         // drop file.
         EXPECT_EQ(o.record, (std::filesystem::current_path() / "call.ans").string());
       }},
      {"help needs no drop file", {"--help"}, [](const Options& o) { EXPECT_TRUE(o.help); }},
      {"version needs no drop file",
       {"--version"},
       [](const Options& o) { EXPECT_TRUE(o.version); }},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with old text to show that a successful parse clears the error, so callers can test
    // it for being empty.
    std::string error = "stale";
    Options o = parse(c.args, &error);
    EXPECT_EQ(error, "");
    c.check(o);
  }
}

struct BadCase {
  std::vector<std::string> args;
  // A part of the message, usually the option's name, so the wording around it may change without
  // breaking the test.
  const char* error_mentions;
};

// Values must follow an equals sign in the same argument, so "--line DOOR.SYS" is an error and
// does not take the drop file as its value. The clock refuses 1979 and 2100 and checks days
// against the month. Number spellings that common library conversions would accept, such as inf,
// 0x10, +2 or a leading space, are refused for the time scale.
TEST(ParseOptions, RejectsMistakesWithAMessageNamingThem) {
  const BadCase cases[] = {
      {{"--bogus", "DOOR.SYS"}, "--bogus"},
      {{"--bogus=1", "DOOR.SYS"}, "--bogus"},
      {{"--telnet=yes", "DOOR.SYS"}, "takes no value"},
      {{"--line", "DOOR.SYS"}, "--line"},
      {{"--line=", "DOOR.SYS"}, "--line"},
      {{"--dir=", "DOOR.SYS"}, "--dir"},
      {{"--log=", "DOOR.SYS"}, "--log"},
      {{"--speed=0", "DOOR.SYS"}, "--speed"},
      {{"--speed=-5", "DOOR.SYS"}, "--speed"},
      {{"--speed=24k", "DOOR.SYS"}, "--speed"},
      {{"--speed=99999999999", "DOOR.SYS"}, "--speed"},
      {{"--uart=16550", "DOOR.SYS"}, "--uart"},
      {{"--console=xterm", "DOOR.SYS"}, "--console"},
      {{"--drive=C", "DOOR.SYS"}, "--drive"},
      {{"--drive=C:", "DOOR.SYS"}, "--drive"},
      {{"--drive=1:/x", "DOOR.SYS"}, "--drive"},
      {{"--drive=C:/a", "--drive=c:/b", "DOOR.SYS"}, "twice"},
      {{"--clock=2023-02-29T00:00:00", "DOOR.SYS"}, "--clock"},
      {{"--clock=2024-04-31T00:00:00", "DOOR.SYS"}, "--clock"},
      {{"--clock=1979-12-31T23:59:59", "DOOR.SYS"}, "--clock"},
      {{"--clock=2100-01-01T00:00:00", "DOOR.SYS"}, "--clock"},
      {{"--clock=2024-01-01 12:00:00", "DOOR.SYS"}, "--clock"},
      {{"--clock=2024-01-01T24:00:00", "DOOR.SYS"}, "--clock"},
      {{"--clock=2024-1-01T12:00:00", "DOOR.SYS"}, "--clock"},
      {{"--time-scale=0", "DOOR.SYS"}, "--time-scale"},
      {{"--time-scale=-2", "DOOR.SYS"}, "--time-scale"},
      {{"--time-scale=fast", "DOOR.SYS"}, "--time-scale"},
      {{"--time-scale=inf", "DOOR.SYS"}, "--time-scale"},
      {{"--time-scale=2x", "DOOR.SYS"}, "--time-scale"},
      {{"--time-scale= 2", "DOOR.SYS"}, "--time-scale"},
      {{"--time-scale=+2", "DOOR.SYS"}, "--time-scale"},
      {{"--time-scale=0x10", "DOOR.SYS"}, "--time-scale"},
      {{"--time-scale=.", "DOOR.SYS"}, "--time-scale"},
      {{"--time-scale=1e", "DOOR.SYS"}, "--time-scale"},
      {{"--time-scale=2.5.1", "DOOR.SYS"}, "--time-scale"},
      {{"--time-scale=1e999", "DOOR.SYS"}, "--time-scale"},
      {{"--time-scale=", "DOOR.SYS"}, "--time-scale"},
      {{}, "drop file"},
      {{"--telnet"}, "drop file"},
      {{"--charset=latin1", "DOOR.SYS"}, "--charset"},
      {{"--local", "DOOR.SYS"}, "give no DROPFILE"},
      {{"--name=Jan Tiller", "DOOR.SYS"}, "--local"},
      {{"--local", "--name="}, "--name"},
      {{"--local", "--name=   "}, "--name"},
      {{"--local", "--name=Abcdefghijklm Nopqrstuvwxy"}, "--name"},  // 26
      {{"--local", "--name=Jan\tTiller"}, "--name"},
      {{"--record=", "DOOR.SYS"}, "--record"},
      {{"--record", "DOOR.SYS"}, "--record"},
      {{"--local", "--record=call.ans"}, "--local"},
      {{"--local", "--console=none"}, "--console=none"},
      {{"--local", "--name=J\xc3\xa1n Tiller"}, "--name"},
  };
  for (const BadCase& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    std::string error;
    // The returned Options are ignored: after an error only the message is checked.
    parse(c.args, &error);
    EXPECT_NE(error.find(c.error_mentions), std::string::npos) << error;
  }
}

// An explicit choice stands whatever the line or the terminal. Auto gives the tty console only if
// standard output is a terminal and the caller is not on stdio, where the screen and the caller's
// stream would mix.
TEST(EffectiveConsole, TtyOnlyWhenStdoutIsATerminalAndTheCallerIsElsewhere) {
  struct Case {
    ConsoleMode asked;
    const char* line;
    bool stdout_is_tty;
    ConsoleMode expected;
  };
  const Case cases[] = {
      {ConsoleMode::kAuto, "tcp:h:23", true, ConsoleMode::kTty},
      {ConsoleMode::kAuto, "stdio", true, ConsoleMode::kNone},
      {ConsoleMode::kAuto, "fd:3", false, ConsoleMode::kNone},
      {ConsoleMode::kTty, "stdio", false, ConsoleMode::kTty},
      {ConsoleMode::kNone, "listen:2323", true, ConsoleMode::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Without a drop file there is no DOOR32.SYS to move the caller elsewhere, so the line alone
    // decides.
    Options o;
    o.console = c.asked;
    o.line = c.line;
    EXPECT_EQ(effective_console(o, c.stdout_is_tty), c.expected);
  }
}

// Both functions are checked on the same Options because they must agree: on a terminal, Auto
// gives no console exactly when the caller is on stdio.
TEST(CallerOnStdio, OnlyTheDefaultLineWithoutADoor32HandOver) {
  struct Case {
    const char* name;
    bool local;
    const char* line;
    bool line_given;
    // Only the file name matters, in either case and behind any folder; an empty string here means
    // that no drop file is given.
    const char* drop_file;
    bool on_stdio;
    ConsoleMode console_on_a_terminal;
  };
  // The second and third cases differ in line_given: the default stdio yields to the handle in
  // DOOR32.SYS, while a typed --line=stdio keeps the caller on stdio.
  const Case cases[] = {
      {"a board's stdio door", false, "stdio", false, "DOOR.SYS", true, ConsoleMode::kNone},
      {"DOOR32.SYS names the handle", false, "stdio", false, "/bbs/node1/door32.sys", false,
       ConsoleMode::kTty},
      {"--line=stdio wins over DOOR32.SYS", false, "stdio", true, "DOOR32.SYS", true,
       ConsoleMode::kNone},
      {"a socket line", false, "fd:3", true, "DOOR.SYS", false, ConsoleMode::kTty},
      {"local play", true, "stdio", false, "", false, ConsoleMode::kTty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.local = c.local;
    o.line = c.line;
    o.line_given = c.line_given;
    // Left empty for local play, which takes no drop file, so code that looks at the first
    // argument must cope with an empty list.
    if (*c.drop_file) o.program_args = {c.drop_file};
    EXPECT_EQ(caller_on_stdio(o), c.on_stdio);
    EXPECT_EQ(effective_console(o, true), c.console_on_a_terminal);
  }
  Options local;
  local.local = true;
  // Local play needs the screen to be playable, so the console is tty even when standard output is
  // reported as no terminal.
  EXPECT_EQ(effective_console(local, false), ConsoleMode::kTty) << "local play is at a terminal";
}

TEST(UsageText, ListsEveryOptionOnItsOwnLineAndTheProgramsArguments) {
  const std::string usage = usage_text();
  for (const char* name :
       {"line", "telnet", "no-telnet", "console", "dir", "speed", "uart", "drive", "log", "clock",
        "time-scale", "help", "version", "charset", "local", "name", "record"}) {
    SCOPED_TRACE(name);
    // The line break and indent are part of the search, so an option mentioned inside another's
    // description does not count as listed.
    EXPECT_NE(usage.find(std::string("\n  --") + name), std::string::npos);
    // The option the text names is one the parser knows.
    std::string error;
    // Given bare and with a drop file, which is wrong for several of them, such as --line without
    // a value. Other errors are therefore allowed, and only "unknown" is ruled out.
    std::string arg = std::string("--") + name;
    parse({arg, "DOOR.SYS"}, &error);
    EXPECT_EQ(error.find("unknown"), std::string::npos) << error;
  }
  // The game reads no board USERS file, so its usage names none.
  EXPECT_NE(usage.find("DROPFILE [PORT:hhhh:i]\n"), std::string::npos);
  // Searches the whole text, so the word may not appear in an option's description either.
  EXPECT_EQ(usage.find("USERS"), std::string::npos);
}

// The list here is the program's own arguments without a program name, so the first entry is the
// drop file and the search starts at the second. The base address is hexadecimal in either case,
// and the number after it is accepted here from 0 to 7 but refused at 9 and -1.
TEST(FindPortOption, ReadsTheOptionAsTheDoorDoes) {
  struct Case {
    std::vector<std::string> args;
    std::optional<PortOption> expected;
  };
  // The cut to 15 characters decides one case: "PORT:03F8:4xxxxxxxx:9" loses its last colon and
  // reads as 4, whereas the short "PORT:3F8:4:1" keeps its extra part and is refused.
  const Case cases[] = {
      {{"DOOR.SYS", "PORT:02E8:3"}, PortOption{0x2E8, 3}},
      {{"DOOR.SYS", "port:3f8:4"}, PortOption{0x3F8, 4}},
      {{"DOOR.SYS", "PORT:2F8:0"}, PortOption{0x2F8, 0}},
      {{"DOOR.SYS", "C:\\PCB\\USERS", "PORT:3E8:7"}, PortOption{0x3E8, 7}},
      // Only the first 15 characters are looked at: "PORT:03F8:4xxxx".
      {{"DOOR.SYS", "PORT:03F8:4xxxxxxxx:9"}, PortOption{0x3F8, 4}},
      {{"DOOR.SYS"}, std::nullopt},
      {{"PORT:3F8:4"}, std::nullopt},  // the drop file's path is not an option
      {{"DOOR.SYS", "C:\\PCB\\USERS"}, std::nullopt},
      {{"DOOR.SYS", "PORT:03F8"}, std::nullopt},
      {{"DOOR.SYS", "PORT:3F8:4:1"}, std::nullopt},
      {{"DOOR.SYS", "PORT:03F8:9"}, std::nullopt},
      {{"DOOR.SYS", "PORT:03F8:-1"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(find_port_option(c.args), c.expected);
  }
}

}  // namespace
}  // namespace host
