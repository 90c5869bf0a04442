/*
 * Converts between code page 437 bytes, Unicode code points and UTF-8, and finds letters and their
 * capitals in the upper half. One 256-entry glyph table drives it: a byte indexes it directly, a
 * code point is searched for in its upper half, and the letter and case tests classify the glyph's
 * code point, not the byte. The UTF-8 encoder replaces an invalid code point, while the decoder
 * refuses malformed input. No call leaves state behind for the next.
 */
#include "pc/console/cp437.h"

#include <array>

namespace pc {
namespace {

// The glyph of each byte; 00h-1Fh and 7Fh show their picture glyphs, 00h and
// FFh show blank.
constexpr std::array<char32_t, 256> kGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20h
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28h
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30h
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38h
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40h
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48h
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50h
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58h
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60h
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68h
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70h
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78h
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr uint8_t kContinuation = 0x80;
constexpr uint8_t kContinuationBits = 0x3F;
constexpr uint8_t kLead2 = 0xC0;
constexpr uint8_t kLead3 = 0xE0;
constexpr uint8_t kLead4 = 0xF0;

constexpr uint8_t kContinuationMask = 0xC0;
constexpr char32_t kFirstNonAscii = 0x80;
constexpr unsigned kLastByte = 0xFF;

// The UTF-8 sequence that starts with `lead`: its length, and the smallest
// code point it may carry (smaller ones are overlong).
struct Utf8Lead {
  uint8_t mask;
  uint8_t mark;
  size_t length;
  char32_t smallest;
};
// The marks exclude each other, so at most one row matches a byte: E2h & F0h is E0h, which picks
// the three-byte row. Continuation bytes (80h-BFh) and F8h-FFh match none.
constexpr Utf8Lead kUtf8Leads[] = {
    {0xE0, kLead2, 2, 0x80}, {0xF0, kLead3, 3, 0x800}, {0xF8, kLead4, 4, 0x10000}};

// The letters among the upper half's glyphs: Latin-1's letters (without its
// multiplication and division signs) and Latin Extended, and Greek.
constexpr char32_t kLatinLettersFirst = 0x00C0;
constexpr char32_t kLatinLettersLast = 0x024F;
constexpr char32_t kTimes = 0x00D7;
constexpr char32_t kDivide = 0x00F7;
constexpr char32_t kGreekFirst = 0x0370;
constexpr char32_t kGreekLast = 0x03FF;
// Small letters whose capitals lie 20h below them: Latin-1's (but ÿ, whose
// capital is elsewhere) and Greek's (but final sigma).
constexpr char32_t kLatinSmallFirst = 0x00E0;
constexpr char32_t kLatinSmallLast = 0x00FE;
constexpr char32_t kGreekSmallFirst = 0x03B1;
constexpr char32_t kGreekSmallLast = 0x03C9;
constexpr char32_t kGreekFinalSigma = 0x03C2;
constexpr char32_t kCaseDistance = 0x20;

// The continuation byte carrying bits [shift, shift+6) of `cp`.
char continuation(char32_t cp, int shift) {
  // For U+00E9 and shift 0, E9h & 3Fh is 29h, and the mark makes it A9h.
  return static_cast<char>(kContinuation | ((cp >> shift) & kContinuationBits));
}

}  // namespace

char32_t cp437_to_unicode(uint8_t b) {
  return kGlyphs[b];
}

void append_utf8(std::string& out, char32_t cp) {
  // Replaced before the length is chosen, so U+FFFD takes the three-byte branch like any other
  // code point of its size.
  if (cp > kMaxCodePoint || (cp >= kSurrogateFirst && cp <= kSurrogateLast)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(kLead2 | (cp >> 6)));
    out.push_back(continuation(cp, 0));
  } else if (cp < 0x10000) {
    // U+2588 gives E2h here (2588h >> 12 is 2), then 96h and 88h from the two continuations.
    out.push_back(static_cast<char>(kLead3 | (cp >> 12)));
    out.push_back(continuation(cp, 6));
    out.push_back(continuation(cp, 0));
  } else {
    // With cp capped at 10FFFFh the shift leaves at most 4, so the lead never exceeds F4h.
    out.push_back(static_cast<char>(kLead4 | (cp >> 18)));
    out.push_back(continuation(cp, 12));
    out.push_back(continuation(cp, 6));
    out.push_back(continuation(cp, 0));
  }
}

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  // A lower bound: a glyph outside ASCII takes two or three bytes, so the string may still grow.
  out.reserve(bytes.size());
  // Control bytes become their pictures too: a line feed (0Ah) comes out as U+25D9, not as a line
  // break.
  for (char c : bytes) append_utf8(out, cp437_to_unicode(static_cast<uint8_t>(c)));
  return out;
}

// Judges the lead byte alone; whether a well-formed sequence follows is for next_utf8_code_point
// to decide.
size_t utf8_sequence_length(uint8_t lead) {
  if (lead < kFirstNonAscii) return 1;
  for (const Utf8Lead& form : kUtf8Leads) {
    if ((lead & form.mask) == form.mark) return form.length;
  }
  return 0;
}

// Only a success moves `*at`. After nullopt a caller that wants to go on must step forward itself,
// or it meets the same bytes again; the end of the text gives nullopt too.
std::optional<char32_t> next_utf8_code_point(std::string_view text, size_t* at) {
  if (*at >= text.size()) return std::nullopt;
  const auto lead = static_cast<uint8_t>(text[*at]);
  if (lead < kFirstNonAscii) {
    ++*at;
    return lead;
  }
  for (const Utf8Lead& form : kUtf8Leads) {
    if ((lead & form.mask) != form.mark) continue;
    // Checked before the loop below, which reads up to form.length - 1 bytes past the lead.
    if (*at + form.length > text.size()) return std::nullopt;
    // The bits outside the mask are the lead's payload: E2h & 0Fh leaves 2.
    char32_t cp = lead & static_cast<uint8_t>(~form.mask);
    for (size_t k = 1; k < form.length; ++k) {
      const auto next = static_cast<uint8_t>(text[*at + k]);
      if ((next & kContinuationMask) != kContinuation) return std::nullopt;
      // For E2h 96h 88h, cp goes from 2 to 96h to 2588h.
      cp = (cp << 6) | (next & kContinuationBits);
    }
    // C0h 80h would decode to 0, below the 80h its length requires, so it is refused as overlong.
    if (cp < form.smallest || cp > kMaxCodePoint) return std::nullopt;
    if (cp >= kSurrogateFirst && cp <= kSurrogateLast) return std::nullopt;
    *at += form.length;
    return cp;
  }
  return std::nullopt;
}

std::optional<uint8_t> unicode_to_cp437(char32_t cp) {
  if (cp < kFirstNonAscii) return static_cast<uint8_t>(cp);
  // The search skips the lower half, so U+263A, the picture of byte 01h, gives nullopt. The
  // counter is wider than a byte because a uint8_t would wrap from FFh to 0 and the loop would
  // never end on a miss.
  for (unsigned b = kFirstNonAscii; b <= kLastByte; ++b) {
    if (kGlyphs[b] == cp) return static_cast<uint8_t>(b);
  }
  return std::nullopt;
}

bool cp437_letter(uint8_t b) {
  const char32_t cp = kGlyphs[b];
  // ASCII letters give false as well, so a caller that wants them must test for them itself.
  if (b < kFirstNonAscii) return false;
  if (cp >= kLatinLettersFirst && cp <= kLatinLettersLast) return cp != kTimes && cp != kDivide;
  return cp >= kGreekFirst && cp <= kGreekLast;
}

uint8_t cp437_upper(uint8_t b) {
  // ASCII is no letter to cp437_letter, so 'a' comes back as 'a'.
  if (!cp437_letter(b)) return b;
  const char32_t cp = kGlyphs[b];
  const bool latin_small = cp >= kLatinSmallFirst && cp <= kLatinSmallLast && cp != kDivide;
  const bool greek_small =
      cp >= kGreekSmallFirst && cp <= kGreekSmallLast && cp != kGreekFinalSigma;
  if (!latin_small && !greek_small) return b;
  // Byte 82h (U+00E9) looks for U+00C9 and gives 90h; E5h (U+03C3) gives E4h. Byte 83h (U+00E2)
  // looks for U+00C2, which the table lacks, so value_or returns 83h.
  return unicode_to_cp437(cp - kCaseDistance).value_or(b);
}

}  // namespace pc
