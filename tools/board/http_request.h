// The head of one HTTP/1.1 request as a browser sends it to the board's web
// page: the request line and the header fields, read whole or refused. The
// board serves GETs of a few files and one WebSocket, so it never reads a
// request's body.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace board {

// A head longer than this is refused: no browser request for the page comes
// near it.
constexpr size_t kMostRequestHead = 8192;

struct HttpRequest {
  std::string method;  // as sent: "GET"
  std::string target;  // the path and query as sent
  std::string version;
  // Each field with its name in lower case and its value without the blanks
  // around it, in the order sent.
  std::vector<std::pair<std::string, std::string>> fields;

  // The value of a field; several fields of the name are joined by ", ", as
  // a list. nullopt when there is none.
  std::optional<std::string> field(std::string_view name) const;
  // The target's path, without the query.
  std::string_view path() const;
  // Whether a body follows the head (a length above 0, or a transfer coding).
  bool has_body() const;
  // Whether the connection stays open after the answer: HTTP/1.1 without
  // "Connection: close".
  bool keep_alive() const;
  // Whether a comma-separated field holds `token`, in any case.
  bool field_has_token(std::string_view name, std::string_view token) const;
};

enum class HeadStatus {
  kIncomplete,  // no blank line yet: read more
  kComplete,
  kTooLarge,   // longer than kMostRequestHead
  kMalformed,  // not a request line and fields
};

struct HeadParse {
  HeadStatus status = HeadStatus::kIncomplete;
  size_t length = 0;  // bytes of the head, blank line included
  HttpRequest request;
};

// Parses the request head at the start of `bytes`. Lines end in CR LF or a
// bare LF; a field line that begins with a blank (an old folded line), a
// field name with a blank or nothing before its colon, and a byte below the
// blank other than a tab make the head malformed.
HeadParse parse_http_head(std::string_view bytes);

}  // namespace board
