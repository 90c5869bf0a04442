/*
 * Computes a SHA-1 digest in one call over a complete message. The message is copied and padded to
 * whole 64-byte blocks, and each block is then folded in order into five 32-bit words, which are
 * finally written out high byte first. No state is kept between calls, and the padded copy takes
 * memory in proportion to the input.
 */
#include "board/sha1.h"

#include <string>

namespace board {

namespace {

constexpr size_t kBlockBytes = 64;
constexpr size_t kLengthBytes = 8;
constexpr int kRounds = 80;
constexpr uint8_t kEndMark = 0x80;
constexpr std::array<uint32_t, 5> kStart = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                            0xC3D2E1F0};
// The constant and the mixing function of each group of twenty rounds.
constexpr std::array<uint32_t, 4> kRoundConstants = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC,
                                                     0xCA62C1D6};

// n must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value; the calls here
// use 1, 5 and 30.
uint32_t rotate_left(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// Rounds 20 to 39 and 60 to 79 share the default case; they differ only in their round constant.
uint32_t mix(int round, uint32_t b, uint32_t c, uint32_t d) {
  switch (round / 20) {
    case 0:
      return (b & c) | (~b & d);
    case 2:
      return (b & c) | (b & d) | (c & d);
    default:
      return b ^ c ^ d;
  }
}

void add_block(std::array<uint32_t, 5>& h, const uint8_t* block) {
  std::array<uint32_t, kRounds> w{};
  for (int i = 0; i < 16; ++i) {
    // Words are read high byte first whatever the machine's own order. The casts come before the
    // shifts because a plain byte promotes to signed int, which a high byte shifted by 24 could
    // overflow.
    w[i] = static_cast<uint32_t>(block[4 * i]) << 24 |
           static_cast<uint32_t>(block[4 * i + 1]) << 16 |
           static_cast<uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
  }
  for (int i = 16; i < kRounds; ++i)
    w[i] = rotate_left(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < kRounds; ++i) {
    // Unsigned sums wrap modulo 2^32, as the algorithm requires.
    const uint32_t t = rotate_left(a, 5) + mix(i, b, c, d) + e + kRoundConstants[i / 20] + w[i];
    e = d;
    d = c;
    c = rotate_left(b, 30);
    b = a;
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

}  // namespace

std::array<uint8_t, kSha1Bytes> sha1(std::string_view bytes) {
  // The message, its end mark, zeros, and its length in bits, to whole blocks.
  std::string padded(bytes);
  // The mark is added even when the length already fits. A 3-byte message grows to 4, then 56,
  // then 64 bytes; a 56-byte one no longer has room for the length and runs to 120, then 128.
  padded.push_back(static_cast<char>(kEndMark));
  while (padded.size() % kBlockBytes != kBlockBytes - kLengthBytes) padded.push_back('\0');
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  for (int shift = 56; shift >= 0; shift -= 8) padded.push_back(static_cast<char>(bits >> shift));
  std::array<uint32_t, 5> h = kStart;
  for (size_t at = 0; at < padded.size(); at += kBlockBytes) {
    add_block(h, reinterpret_cast<const uint8_t*>(padded.data() + at));
  }
  std::array<uint8_t, kSha1Bytes> digest{};
  // Byte 5, for example, comes from h[1] shifted right by 16.
  for (size_t i = 0; i < kSha1Bytes; ++i)
    digest[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

}  // namespace board
