/*
 * Judges the bytes received so far as the head of a request and, when the head is whole, takes it
 * apart. parse_http_head first looks for the blank line that ends the head, then checks the size,
 * then reads the request line and the fields, stopping at the first bad line. The parts are copied
 * into HttpRequest, so the input need not outlive the parse. The questions about a body, the
 * connection and tokens are answered through field(), which ignores case.
 */
#include "board/http_request.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace board {

namespace {

constexpr char kTab = '\t';
constexpr unsigned char kFirstVisible = 0x20;
constexpr unsigned char kDelete = 0x7F;

char lower(char c) {
  // tolower is undefined for a negative char, hence the cast.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool same_any_case(std::string_view a, std::string_view b) {
  // The sizes must be compared first: std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == kTab)) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == kTab)) s.remove_suffix(1);
  return s;
}

// Control bytes have no place in a head: a tab may separate, nothing else.
bool clean(std::string_view line) {
  // Bytes from 0x80 up pass. A carriage return inside a line does not: head_lines takes off just
  // the one before the line feed.
  return std::none_of(line.begin(), line.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < kFirstVisible && c != kTab) || b == kDelete;
  });
}

// Where the head ends: just past the first empty line. npos while there is
// none yet.
size_t head_end(std::string_view bytes) {
  // In "A\r\n\r\n" the first line feed is at 2 and a CR LF follows at 3, so the head ends at 5. If
  // the last line feed has not arrived yet, the answer is still npos.
  for (size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
    const size_t next = at + 1;
    if (next < bytes.size() && bytes[next] == '\n') return next + 1;
    if (next + 1 < bytes.size() && bytes[next] == '\r' && bytes[next + 1] == '\n') return next + 2;
  }
  return std::string_view::npos;
}

// Splits the head into its lines, without their line ends.
std::vector<std::string_view> head_lines(std::string_view head) {
  // The views point into `head`, so they are good only as long as its bytes are.
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    const size_t lf = head.find('\n');
    std::string_view line = head.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    head.remove_prefix(lf == std::string_view::npos ? head.size() : lf + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// "METHOD target HTTP/1.x", single blanks between.
bool parse_request_line(std::string_view line, HttpRequest& request) {
  const size_t first = line.find(' ');
  // When there is no first blank the second search is skipped, because npos + 1 wraps to 0.
  const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
    return false;
  // For "GET /a HTTP/1.1" the blanks are at 3 and 6, so the target is the 2 characters from 4.
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, second - first - 1);
  request.version = line.substr(second + 1);
  return !request.method.empty() && !request.target.empty() &&
         request.version.starts_with("HTTP/1.");
}

bool parse_field(std::string_view line, HttpRequest& request) {
  // The first colon divides, so "Host: a:80" keeps "a:80" as its value. An empty value is
  // accepted.
  const size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, colon);
  if (name.find_first_of(" \t") != std::string_view::npos) return false;
  std::string lowered(name);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
  request.fields.emplace_back(std::move(lowered), std::string(trim(line.substr(colon + 1))));
  return true;
}

}  // namespace

// A field sent with an empty value gives an empty string, which is not the same as nullopt.
std::optional<std::string> HttpRequest::field(std::string_view name) const {
  std::optional<std::string> value;
  for (const auto& [n, v] : fields) {
    if (!same_any_case(n, name)) continue;
    value = value ? *value + ", " + v : v;
  }
  return value;
}

std::string_view HttpRequest::path() const {
  const std::string_view t(target);
  // A view into target, valid only while the request lives and target is unchanged.
  return t.substr(0, t.find('?'));
}

bool HttpRequest::has_body() const {
  if (field("transfer-encoding")) return true;
  const std::optional<std::string> length = field("content-length");
  if (!length) return false;
  unsigned long long n = 0;
  const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), n);
  // A length that is not one plain number counts as a body. Two fields of "0" join to "0, 0",
  // where parsing stops at the comma, and a number too large to hold is an error; both give true.
  return error != std::errc() || end != length->data() + length->size() || n > 0;
}

bool HttpRequest::keep_alive() const {
  // The version must match exactly, so an HTTP/1.0 connection closes even if the browser asks to
  // keep it.
  return version == "HTTP/1.1" && !field_has_token("connection", "close");
}

bool HttpRequest::field_has_token(std::string_view name, std::string_view token) const {
  const std::optional<std::string> value = field(name);
  if (!value) return false;
  std::string_view rest(*value);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    // Whole items are compared: "keep-alive, Upgrade" holds the token "upgrade" but not "keep".
    if (same_any_case(trim(rest.substr(0, comma)), token)) return true;
    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
  }
  return false;
}

HeadParse parse_http_head(std::string_view bytes) {
  HeadParse parse;
  const size_t end = head_end(bytes);
  if (end == std::string_view::npos) {
    // With 8191 bytes and no end the caller may read on; at 8192 it is refused, so a head without
    // end can't grow a buffer for ever.
    parse.status =
        bytes.size() >= kMostRequestHead ? HeadStatus::kTooLarge : HeadStatus::kIncomplete;
    return parse;
  }
  if (end > kMostRequestHead) {
    parse.status = HeadStatus::kTooLarge;
    return parse;
  }
  // Set before the lines are checked, so a malformed head has its length too; the other two
  // failures leave it 0.
  parse.length = end;
  // The early returns below all report this status. They may leave the request partly filled, so
  // use it only after kComplete.
  parse.status = HeadStatus::kMalformed;
  std::vector<std::string_view> lines = head_lines(bytes.substr(0, end));
  // Blank lines before a request line are allowed and skipped.
  auto first =
      std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return !l.empty(); });
  if (first == lines.end() || !clean(*first) || !parse_request_line(*first, parse.request))
    return parse;
  for (auto line = first + 1; line != lines.end(); ++line) {
    // The test for an empty line must come before front(), which needs a character.
    if (!clean(*line) || line->empty() || line->front() == ' ' || line->front() == kTab)
      return parse;
    if (!parse_field(*line, parse.request)) return parse;
  }
  parse.status = HeadStatus::kComplete;
  return parse;
}

}  // namespace board
