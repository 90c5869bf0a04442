/*
 * Turns a command line into one of five commands on the player file and the ranking bulletins, and
 * words the outcome for the sysop. run_players splits the arguments, checks the command and its
 * operand count and settles the game folder before a command reaches the files. Each command does
 * its file work inside Run::on_pc and writes its report once that has returned. Names and points
 * stay in code page 437 until they are printed, so widths are counted on the stored bytes.
 */
#include "players/players_cli.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "game/bulletin.h"
#include "game/players.h"
#include "host/game_folder.h"
#include "pc/console/cp437.h"
#include "players/cadet_files.h"
#include "players/players_machine.h"

#ifndef KAROV_VERSION
// Stands in when the build defines no version, so that --version still prints a line.
#define KAROV_VERSION "unknown"
#endif

namespace players {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: karov-players [--dir=PATH] list\n"
    "       karov-players [--dir=PATH] ranking\n"
    "       karov-players [--dir=PATH] remove NAME\n"
    "       karov-players [--dir=PATH] reset\n"
    "       karov-players [--dir=PATH] rebuild\n"
    "       karov-players --help | --version\n"
    "\n"
    "  list     the cadets of the player file: record, name, points, last test\n"
    "  ranking  the ranking as index.hs and KAROV.HS hold it; exit 1 where they\n"
    "           disagree with each other or with the player file\n"
    "  remove   take the cadet named NAME (exactly; case counts) out of the\n"
    "           player file and the ranking\n"
    "  reset    set every cadet's points back to 0000 and empty the ranking\n"
    "  rebuild  write index.hs and KAROV.HS anew from the player file\n"
    "\n"
    "  --dir=PATH  the game folder (by default the one karov --local and\n"
    "              karov-board use: $XDG_DATA_HOME/karov, else ~/.local/share/karov)\n";

constexpr const char* kRebuildHint =
    "karov-players rebuild writes both bulletins anew from KARVUSER.FIL";

// The command line once its options are taken out.
struct Words {
  // Unset means the default folder is looked up; split_words turns an empty value into an error.
  std::optional<std::string> dir;
  std::vector<std::string> operands;  // the command and its arguments
  bool help = false;
  bool version = false;
  // The first fault met; later ones do not replace it. Empty when the line could be split.
  std::string error;
};

// Options may stand before or after the command until a "--" ends them, and the last --dir wins.
// For example, --dir=/g remove -- -X gives the folder /g and the operands remove and -X.
Words split_words(const std::vector<std::string>& args) {
  Words words;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty argument count as operands.
    if (options_done || a.size() < 2 || a[0] != '-') {
      words.operands.push_back(a);
    } else if (a == "--") {
      options_done = true;
    } else if (a == "--help" || a == "-h") {
      words.help = true;
    } else if (a == "--version") {
      words.version = true;
    } else if (a.starts_with("--dir=")) {
      words.dir = a.substr(6);
    } else if (a == "--dir" && i + 1 < args.size()) {
      // The step past the folder keeps the loop from reading it again as an operand, or as an
      // option when it starts with a dash.
      words.dir = args[++i];
    } else if (words.error.empty()) {
      // A "--dir" gets here only as the last argument, with nothing left to be its folder.
      words.error = a == "--dir" ? "--dir needs a folder" : "unknown option " + a;
    }
  }
  // Catches --dir= and --dir "" alike, unless an earlier fault is already noted.
  if (words.error.empty() && words.dir && words.dir->empty()) words.error = "--dir needs a folder";
  return words;
}

// Returns the exit code so that run_players can end with it directly; game_folder uses only the
// printing.
int usage_error(std::ostream& err, const std::string& message) {
  err << kToolName << ": " << message << "\n\n" << kUsage;
  return kExitUsage;
}

std::string utf8(const std::string& cp437) {
  return pc::cp437_to_utf8(cp437);
}

// A name as typed, in the code page the player file keeps names in; bytes
// that are not UTF-8 of characters the code page has are taken as they are.
// Cut to the 25 characters of the name field, as the door cuts a caller's.
std::string stored_name(const std::string& typed) {
  std::string out;
  for (size_t at = 0; at < typed.size();) {
    const std::optional<char32_t> cp = pc::next_utf8_code_point(typed, &at);
    const std::optional<uint8_t> b = cp ? pc::unicode_to_cp437(*cp) : std::nullopt;
    if (!b) {
      // One character that cannot be converted discards what was converted so far, so a name is
      // either wholly converted or wholly as typed, not a mix of both.
      out = typed;
      break;
    }
    out += static_cast<char>(*b);
  }
  // The cut comes after the conversion because the field counts stored bytes: a name of 25 letters
  // with one é is 26 bytes as typed but 25 here, and keeps its last letter.
  return out.substr(0, game::kPlayerNameLen);
}

// `text` (code page 437, one glyph a byte) padded with blanks to `width`.
std::string padded(const std::string& text, size_t width, bool right) {
  // The width is measured before the conversion, since an é is one byte here and two in UTF-8 and
  // would shift the column. The comparison keeps the unsigned difference from wrapping: a text of
  // 6 in a width of 4 gets no blanks and is not cut.
  const std::string blanks(width > text.size() ? width - text.size() : 0, ' ');
  return right ? blanks + utf8(text) : utf8(text) + blanks;
}

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Warns of the records past the point where the player file stops fitting
// them, which no command touches and no node reads.
void warn_misfit(const game::PlayerFileShape& shape, std::ostream& err) {
  if (shape.fits() || shape.size == 0) return;
  // in_place counts the records that fit, so the next one is the first that does not. Records
  // count from 1 and bytes from 0: with 3 in place, record 4 starts at 3 times the record size.
  const long record = shape.in_place + 1;
  err << kToolName << ": " << game::kPlayerFile << " does not fit its records from record "
      << record << " (byte " << (record - 1) * static_cast<long>(game::kPlayerRecordBytes)
      << ") on: "
      << (shape.damaged ? "what follows is left as it is until the file is mended"
                        : "the last record was cut short, and the next new cadet completes it")
      << "\n";
}

// Where one command runs: the game folder, and the streams.
struct Run {
  std::string folder;
  std::ostream& out;
  std::ostream& err;

  // Runs `work` on the stand-in in the game folder; false when the folder
  // cannot be used.
  bool on_pc(const std::function<void()>& work) const {
    // Holds only the reason the folder could not be entered. What goes wrong inside the work comes
    // back through the variables the caller's lambda captured.
    std::string error;
    std::ostream& log = err;
    // Lines the game prints for the sysop go to the error stream, which keeps them out of the
    // report on the other one.
    auto sysop_line = [&log](const std::string& line) { log << kToolName << ": " << line << "\n"; };
    if (run_in_game_folder(folder, work, sysop_line, &error)) return true;
    err << kToolName << ": " << error << "\n";
    return false;
  }
  int failed(const std::string& why) const {
    err << kToolName << ": " << why << "\n";
    return kExitFailed;
  }
};

// A folder that cannot be used ends with kExitUsage and a player file that cannot be read with
// kExitFailed; the other commands draw the same line.
int run_list(const Run& run) {
  std::string error;
  Roll roll;
  if (!run.on_pc([&] { roll = read_roll(&error); })) return kExitUsage;
  if (!error.empty()) return run.failed(error);
  const fs::path file = fs::path(run.folder) / game::kPlayerFile;
  // A missing player file is the normal state before the first visit, so it counts as success.
  if (!roll.present) {
    run.out << "no cadet has played yet: there is no " << file.string() << "\n";
    return kExitDone;
  }
  // A damaged file without readable cadets goes on to the table instead, so that the warning and
  // the failing exit code below are reached.
  if (roll.cadets.empty() && !roll.shape.damaged) {
    run.out << "no cadet has a record in " << file.string();
    if (roll.removed)
      run.out << " (" << plural(roll.removed, "removed record", "removed records") << ")";
    run.out << "\n";
    return kExitDone;
  }
  // The lengths of the headings NAME and POINTS, so that a column is not narrower than its
  // heading.
  size_t name_width = 4, points_width = 6;
  for (const Cadet& c : roll.cadets) {
    name_width = std::max(name_width, c.name.size());
    points_width = std::max(points_width, c.points.size());
  }
  run.out << "RECORD  " << padded("NAME", name_width, false) << "  "
          << padded("POINTS", points_width, true) << "  LAST TEST\n";
  for (const Cadet& c : roll.cadets) {
    // The 6 is the length of the heading RECORD.
    run.out << padded(std::to_string(c.record), 6, true) << "  "
            << padded(c.name, name_width, false) << "  " << padded(c.points, points_width, true)
            << "  " << utf8(c.test_date) << "\n";
  }
  run.out << plural(roll.cadets.size(), "cadet", "cadets");
  if (roll.removed)
    run.out << " (and " << plural(roll.removed, "removed record", "removed records") << ")";
  run.out << " in " << file.string() << "\n";
  warn_misfit(roll.shape, run.err);
  // A last record that was merely cut short brings the warning but not the failing exit code.
  return roll.shape.damaged ? kExitFailed : kExitDone;
}

void print_ranked(const std::vector<RankedLine>& lines, std::ostream& out) {
  int place = 0;
  for (const RankedLine& l : lines) {
    // The place is the line's position, so a line without the ranking layout takes up a place too.
    ++place;
    out << padded(std::to_string(place), 4, true) << "  ";
    if (l.formed) {
      out << padded(l.score, game::kScoreDigits, true) << "  " << utf8(l.name) << "\n";
    } else {
      out << utf8(l.text) << "   (not a ranking line)\n";
    }
  }
}

int run_ranking(const Run& run) {
  std::string error;
  Standing s;
  if (!run.on_pc([&] { s = read_standing(&error); })) return kExitUsage;
  if (!error.empty()) return run.failed(error);
  // Cleared by each disagreement below without ending the report, so the sysop sees them all in
  // one run. It decides the hint and the exit code at the end; an index.hs that ranks nobody
  // leaves it set.
  bool sound = true;
  if (!s.ranking) {
    run.out << game::kRankingFile << " cannot be read (" << s.ranking_error
            << "): the ranking has not started\n";
    sound = false;
  } else if (s.ranking->empty()) {
    run.out << game::kRankingFile << " ranks nobody yet\n";
  } else {
    run.out << game::kRankingFile << " ranks " << plural(s.ranking->size(), "cadet", "cadets")
            << ":\n";
    print_ranked(*s.ranking, run.out);
  }
  if (!s.bulletin) {
    run.out << game::kBulletinFile << " cannot be read (" << s.bulletin_error << ")\n";
    sound = false;
  } else if (bulletins_agree(s)) {
    run.out << game::kBulletinFile << " shows the same ranking\n";
  } else {
    sound = false;
    run.out << game::kBulletinFile << " disagrees with " << game::kRankingFile;
    if (!s.bulletin_formed) run.out << " (it is not laid out as the game writes it)";
    if (s.bulletin->empty()) {
      run.out << ": it ranks nobody\n";
    } else {
      run.out << "; it shows:\n";
      print_ranked(*s.bulletin, run.out);
    }
  }
  for (const std::string& note : ranking_notes(s)) {
    // Notes quote names as stored, hence the conversion. A single note is enough to make the
    // command fail.
    run.out << "note: " << utf8(note) << "\n";
    sound = false;
  }
  if (!sound) run.out << kRebuildHint << "\n";
  warn_misfit(s.roll.shape, run.err);
  return sound ? kExitDone : kExitFailed;
}

// Says what a change could not do; true when it was made.
bool change_made(const Run& run, const Change& change) {
  // The warning comes before the outcome is looked at, so it appears for a refused change as well.
  warn_misfit(change.shape, run.err);
  if (change.error.empty()) return true;
  // The exit code is dropped here; the callers return kExitFailed themselves.
  run.failed(change.error);
  return false;
}

std::string ranked_now(const Change& change) {
  return std::string(game::kRankingFile) + " and " + game::kBulletinFile + " rank " +
         (change.ranked ? plural(change.ranked, "cadet", "cadets") : std::string("nobody")) +
         " now";
}

int run_remove(const Run& run, const std::string& typed) {
  // remove_cadet compares with the name field exactly, so the typed name must first take its
  // stored form.
  const std::string name = stored_name(typed);
  Change change;
  if (!run.on_pc([&] { change = remove_cadet(name); })) return kExitUsage;
  if (!change_made(run, change)) return kExitFailed;
  // No error and no record means that nobody bears the name: the files were readable, yet the
  // command fails.
  if (change.records.empty()) {
    std::string why = "no cadet is named \"" + utf8(name) + "\" in " + game::kPlayerFile;
    // The first name opens the parenthesis and each later one closes the quotes before it. ADA and
    // Ada give: (names count their case: did you mean "ADA" or "Ada"?)
    for (size_t i = 0; i < change.similar.size(); ++i) {
      why +=
          (i ? "\" or \"" : " (names count their case: did you mean \"") + utf8(change.similar[i]);
    }
    if (!change.similar.empty()) why += "\"?)";
    return run.failed(why);
  }
  run.out << "removed " << utf8(name) << " (record";
  // Several records can bear the same name; records 3 and 7 are reported as (records 3, 7).
  if (change.records.size() > 1) run.out << "s";
  for (size_t i = 0; i < change.records.size(); ++i) {
    run.out << (i ? ", " : " ") << change.records[i];
  }
  run.out << ")\n";
  if (change.ranking_rewritten) {
    run.out << ranked_now(change) << "\n";
  } else {
    run.out << "the ranking did not hold the cadet\n";
  }
  return kExitDone;
}

int run_reset(const Run& run) {
  Change change;
  if (!run.on_pc([&] { change = reset_scores(); })) return kExitUsage;
  if (!change_made(run, change)) return kExitFailed;
  // Unlike in run_remove, a change that touched no record is still a success, reported as 0
  // cadets.
  run.out << "reset the points of " << plural(change.records.size(), "cadet", "cadets")
          << " to 0000\n"
          << ranked_now(change) << "\n";
  return kExitDone;
}

int run_rebuild(const Run& run) {
  Change change;
  if (!run.on_pc([&] { change = rebuild_bulletins(); })) return kExitUsage;
  if (!change_made(run, change)) return kExitFailed;
  run.out << "rebuilt " << game::kRankingFile << " and " << game::kBulletinFile << " from "
          << game::kPlayerFile << ": " << ranked_now(change) << "\n";
  return kExitDone;
}

// The game folder the command works in, or nullopt after saying why not.
std::optional<std::string> game_folder(const Words& words, std::ostream& err) {
  // A folder given with --dir wins; the environment is consulted only without one.
  std::optional<std::string> folder = words.dir;
  if (!folder)
    folder = host::default_game_folder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (!folder) {
    usage_error(err, "no game folder is known (no HOME): give --dir=PATH");
    return std::nullopt;
  }
  // With an error code passed in, a path that cannot be examined counts as no folder instead of
  // throwing.
  std::error_code ec;
  if (!fs::is_directory(*folder, ec)) {
    err << kToolName << ": there is no game folder " << *folder
        << (words.dir ? "" : " (give the game folder with --dir=PATH)") << "\n";
    return std::nullopt;
  }
  // A folder that is not a game's would be given bulletins it never had.
  const std::string missing = host::missing_game_files_text(*folder, host::kGameFiles);
  if (!missing.empty()) {
    err << kToolName << ": " << missing << ", so it is no game folder\n";
    return std::nullopt;
  }
  return folder;
}

}  // namespace

int run_players(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Words words = split_words(args);
  // Faults come before --help, so an unknown option beside it is still an error. Help and version
  // come before the command is checked, so "list --help" prints the usage and leaves the files
  // alone.
  if (!words.error.empty()) return usage_error(err, words.error);
  if (words.help) {
    out << kUsage;
    return kExitDone;
  }
  if (words.version) {
    out << kToolName << " " << KAROV_VERSION << "\n";
    return kExitDone;
  }
  if (words.operands.empty()) return usage_error(err, "a command is needed");
  const std::string& command = words.operands[0];
  // Counts the command word itself: remove and its NAME make 2.
  const size_t wanted = command == "remove" ? 2 : 1;
  const bool known = command == "list" || command == "ranking" || command == "remove" ||
                     command == "reset" || command == "rebuild";
  if (!known) return usage_error(err, "unknown command " + command);
  // An unquoted remove ADA QUILL has three operands and is refused here, rather than removing a
  // cadet named ADA.
  if (words.operands.size() != wanted) {
    return usage_error(err, command == "remove"
                                ? "remove takes one NAME (quote a name with blanks: remove "
                                  "\"ADA QUILL\")"
                                : command + " takes no argument");
  }
  const std::optional<std::string> folder = game_folder(words, err);
  if (!folder) return kExitUsage;
  const Run run{*folder, out, err};
  if (command == "list") return run_list(run);
  if (command == "ranking") return run_ranking(run);
  if (command == "remove") return run_remove(run, words.operands[1]);
  if (command == "reset") return run_reset(run);
  // What is left after the test of `known` is rebuild. A new command needs its own branch above as
  // well as a place in that test, or it would rewrite the bulletins.
  return run_rebuild(run);
}

}  // namespace players
