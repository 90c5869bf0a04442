// DOS error codes returned in AX with the carry flag set.
#pragma once

#include <cstdint>

namespace pc::dos_error {

constexpr uint8_t kNone = 0x00;
constexpr uint8_t kInvalidFunction = 0x01;
constexpr uint8_t kFileNotFound = 0x02;
constexpr uint8_t kPathNotFound = 0x03;
constexpr uint8_t kTooManyOpenFiles = 0x04;
constexpr uint8_t kAccessDenied = 0x05;
constexpr uint8_t kInvalidHandle = 0x06;
constexpr uint8_t kInsufficientMemory = 0x08;
constexpr uint8_t kBadFormat = 0x0B;
constexpr uint8_t kInvalidAccessCode = 0x0C;
constexpr uint8_t kNotSameDevice = 0x11;
constexpr uint8_t kSharingViolation = 0x20;
constexpr uint8_t kLockViolation = 0x21;
constexpr uint8_t kFileExists = 0x50;

}  // namespace pc::dos_error
