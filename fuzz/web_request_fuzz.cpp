// Feeds a browser's bytes to the board's web page: as a request head, and as
// WebSocket frames after the handshake. The first byte says where the bytes
// are cut in two; reading the frames in two pieces must give what reading
// them at once gives.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/http_request.h"
#include "board/websocket.h"
#include "fuzz_check.h"

namespace {

using karov_fuzz::expect;

void expect_head_sound(std::string_view bytes) {
  const board::HeadParse parse = board::parse_http_head(bytes);
  if (parse.status != board::HeadStatus::kComplete) return;
  expect(parse.length <= bytes.size() && parse.length <= board::kMostRequestHead,
         "request head longer than its bytes");
  const board::HttpRequest& r = parse.request;
  expect(!r.method.empty() && !r.target.empty(), "request line without method or target");
  for (const auto& [name, value] : r.fields) {
    expect(!name.empty(), "field without a name");
    for (char c : name) {
      expect(c != ' ' && c != '\t' && !std::isupper(static_cast<unsigned char>(c)),
             "field name not lower case or with a blank");
    }
  }
}

struct Read {
  std::string data;
  std::string replies;
  bool open = true;
};

Read read_frames(std::string_view wire, size_t cut) {
  board::WebSocketReader reader;
  Read out;
  out.open = reader.decode(wire.substr(0, cut), out.data, out.replies);
  if (out.open) out.open = reader.decode(wire.substr(cut), out.data, out.replies);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  expect_head_sound(bytes);

  const Read whole = read_frames(bytes, bytes.size());
  const Read split = read_frames(bytes, cut);
  expect(whole.data == split.data, "frame data depends on where the bytes were cut");
  expect(whole.replies == split.replies, "frame replies depend on where the bytes were cut");
  expect(whole.open == split.open, "the close depends on where the bytes were cut");
  expect(whole.data.size() <= bytes.size(), "more data than bytes");
  // Answers are pongs (at most one per ping, each no longer than the ping)
  // and at most one close, the last of them.
  expect(whole.replies.size() <= bytes.size() + 4, "more answers than frames");
  return 0;
}
