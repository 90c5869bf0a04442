/*
 * Works out a name for a player at the console and composes the text of that player's DOOR.SYS.
 * local_caller_name prefers the name given, then the login user's passwd comment as
 * full_name_from_gecos reads it, then a fixed name. local_door_sys combines the name with the DOS
 * date and time and fixed values in a Call, which door::door_sys::text turns into the file's
 * lines. No file is written here and no state is kept between calls.
 */
#include "host/local_drop_file.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "door/door_sys.h"

namespace host {
namespace {

constexpr char kFirstPrintable = 0x20;
constexpr char kLastPrintable = 0x7E;
constexpr size_t kSysopNameWidth = 15;  // the widest the alias line is read
constexpr int kLocalSecurityLevel = 110;
constexpr int kLocalMinutes = 60;

bool printable_ascii(char c) {
  return c >= kFirstPrintable && c <= kLastPrintable;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The views point into `s`, so its text must outlive the result; blanks at the ends or in a row
// yield no empty words.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// MM/DD/YY as the board writes dates.
std::string mmddyy(const pc::CivilTime& t) {
  char buf[16];
  // The remainders keep each field to two digits: the year 2005 becomes 05.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", t.month % 100, t.day % 100, t.year % 100);
  return buf;
}

std::string hhmm(const pc::CivilTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour % 100, t.minute % 100);
  return buf;
}

// The login user's passwd comment field, if there is one.
std::optional<std::string> login_gecos() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to name, so a fixed size stands in.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A result of 0 with `found` null means that the user has no entry.
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  if (!found->pw_gecos) return std::nullopt;
  // Copied, because pw_gecos points into `buf`, which ends with this function.
  return std::string(found->pw_gecos);
}

}  // namespace

bool valid_caller_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxCallerName) return false;
  if (!std::all_of(name.begin(), name.end(), printable_ascii)) return false;
  return name.find_first_not_of(' ') != std::string_view::npos;
}

std::optional<std::string> full_name_from_gecos(std::string_view gecos) {
  // Without a comma find gives npos and the whole field is taken. "Ann  Lee,Room 4" becomes "Ann
  // Lee", while "root" has one word and is refused.
  std::vector<std::string_view> parts = words(gecos.substr(0, gecos.find(',')));
  if (parts.size() < 2) return std::nullopt;
  std::string name;
  for (std::string_view w : parts) {
    if (!name.empty()) name += ' ';
    name += w;
  }
  if (!valid_caller_name(name)) return std::nullopt;
  return name;
}

std::string local_caller_name(const std::optional<std::string>& given) {
  if (given) return upper(*given);
  if (std::optional<std::string> gecos = login_gecos()) {
    if (std::optional<std::string> name = full_name_from_gecos(*gecos)) return upper(*name);
  }
  return std::string(kDefaultLocalName);
}

std::string local_door_sys(std::string_view name, const pc::CivilTime& now) {
  const std::string caller = upper(name.substr(0, kMaxCallerName));
  // A name of blanks alone has no words, so the blanks themselves stand in for the first name.
  const std::string first_name = std::string(words(caller).empty() ? caller : words(caller)[0]);
  const door::door_sys::Call call{
      .com_port = "COM0:",  // port 0: local, the speed lines unused
      .connect_speed = "0",
      .node = "1",
      .dte_rate = "0",
      .page_bell = true,
      .caller_alarm = true,
      .name = caller,
      .city = "LOCAL",
      .phone = "000-000-0000",
      .security_level = kLocalSecurityLevel,
      .date = mmddyy(now),
      .time = hhmm(now),
      .minutes_left = kLocalMinutes,
      .record_number = 1,
      .birth_date = "01/01/80",
      .directory = "C:\\",
      .alias = first_name.substr(0, kSysopNameWidth),
      .error_corrected = false,
      .comment = "Local play at the console",
  };
  return door::door_sys::text(call);
}

}  // namespace host
