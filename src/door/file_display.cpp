#include "door/file_display.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "door/session.h"
#include "door/terminal_in.h"
#include "door/terminal_out.h"
#include "door/time_keeping.h"
#include "rtl/dos.h"

namespace door {

namespace {

// Read and write access, others may open it too (deny none).
constexpr uint8_t kOpenReadWriteDenyNone = rtl::kShareDenyNone | rtl::kAccessReadWrite;
// A file is read this many bytes at a time.
constexpr uint16_t kPieceSize = 2000;
static_assert(kPieceSize <= kFileBufferSize, "a piece fits the buffer");

// Text is gathered in a line buffer of this many characters (and a NUL)
// and written out in flushes.
constexpr int kLineBufferChars = 254;
// A line that runs past this column without a line feed wraps on the
// caller's screen and counts as a line of its own.
constexpr int kWrapColumn = 81;

constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kEndOfFileMark = 0x1A;

constexpr int kMoreNonstop = 0;
constexpr int kMoreStop = 2;

constexpr const char* kOpenErrorLead = "\a\r\n";
constexpr const char* kOpenErrorText = "ERROR: Unable to open: ";

// What each byte of a file goes into the line buffer as: a tab as a space,
// the end-of-file mark as a NUL (which hides the rest of its flush).
constexpr std::array<uint8_t, 256> kShownAs = [] {
  std::array<uint8_t, 256> shown{};
  for (int b = 0; b < 256; ++b) shown[b] = static_cast<uint8_t>(b);
  shown[kTab] = ' ';
  shown[kEndOfFileMark] = 0;
  return shown;
}();

// The buffer a display reads through until door_init hands one over.
uint8_t own_buffer[kFileBufferSize];

// Where the next piece is read to.
uint8_t* buffer() {
  return file_display.file_buffer ? file_display.file_buffer : own_buffer;
}

// Reads the next piece into the buffer; 0 at the end of the file or on a
// read error.
uint16_t read_piece(int handle) {
  const long got = rtl::dos_read(handle, buffer(), kPieceSize);
  return got < 0 ? 0 : static_cast<uint16_t>(got);
}

// Why the gathered text goes out now.
enum class Flush { kPageEnd, kPieceEnd, kLineBufferFull };

// How the display of one piece ended.
enum class PieceEnd { kUsedUp, kEnd, kStop };

// The state of one display. The counters that every byte moves lie apart,
// so that each one's step stays a step of its own.
struct Display {
  int line_length = 0;  // characters in the line buffer
  bool paging = true;
  int flushed_to = 0;      // where the characters since the last flush start
  uint8_t line_count = 0;  // lines of the current page
  int column = 0;          // since the last line feed
  int handle = -1;
  char line[kLineBufferChars + 1] = {};
};

// True when the caller asked for the rest non-stop with a stacked "NS". The
// stacked token is used up whatever it is.
bool nonstop_requested() {
  return door_next_command() && input.command_word[0] == 'N' && input.command_word[1] == 'S';
}

// Puts one byte of the file at `out` in the line buffer and moves the
// column on; true when it ends a screen line.
bool gather(char*& out, int& column, uint8_t byte) {
  byte = kShownAs[byte];
  *out++ = static_cast<char>(byte);
  ++column;
  // A line feed starts the column again, so the two never both end a line.
  if (byte != kLineFeed && column <= kWrapColumn) return false;
  column = 0;
  return true;
}

// True when the page is full and its prompt is due.
bool page_full(const Display& d) {
  const uint8_t page = session.page_length;
  return d.paging && page != 0 && static_cast<int8_t>(d.line_count) >= static_cast<int8_t>(page);
}

// How many bytes from `pos` of a piece of `n` may be gathered before the
// piece's end or a full line buffer makes a flush due.
uint16_t run_length(const Display& d, uint16_t pos, uint16_t n) {
  return static_cast<uint16_t>(std::min<int>(n - pos, kLineBufferChars - d.line_length));
}

// Writes what was gathered since the last flush; a NUL among it hides the
// rest of this flush.
void flush(Display& d, Flush why) {
  if (why == Flush::kLineBufferFull && d.line_count == session.page_length) d.line_count = 0;
  d.line[d.line_length] = '\0';
  door_ansi_puts(d.line + d.flushed_to);
  if (d.line_length == kLineBufferChars) d.line_length = 0;
  d.flushed_to = d.line_length;
}

// Between two bytes of a piece, after a flush: the paging prompt when the
// page is full. False when the caller answered N.
bool after_flush(Display& d) {
  if (session.page_length == 0) {
    d.line_count = 0;
    return true;
  }
  if (d.line_count == session.page_length) {
    const int answer = door_more_prompt();
    d.line_count = 0;
    if (answer == kMoreStop) return false;
    if (answer == kMoreNonstop) d.paging = false;
    door_check_time();
    return true;
  }
  session.minute_tick = 0;
  door_check_time();
  return true;
}

// How a run of bytes ended.
enum class RunEnd { kDone, kPageFull, kEnd };

// Gathers the bytes from `from` up to `to`, asking before each whether
// output was stopped: kEnd at the end of the session or a Ctrl-K, kPageFull
// after a byte that fills the page. The place and the column stay in locals
// while it runs: the key check is a call through a vector, across which
// counters kept in the display would be stored and loaded again at every
// byte.
RunEnd gather_run(Display& d, const uint8_t*& from, const uint8_t* to) {
  const uint8_t* in = from;
  char* out = d.line + d.line_length;
  int column = d.column;
  RunEnd end = RunEnd::kDone;
  while (in < to) {
    // Nothing runs between the check's answer and the test below, so a
    // flag still clear in the answer is still clear here.
    const int aborted = door_abort_pressed();
    if (aborted) input.output_aborted = 1;
    if (session.terminate_requested == 1 || aborted) [[unlikely]] {
      end = RunEnd::kEnd;
      break;
    }
    if (!gather(out, column, *in++)) continue;
    // Only a byte that ends a line can fill the page.
    ++d.line_count;
    if (page_full(d)) {
      end = RunEnd::kPageFull;
      break;
    }
  }
  from = in;
  d.line_length = static_cast<int>(out - d.line);
  d.column = column;
  return end;
}

// Shows one piece of `n` bytes byte by byte. The bytes go in runs that end
// where the piece ends or the line buffer fills, or sooner where a line
// fills the page; each run is one flush.
PieceEnd show_piece(Display& d, uint16_t n) {
  const uint8_t* piece = buffer();
  for (uint16_t pos = 0; pos < n;) {
    const uint8_t* in = piece + pos;
    const uint8_t* const run_end = in + run_length(d, pos, n);
    RunEnd end = RunEnd::kDone;
    // The page may be full before the run (a page length past 127 compares
    // below a count of 0): then it is looked at after the first byte too.
    if (page_full(d)) [[unlikely]] {
      end = gather_run(d, in, in + 1);
      if (end == RunEnd::kDone && page_full(d)) end = RunEnd::kPageFull;
    }
    if (end == RunEnd::kDone) end = gather_run(d, in, run_end);
    pos = static_cast<uint16_t>(in - piece);
    if (end == RunEnd::kEnd) return PieceEnd::kEnd;
    Flush why = Flush::kPageEnd;
    if (end == RunEnd::kDone) why = pos == n ? Flush::kPieceEnd : Flush::kLineBufferFull;
    flush(d, why);
    reset_idle();
    if (pos < n && !after_flush(d)) return PieceEnd::kStop;
  }
  session.minute_tick = 0;
  door_check_time();
  return PieceEnd::kUsedUp;
}

// Shows the open file piece by piece until its end, N at the prompt, Ctrl-K
// or the end of the session.
void show_pieces(Display& d) {
  door_abort_check_on();
  for (;;) {
    const uint16_t n = read_piece(d.handle);
    if (n == 0) return;
    if (show_piece(d, n) != PieceEnd::kUsedUp) return;
  }
}

// Says that the file could not be opened, in the game's words if it gave any.
void report_open_error(const char* path) {
  if (file_display.show_file_missing_text[0] != '\0') {
    door_print_strings(file_display.show_file_missing_text, nullptr);
  } else {
    door_print_strings(kOpenErrorLead, kOpenErrorText, path, nullptr);
  }
}

}  // namespace

FileDisplay file_display;

// Takes the buffer files are read through.
void file_display_set_buffer(uint8_t* b) {
  file_display.file_buffer = b;
}

// Shows a file on both sides with paging; 0 when it was shown, 1 when it
// could not be opened.
int door_show_file(const char* path) {
  door_newline();
  const uint8_t saved_attr = local_get_attr();
  Display d;
  if (nonstop_requested()) d.paging = false;
  int result = 0;
  d.handle = rtl::dos_open(path, kOpenReadWriteDenyNone);
  if (d.handle >= 0) {
    show_pieces(d);
    rtl::dos_close(d.handle);
  } else {
    report_open_error(path);
    result = 1;
  }
  local_set_attr(saved_attr);
  input.command_buffer[0] = '\0';
  door_abort_check_off();
  return result;
}

// Back to the start values.
void file_display_reset() {
  file_display = FileDisplay{};
}

}  // namespace door
