// Feeds arbitrary client bytes to the telnet decoder. The first byte says
// whether the door opened the negotiation itself and where the bytes are cut
// in two; decoding in two pieces must give what decoding at once gives.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz_check.h"
#include "pc/serial/telnet.h"

namespace {

using karov_fuzz::expect;

constexpr uint8_t kOfferBit = 0x80;
constexpr size_t kCommandBytes = 3;  // IAC, verb, option

struct Decoded {
  std::string data;
  std::string replies;
};

Decoded decode_in_pieces(std::string_view wire, size_t cut, bool offer) {
  pc::TelnetCodec codec;
  if (offer) codec.offer();
  Decoded out;
  codec.decode(wire.substr(0, cut), out.data, out.replies);
  codec.decode(wire.substr(cut), out.data, out.replies);
  return out;
}

// Every answer is one whole negotiation command, and no command is answered
// with more than one.
void expect_replies_well_formed(const std::string& replies, size_t wire_size) {
  expect(replies.size() % kCommandBytes == 0, "telnet reply cut short");
  expect(replies.size() <= wire_size, "more telnet replies than commands");
  for (size_t i = 0; i < replies.size(); i += kCommandBytes) {
    const auto iac = static_cast<uint8_t>(replies[i]);
    const auto verb = static_cast<uint8_t>(replies[i + 1]);
    expect(iac == pc::telnet::kIac, "telnet reply without IAC");
    expect(verb >= pc::telnet::kWill && verb <= pc::telnet::kDont, "telnet reply verb");
  }
}

// An option the door neither performs nor lets the client perform is only
// ever refused, and each refusal goes out once however often it is asked.
void expect_refusals_once(const std::string& replies) {
  std::set<std::pair<uint8_t, uint8_t>> seen;
  for (size_t i = 0; i + kCommandBytes <= replies.size(); i += kCommandBytes) {
    const auto verb = static_cast<uint8_t>(replies[i + 1]);
    const auto option = static_cast<uint8_t>(replies[i + 2]);
    if (option == pc::telnet::kOptBinary || option == pc::telnet::kOptEcho ||
        option == pc::telnet::kOptSuppressGoAhead)
      continue;
    expect(verb == pc::telnet::kWont || verb == pc::telnet::kDont, "unknown option accepted");
    expect(seen.insert({verb, option}).second, "an unknown option refused twice");
  }
}

// Once the client sends in binary, whatever the door encodes decodes to
// itself.
void expect_binary_round_trip(std::string_view bytes) {
  pc::TelnetCodec codec;
  std::string data;
  std::string replies;
  const char will_binary[] = {static_cast<char>(pc::telnet::kIac),
                              static_cast<char>(pc::telnet::kWill),
                              static_cast<char>(pc::telnet::kOptBinary)};
  codec.decode(std::string_view(will_binary, sizeof will_binary), data, replies);
  expect(data.empty(), "negotiation leaked into data");
  std::string wire;
  pc::TelnetCodec::encode(bytes, wire);
  codec.decode(wire, data, replies);
  expect(data == bytes, "binary telnet round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool offer = data[0] & kOfferBit;
  const std::string_view wire(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = wire.empty() ? 0 : (data[0] & ~kOfferBit) % (wire.size() + 1);

  const Decoded whole = decode_in_pieces(wire, wire.size(), offer);
  const Decoded split = decode_in_pieces(wire, cut, offer);
  expect(whole.data == split.data, "telnet data depends on where the bytes were cut");
  expect(whole.replies == split.replies, "telnet replies depend on where the bytes were cut");
  expect(whole.data.size() <= wire.size(), "telnet decoded more data than it got");
  expect_replies_well_formed(whole.replies, wire.size());
  expect_refusals_once(whole.replies);

  expect_binary_round_trip(wire);
  return 0;
}
