#include "host/local_drop_file.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace host {
namespace {

constexpr char kFirstPrintable = 0x20;
constexpr char kLastPrintable = 0x7E;
constexpr size_t kSysopNameWidth = 15;  // the widest the alias line is read

bool printable_ascii(char c) {
  return c >= kFirstPrintable && c <= kLastPrintable;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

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
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  if (!found->pw_gecos) return std::nullopt;
  return std::string(found->pw_gecos);
}

}  // namespace

bool valid_caller_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxCallerName) return false;
  if (!std::all_of(name.begin(), name.end(), printable_ascii)) return false;
  return name.find_first_not_of(' ') != std::string_view::npos;
}

std::optional<std::string> full_name_from_gecos(std::string_view gecos) {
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
  const std::string first_name = std::string(words(caller).empty() ? caller : words(caller)[0]);
  const std::string today = mmddyy(now);
  const std::string time = hhmm(now);
  const std::string lines[] = {
      "COM0:",                                // 1 port 0: local, line 2 unused
      "0",                                    // 2 connect speed
      "8",                                    // 3 data bits
      "1",                                    // 4 node
      "0",                                    // 5 computer-to-modem speed
      "Y",                                    // 6 screen display
      "N",                                    // 7 printer
      "Y",                                    // 8 page bell
      "Y",                                    // 9 caller alarm
      caller,                                 // 10 full name
      "LOCAL",                                // 11 city
      "000-000-0000",                         // 12 home phone
      "000-000-0000",                         // 13 data phone
      "",                                     // 14 password: none for local play
      "110",                                  // 15 security level
      "1",                                    // 16 times on
      today,                                  // 17 last date called
      "3600",                                 // 18 seconds left
      "60",                                   // 19 minutes left
      "GR",                                   // 20 ANSI graphics
      "23",                                   // 21 page length
      "N",                                    // 22 expert mode
      "1",                                    // 23 conferences registered
      "1",                                    // 24 conference exited from
      "12/31/99",                             // 25 expiration date
      "1",                                    // 26 user record number
      "Z",                                    // 27 default protocol
      "0",                                    // 28 total uploads
      "0",                                    // 29 total downloads
      "0",                                    // 30 kilobytes downloaded today
      "9999",                                 // 31 daily download limit
      "01/01/80",                             // 32 birth date
      "C:\\",                                 // 33 main directory
      "C:\\",                                 // 34 gen directory
      "SYSOP",                                // 35 sysop name
      first_name.substr(0, kSysopNameWidth),  // 36 alias
      "00:00",                                // 37 event time
      "N",                                    // 38 error-corrected connection
      "Y",                                    // 39 ANSI supported
      "Y",                                    // 40 record locking
      "7",                                    // 41 default colour
      "0",                                    // 42 time credits
      today,                                  // 43 last new-files scan
      time,                                   // 44 time of this call
      time,                                   // 45 time of last call
      "9999",                                 // 46 daily file limit
      "0",                                    // 47 files downloaded today
      "0",                                    // 48 kilobytes uploaded
      "0",                                    // 49 kilobytes downloaded
      "Local play at the console",            // 50 comment
      "0",                                    // 51 doors opened
      "0",                                    // 52 messages left
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace host
