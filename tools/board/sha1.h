// SHA-1, for the one place the board needs it: the answer to a WebSocket
// handshake, which proves the board read the browser's key. It protects
// nothing secret.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace board {

constexpr size_t kSha1Bytes = 20;

std::array<uint8_t, kSha1Bytes> sha1(std::string_view bytes);

}  // namespace board
