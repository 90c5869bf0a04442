/*
 * Checks parse_http_head on the bytes received so far, then the questions a parsed request
 * answers. The status comes first: the request's fields are examined only once it is kComplete.
 * The tables pair raw heads with the expected answers, and no socket is involved.
 */
#include "board/http_request.h"

#include <gtest/gtest.h>

#include <string>

namespace board {
namespace {

TEST(HttpRequestTest, HeadsAreReadWholeOrRefused) {
  struct Case {
    std::string bytes;
    HeadStatus status;
  };
  // kIncomplete means the blank line has not come yet. Past kMostRequestHead the answer is
  // kTooLarge with or without that line, so a head cannot grow forever while more is awaited.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", HeadStatus::kComplete},
      {"GET / HTTP/1.1\nHost: a\n\n", HeadStatus::kComplete},  // bare line feeds
      {"GET / HTTP/1.1\r\nHost: a\r\n", HeadStatus::kIncomplete},
      {"GET / HTTP/1.1\r\nHost: " + std::string(kMostRequestHead, 'a'), HeadStatus::kTooLarge},
      {"GET / HTTP/1.1\r\nX: " + std::string(kMostRequestHead, 'a') + "\r\n\r\n",
       HeadStatus::kTooLarge},
      {"GET /\r\n\r\n", HeadStatus::kMalformed},
      {"GET  / HTTP/1.1\r\n\r\n", HeadStatus::kMalformed},
      {"GET / SPDY/3\r\n\r\n", HeadStatus::kMalformed},
      {"GET / HTTP/1.1\r\nHost : a\r\n\r\n", HeadStatus::kMalformed},  // blank before the colon
      {"GET / HTTP/1.1\r\n: a\r\n\r\n", HeadStatus::kMalformed},
      {"GET / HTTP/1.1\r\nHost: a\r\n Origin: b\r\n\r\n", HeadStatus::kMalformed},  // folded
      {"GET / HTTP/1.1\r\nHost: a\x01\r\n\r\n", HeadStatus::kMalformed},
      {"GET / HTTP/1.1\r\nNo colon\r\n\r\n", HeadStatus::kMalformed},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_http_head(c.bytes).status, c.status) << c.bytes;
}

TEST(HttpRequestTest, FieldsAndWhatTheyMean) {
  const std::string head =
      "GET /index.html?x=1 HTTP/1.1\r\n"
      "Host:  127.0.0.1:8080 \r\n"
      "Connection: keep-alive, Upgrade\r\n"
      "Origin: http://a\r\n"
      "origin: http://b\r\n"
      "\r\n"
      "next";
  const HeadParse parse = parse_http_head(head);
  ASSERT_EQ(parse.status, HeadStatus::kComplete);
  // The length runs through the blank line and leaves out the four bytes of "next", so the reader
  // knows where later data starts.
  EXPECT_EQ(parse.length, head.size() - 4);
  const HttpRequest& r = parse.request;
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path(), "/index.html");
  // Names match in any case, and blanks around the value are trimmed.
  EXPECT_EQ(r.field("HOST"), "127.0.0.1:8080");
  EXPECT_EQ(r.field("origin"), "http://a, http://b");  // two Origins never match a page
  EXPECT_EQ(r.field("cookie"), std::nullopt);
  // Tokens are compared one by one between the commas, ignoring case, so "Upgrade" is found after
  // "keep-alive".
  EXPECT_TRUE(r.field_has_token("connection", "upgrade"));
  EXPECT_FALSE(r.field_has_token("connection", "close"));
  EXPECT_TRUE(r.keep_alive());
  EXPECT_FALSE(r.has_body());
}

TEST(HttpRequestTest, BodiesAndTheConnectionsEnd) {
  struct Case {
    const char* fields;
    const char* version;
    bool body;
    bool keep_alive;
  };
  // A length of 0 means no body. HTTP/1.1 stays open unless told to close, while plain HTTP/1.0
  // does not.
  const Case cases[] = {
      {"", "HTTP/1.1", false, true},
      {"Content-Length: 0\r\n", "HTTP/1.1", false, true},
      {"Content-Length: 12\r\n", "HTTP/1.1", true, true},
      {"Content-Length: x\r\n", "HTTP/1.1", true, true},  // unreadable: taken as one
      {"Transfer-Encoding: chunked\r\n", "HTTP/1.1", true, true},
      {"Connection: Close\r\n", "HTTP/1.1", false, false},
      {"", "HTTP/1.0", false, false},
  };
  for (const Case& c : cases) {
    // Each entry in fields brings its own line end, so the last CR LF forms the blank line even
    // when fields is empty.
    const std::string head =
        std::string("POST / ") + c.version + "\r\nHost: a\r\n" + c.fields + "\r\n";
    const HeadParse parse = parse_http_head(head);
    ASSERT_EQ(parse.status, HeadStatus::kComplete) << head;
    EXPECT_EQ(parse.request.has_body(), c.body) << head;
    EXPECT_EQ(parse.request.keep_alive(), c.keep_alive) << head;
  }
}

}  // namespace
}  // namespace board
