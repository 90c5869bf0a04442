#include "host/key_decoder.h"

#define NCURSES_NOMACROS 1  // only the key codes are wanted here
#include <curses.h>

#include <array>

namespace host {
namespace {

constexpr uint16_t word(uint8_t scan, uint8_t ascii) {
  return static_cast<uint16_t>(scan << 8 | ascii);
}

constexpr int kFirstPrintable = 0x20;
constexpr int kLastPrintable = 0x7E;
constexpr int kDelete = 0x7F;
constexpr int kCtrlC = 0x03;
constexpr int kBackspaceByte = 0x08;
constexpr int kTabByte = 0x09;
constexpr int kEnterByte = 0x0D;

constexpr uint16_t kBackspaceKey = 0x0E08;
constexpr uint16_t kTabKey = 0x0F09;
constexpr uint16_t kShiftTabKey = 0x0F00;
constexpr uint16_t kEnterKey = 0x1C0D;

// Scan codes of the US keyboard for the printable ASCII characters 20h-7Eh;
// a character reached with Shift has the scan code of its key.
constexpr std::array<uint8_t, 95> kPrintableScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

// The scan code of the key that types `c` (20h-7Eh).
uint8_t printable_scan(int c) {
  return kPrintableScan[c - kFirstPrintable];
}

// Control bytes 00h-1Fh typed with Ctrl: the ASCII control code with the scan
// code of the key held with Ctrl (Ctrl-@ is Ctrl-2, Ctrl-^ Ctrl-6, Ctrl-_
// Ctrl-minus, as on the PC).
uint16_t control_key(int c) {
  switch (c) {
    case 0x00:
      return word(0x03, 0x00);
    case 0x1E:
      return word(0x07, 0x1E);
    case 0x1F:
      return word(0x0C, 0x1F);
    default:
      return word(printable_scan(c + '@'), static_cast<uint8_t>(c));
  }
}

struct CursorKey {
  int code;
  uint16_t word;
};

// The editing keys, keypad keys without NumLock included.
constexpr CursorKey kCursorKeys[] = {
    {KEY_HOME, 0x4700}, {KEY_A1, 0x4700},   {KEY_UP, 0x4800},    {KEY_PPAGE, 0x4900},
    {KEY_A3, 0x4900},   {KEY_LEFT, 0x4B00}, {KEY_RIGHT, 0x4D00}, {KEY_END, 0x4F00},
    {KEY_C1, 0x4F00},   {KEY_DOWN, 0x5000}, {KEY_NPAGE, 0x5100}, {KEY_C3, 0x5100},
    {KEY_IC, 0x5200},   {KEY_DC, 0x5300},
};

// Terminals report Shift, Ctrl and Alt with F1-F10 as further function keys
// in groups of twelve; the PC has a scan code range for each.
struct FunctionGroup {
  int first_curses;  // ncurses number of the group's F1
  uint8_t first_scan;
};

constexpr FunctionGroup kPlainF = {1, 0x3B};
constexpr FunctionGroup kShiftF = {13, 0x54};
constexpr FunctionGroup kCtrlF = {25, 0x5E};
constexpr FunctionGroup kAltF = {49, 0x68};
constexpr FunctionGroup kFunctionGroups[] = {kPlainF, kShiftF, kCtrlF, kAltF};
constexpr int kPcFunctionKeys = 10;

// F-key number n (1-based within the group) of a curses key code, or 0.
int function_number(int code, const FunctionGroup& group) {
  int n = code - KEY_F(group.first_curses) + 1;
  return n >= 1 && n <= kPcFunctionKeys ? n : 0;
}

std::optional<uint16_t> function_key(int code) {
  for (const FunctionGroup& group : kFunctionGroups) {
    if (int n = function_number(code, group)) {
      return word(static_cast<uint8_t>(group.first_scan + n - 1), 0);
    }
  }
  return std::nullopt;
}

std::optional<uint16_t> byte_key(int c) {
  if (c >= kFirstPrintable && c <= kLastPrintable) {
    return word(printable_scan(c), static_cast<uint8_t>(c));
  }
  switch (c) {
    case kDelete:
    case kBackspaceByte:
      return kBackspaceKey;
    case kTabByte:
      return kTabKey;
    case kEnterByte:
      return kEnterKey;
    case kEscapeCode:
      return kEscKey;
    default:
      break;
  }
  if (c >= 0 && c < kFirstPrintable) return control_key(c);
  return std::nullopt;
}

std::optional<uint16_t> curses_key(int code) {
  switch (code) {
    case KEY_BACKSPACE:
      return kBackspaceKey;
    case KEY_ENTER:
      return kEnterKey;
    case KEY_BTAB:
      return kShiftTabKey;
    default:
      break;
  }
  for (const CursorKey& k : kCursorKeys) {
    if (k.code == code) return k.word;
  }
  return function_key(code);
}

bool is_letter(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr uint8_t kAltOneScan = 0x78;  // Alt-1 … Alt-9, Alt-0: 78h … 81h
constexpr uint8_t kAltMinusScan = 0x82;
constexpr uint8_t kAltEqualsScan = 0x83;

}  // namespace

std::optional<KeyEvent> decode_code(int code) {
  if (code == kCtrlC) return break_event();
  std::optional<uint16_t> w = code < KEY_MIN ? byte_key(code) : curses_key(code);
  if (!w) return std::nullopt;
  return key_event(*w);
}

std::optional<uint16_t> alt_key(int code) {
  if (is_letter(code)) return word(printable_scan(code), 0);
  if (code >= '1' && code <= '9') return word(static_cast<uint8_t>(kAltOneScan + code - '1'), 0);
  if (code == '0') return word(kAltOneScan + 9, 0);
  if (code == '-') return word(kAltMinusScan, 0);
  if (code == '=') return word(kAltEqualsScan, 0);
  if (int n = function_number(code, kPlainF)) {
    return word(static_cast<uint8_t>(kAltF.first_scan + n - 1), 0);
  }
  return std::nullopt;
}

void KeyDecoder::feed(int code, pc::Nanos now, std::vector<KeyEvent>& out) {
  expire(now, out);
  if (escape_since_) {
    escape_since_.reset();
    if (code == kEscapeCode) {
      out.push_back(key_event(kEscKey));
      return;
    }
    if (std::optional<uint16_t> alt = alt_key(code)) {
      out.push_back(key_event(*alt));
      return;
    }
    out.push_back(key_event(kEscKey));
  }
  if (code == kEscapeCode) {
    escape_since_ = now;
    return;
  }
  if (std::optional<KeyEvent> k = decode_code(code)) out.push_back(*k);
}

void KeyDecoder::expire(pc::Nanos now, std::vector<KeyEvent>& out) {
  if (escape_since_ && now >= *escape_since_ + kEscPause) {
    escape_since_.reset();
    out.push_back(key_event(kEscKey));
  }
}

pc::Nanos KeyDecoder::deadline() const {
  return escape_since_ ? *escape_since_ + kEscPause : pc::kNever;
}

}  // namespace host
