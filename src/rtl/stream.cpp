#include "rtl/stream.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace rtl {
namespace {

// DOS positions are signed 32-bit offsets in CX:DX.
constexpr long kLargestPosition = INT32_MAX;

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCtrlZ = 0x1A;

}  // namespace

struct File {
  // What the buffer holds: raw bytes read ahead, or raw bytes not yet written.
  enum class Phase : uint8_t { kIdle, kReading, kWriting };

  bool in_use = false;
  bool standard = false;  // out() or err(): never closed, written through
  int handle = -1;
  bool can_read = false;
  bool can_write = false;
  bool append = false;
  bool text = true;
  bool at_eof = false;
  bool failed = false;
  Phase phase = Phase::kIdle;
  size_t head = 0;   // next unread byte while reading
  size_t count = 0;  // bytes held in buf
  // A text stream's data ends at its first Ctrl-Z, for reads that come after
  // a seek past it too. What the stream knows of the file: the stored bytes
  // before clean_to hold no Ctrl-Z; data_end is the first one, once found.
  long clean_to = 0;
  long data_end = -1;
  bool position_unchecked = false;  // moved by a seek or a write: checked at the next read
  bool beyond_data = false;         // the position lies behind the end of the data
  std::array<uint8_t, kStreamBufferSize> buf{};
};

namespace {

using Phase = File::Phase;

// A standard stream on one of the console handles.
File standard_stream(int handle) {
  File f;
  f.in_use = true;
  f.standard = true;
  f.handle = handle;
  f.can_write = true;
  return f;
}

// Every stream of the program and the library's last DOS error.
struct StreamTable {
  std::array<File, kMaxOpenStreams> files{};
  File out = standard_stream(kStdoutHandle);
  File err = standard_stream(kStderrHandle);
};

StreamTable table;

// --- opening

struct OpenMode {
  char kind = 'r';  // r, w or a
  bool update = false;
  bool text = true;
};

// Parses an fopen mode: r, w or a, then any of +, t and b (not both t and b).
bool parse_mode(const char* mode, OpenMode& m) {
  if (!mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return false;
  m.kind = mode[0];
  bool saw_t = false, saw_b = false;
  for (const char* p = mode + 1; *p; ++p) {
    if (*p == '+') {
      m.update = true;
    } else if (*p == 't') {
      saw_t = true;
    } else if (*p == 'b') {
      saw_b = true;
    } else {
      return false;
    }
  }
  m.text = !saw_b;
  return !(saw_t && saw_b);
}

bool valid_share(uint8_t share) {
  return (share & ~kShareMask) == 0 && share <= kShareDenyNone;
}

uint8_t access_code(const OpenMode& m) {
  if (m.update) return kAccessReadWrite;
  return m.kind == 'r' ? kAccessRead : kAccessWrite;
}

// Creates or empties a file; a sharing mode other than compatibility needs
// a second open, since the create call always opens in compatibility mode.
int create_handle(const char* path, uint8_t access, uint8_t share) {
  int handle = dos_create(path);
  if (handle < 0 || share == kShareCompat) return handle;
  dos_close(handle);
  return dos_open(path, access | share);
}

// Gets the DOS handle an fopen mode asks for.
int open_handle(const char* path, const OpenMode& m, uint8_t share) {
  const uint8_t access = access_code(m);
  if (m.kind == 'r') return dos_open(path, access | share);
  if (m.kind == 'a') {
    // Appending never empties a file: a missing one is created only if it
    // is still missing, since another program may create it first and
    // write to it in between.
    for (int attempt = 0; attempt < 2; ++attempt) {
      int handle = dos_open(path, access | share);
      if (handle >= 0 || last_dos_error() != kDosFileNotFound) return handle;
      handle = dos_create_new(path);
      if (handle >= 0) {
        if (share == kShareCompat) return handle;
        dos_close(handle);
        return dos_open(path, access | share);
      }
      if (last_dos_error() != kDosFileExists) return -1;
    }
    return -1;
  }
  return create_handle(path, access, share);
}

File* free_slot() {
  for (File& f : table.files) {
    if (!f.in_use) return &f;
  }
  return nullptr;
}

bool usable(const File* f) {
  return f && f->in_use;
}

// --- buffer phases

bool fail(File& f) {
  f.failed = true;
  return false;
}

// Forgets where a text stream's data ends: a write may have moved its end.
void forget_data_end(File& f) {
  if (!f.text || !f.can_read) return;
  f.clean_to = 0;
  f.data_end = -1;
  f.position_unchecked = true;
}

// Writes the pending bytes, at the end of the file for an append stream.
bool write_pending(File& f) {
  const size_t n = f.count;
  f.count = 0;
  if (n == 0) return true;
  forget_data_end(f);
  uint32_t end = 0;
  if (f.append && !dos_seek(f.handle, 0, kSeekEnd, &end)) return fail(f);
  const long done = dos_write(f.handle, f.buf.data(), n);
  if (done < 0) return fail(f);
  if (static_cast<size_t>(done) < n) {
    set_dos_error(kDosDiskFull);
    return fail(f);
  }
  return true;
}

// Ends a write phase, writing out what it left in the buffer.
bool finish_writes(File& f) {
  if (f.phase != Phase::kWriting) return true;
  f.phase = Phase::kIdle;
  return write_pending(f);
}

// Drops read-ahead bytes without moving the DOS file pointer.
void forget_read_ahead(File& f) {
  if (f.phase != Phase::kReading) return;
  f.head = f.count = 0;
  f.phase = Phase::kIdle;
}

// Ends either phase so that the DOS file pointer is the stream's position.
bool settle(File& f) {
  if (f.phase == Phase::kWriting) return finish_writes(f);
  if (f.phase != Phase::kReading) return true;
  const auto unread = static_cast<int32_t>(f.count - f.head);
  forget_read_ahead(f);
  uint32_t pos = 0;
  return unread == 0 || dos_seek(f.handle, -unread, kSeekCur, &pos) || fail(f);
}

bool enter_phase(File& f, Phase phase, bool allowed) {
  if (f.phase == phase) return true;
  if (!allowed) {
    set_dos_error(kDosAccessDenied);
    return fail(f);
  }
  if (!settle(f)) return false;
  f.phase = phase;
  return true;
}

// --- reading

// Fills the buffer with the next piece of the file; false at its end or on an error.
bool refill(File& f) {
  f.head = f.count = 0;
  const long got = dos_read(f.handle, f.buf.data(), f.buf.size());
  if (got < 0) return fail(f);
  if (got == 0) {
    f.at_eof = true;
    return false;
  }
  f.count = static_cast<size_t>(got);
  return true;
}

// Reads the stored bytes from clean_to up to `pos` through the buffer, which
// holds nothing, looking for a Ctrl-Z: sets data_end at the first, or moves
// clean_to on. False on a failed DOS call; the file pointer is left anywhere.
bool scan_for_ctrl_z(File& f, long pos) {
  uint32_t at = 0;
  if (!dos_seek(f.handle, static_cast<int32_t>(f.clean_to), kSeekSet, &at)) return fail(f);
  while (f.clean_to < pos) {
    const auto want = std::min(f.buf.size(), static_cast<size_t>(pos - f.clean_to));
    const long got = dos_read(f.handle, f.buf.data(), want);
    if (got < 0) return fail(f);
    if (got == 0) return true;  // the file ends before the position
    const void* mark = std::memchr(f.buf.data(), kCtrlZ, static_cast<size_t>(got));
    if (mark) {
      f.data_end = f.clean_to + (static_cast<const uint8_t*>(mark) - f.buf.data());
      return true;
    }
    f.clean_to += got;
  }
  return true;
}

// Marks a position behind the first Ctrl-Z as beyond the data, scanning what
// the stream does not know yet. Runs before the first read after a seek or a
// write, with nothing read ahead; false on a failed DOS call.
bool check_position(File& f) {
  f.position_unchecked = false;
  uint32_t here = 0;
  if (!dos_seek(f.handle, 0, kSeekCur, &here)) return fail(f);
  const long pos = here;
  if (f.data_end < 0 && pos > f.clean_to) {
    if (!scan_for_ctrl_z(f, pos)) return false;
    if (!dos_seek(f.handle, static_cast<int32_t>(pos), kSeekSet, &here)) return fail(f);
  }
  // At data_end itself the Ctrl-Z is read and ends the data as usual.
  f.beyond_data = f.data_end >= 0 && pos > f.data_end;
  return true;
}

// The next character after translation, or kEof. A Ctrl-Z of a text stream
// stays unread, so the position keeps pointing at it.
int get_char(File& f) {
  if (f.at_eof || !enter_phase(f, Phase::kReading, f.can_read)) return kEof;
  if (f.position_unchecked && !check_position(f)) return kEof;
  if (f.beyond_data) {
    f.at_eof = true;
    return kEof;
  }
  for (;;) {
    if (f.head == f.count && !refill(f)) return kEof;
    const uint8_t b = f.buf[f.head];
    if (f.text && b == kCtrlZ) {
      f.at_eof = true;
      return kEof;
    }
    ++f.head;
    if (!(f.text && b == kCr)) return b;
  }
}

// --- writing

bool put_raw(File& f, uint8_t b) {
  if (f.count == f.buf.size() && !write_pending(f)) return false;
  f.buf[f.count++] = b;
  return true;
}

// Buffers one character, a text stream's line feed as CR LF.
bool put_char(File& f, uint8_t c) {
  if (!enter_phase(f, Phase::kWriting, f.can_write)) return false;
  if (f.text && c == kLf && !put_raw(f, kCr)) return false;
  return put_raw(f, c);
}

bool put_bytes(File& f, const uint8_t* p, size_t n) {
  bool ok = true;
  for (size_t i = 0; i < n && ok; ++i) ok = put_char(f, p[i]);
  return ok;
}

// Ends a library call: a standard stream passes its text on to DOS at once.
bool end_call(File& f, bool ok) {
  if (f.standard) ok = finish_writes(f) && ok;
  return ok;
}

// Formats into a string of whatever length the text needs.
bool format_into(std::string& text, const char* fmt, va_list args) {
  std::array<char, 256> small;
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small.data(), small.size(), fmt, copy);
  va_end(copy);
  if (n < 0) return false;
  if (static_cast<size_t>(n) < small.size()) {
    text.assign(small.data(), static_cast<size_t>(n));
    return true;
  }
  text.assign(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), fmt, args);
  text.pop_back();
  return true;
}

// After a seek: the end indicator goes, and a text stream checks at its next
// read whether the new position lies behind the end of its data.
void moved(File& f) {
  f.at_eof = false;
  f.beyond_data = false;
  f.position_unchecked = f.text && f.can_read;
}

// Moves a stream to `offset` from the end, refusing a position before the start.
int seek_from_end(File& f, long offset) {
  const long before = ftell(&f);
  if (before < 0 || offset > kLargestPosition || offset < -kLargestPosition) return -1;
  if (!finish_writes(f)) return -1;
  forget_read_ahead(f);
  uint32_t pos = 0;
  if (!dos_seek(f.handle, static_cast<int32_t>(offset), kSeekEnd, &pos)) return -1;
  if (static_cast<int32_t>(pos) < 0) {
    dos_seek(f.handle, static_cast<int32_t>(before), kSeekSet, &pos);
    set_dos_error(kDosInvalidFunction);
    return -1;
  }
  moved(f);
  return 0;
}

}  // namespace

File* fopen(const char* path, const char* mode) {
  return fsopen(path, mode, kShareCompat);
}

File* fsopen(const char* path, const char* mode, uint8_t share) {
  OpenMode m;
  if (!path || !parse_mode(mode, m) || !valid_share(share)) {
    set_dos_error(kDosInvalidAccess);
    return nullptr;
  }
  File* f = free_slot();
  if (!f) {
    set_dos_error(kDosTooManyOpenFiles);
    return nullptr;
  }
  const int handle = open_handle(path, m, share);
  if (handle < 0) return nullptr;
  *f = File{};
  f->in_use = true;
  f->handle = handle;
  f->can_read = m.kind == 'r' || m.update;
  f->can_write = m.kind != 'r' || m.update;
  f->append = m.kind == 'a';
  f->text = m.text;
  return f;
}

int fclose(File* f) {
  if (!usable(f)) return kEof;
  // An error met earlier (a write cut short by a full disk) fails the close too.
  bool ok = finish_writes(*f) && !f->failed;
  if (f->standard) return ok ? 0 : kEof;
  ok = dos_close(f->handle) && ok;
  *f = File{};
  return ok ? 0 : kEof;
}

int fgetc(File* f) {
  return usable(f) ? get_char(*f) : kEof;
}

char* fgets(char* buf, int n, File* f) {
  if (!usable(f) || !buf || n <= 0) return nullptr;
  int i = 0;
  while (i < n - 1) {
    const int c = get_char(*f);
    if (c == kEof) break;
    buf[i++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (i == 0 && n > 1) return nullptr;
  buf[i] = '\0';
  return buf;
}

size_t fread(void* buf, size_t size, size_t n, File* f) {
  if (!usable(f) || !buf || size == 0 || n > SIZE_MAX / size) return 0;
  auto* dst = static_cast<uint8_t*>(buf);
  const size_t total = size * n;
  size_t got = 0;
  while (got < total) {
    const int c = get_char(*f);
    if (c == kEof) break;
    dst[got++] = static_cast<uint8_t>(c);
  }
  return got / size;
}

int fputc(int c, File* f) {
  if (!usable(f)) return kEof;
  const auto b = static_cast<uint8_t>(c);
  return end_call(*f, put_char(*f, b)) ? b : kEof;
}

int fputs(const char* s, File* f) {
  if (!usable(f) || !s) return kEof;
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  return end_call(*f, put_bytes(*f, p, std::char_traits<char>::length(s))) ? 0 : kEof;
}

size_t fwrite(const void* buf, size_t size, size_t n, File* f) {
  if (!usable(f) || !buf || size == 0 || n > SIZE_MAX / size) return 0;
  const auto* src = static_cast<const uint8_t*>(buf);
  const size_t total = size * n;
  size_t done = 0;
  while (done < total && put_char(*f, src[done])) ++done;
  // A standard stream whose text did not reach DOS wrote nothing.
  if (!end_call(*f, true)) return 0;
  return done / size;
}

int fprintf(File* f, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int n = vfprintf(f, fmt, args);
  va_end(args);
  return n;
}

int vfprintf(File* f, const char* fmt, va_list args) {
  std::string text;
  if (!usable(f) || !fmt || !format_into(text, fmt, args)) return -1;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const bool ok = end_call(*f, put_bytes(*f, p, text.size()));
  return ok ? static_cast<int>(text.size()) : -1;
}

int fseek(File* f, long offset, int origin) {
  if (!usable(f)) return -1;
  long target = offset;
  if (origin == kSeekEnd) return seek_from_end(*f, offset);
  if (origin == kSeekCur) {
    const long here = ftell(f);
    if (here < 0) return -1;
    target = here + offset;
  } else if (origin != kSeekSet) {
    set_dos_error(kDosInvalidFunction);
    return -1;
  }
  if (target < 0 || target > kLargestPosition) {
    set_dos_error(kDosInvalidFunction);
    return -1;
  }
  if (!finish_writes(*f)) return -1;
  forget_read_ahead(*f);
  uint32_t pos = 0;
  if (!dos_seek(f->handle, static_cast<int32_t>(target), kSeekSet, &pos)) return -1;
  moved(*f);
  return 0;
}

long ftell(File* f) {
  if (!usable(f)) return -1;
  // An append stream's pending bytes land at the end, wherever that is now.
  if (f->append && !finish_writes(*f)) return -1;
  uint32_t pos = 0;
  if (!dos_seek(f->handle, 0, kSeekCur, &pos)) return -1;
  long here = pos;
  if (f->phase == Phase::kReading) here -= static_cast<long>(f->count - f->head);
  if (f->phase == Phase::kWriting) here += static_cast<long>(f->count);
  return here;
}

void rewind(File* f) {
  if (!usable(f)) return;
  fseek(f, 0, kSeekSet);
  clearerr(f);
}

int fflush(File* f) {
  if (f) return usable(f) && settle(*f) ? 0 : kEof;
  bool ok = true;
  for (File& each : table.files) {
    if (each.in_use) ok = settle(each) && ok;
  }
  ok = finish_writes(table.out) && ok;
  ok = finish_writes(table.err) && ok;
  return ok ? 0 : kEof;
}

int feof(File* f) {
  return usable(f) && f->at_eof ? 1 : 0;
}
int ferror(File* f) {
  return usable(f) && f->failed ? 1 : 0;
}

void clearerr(File* f) {
  if (!usable(f)) return;
  f->at_eof = false;
  f->failed = false;
}

int fileno(File* f) {
  return usable(f) ? f->handle : -1;
}

int close_all_streams() {
  int closed = 0;
  for (File& f : table.files) {
    if (!f.in_use) continue;
    fclose(&f);
    ++closed;
  }
  finish_writes(table.out);
  finish_writes(table.err);
  return closed;
}

void discard_all_streams() {
  table = StreamTable{};
  dos_reset();
}

const char* dos_error_text(uint16_t code) {
  struct Words {
    uint16_t code;
    const char* text;
  };
  static constexpr Words kWords[] = {
      {kDosInvalidFunction, "invalid function"},
      {kDosFileNotFound, "file not found"},
      {kDosPathNotFound, "path not found"},
      {kDosTooManyOpenFiles, "too many open files"},
      {kDosAccessDenied, "access denied"},
      {kDosInvalidHandle, "invalid handle"},
      {kDosInvalidAccess, "invalid access code"},
      {kDosSharingViolation, "sharing violation"},
      {kDosLockViolation, "lock violation"},
      {kDosDiskFull, "disk full"},
      {kDosFileExists, "file exists"},
  };
  for (const Words& w : kWords) {
    if (w.code == code) return w.text;
  }
  static char unknown[sizeof "DOS error FFFFh"];
  std::snprintf(unknown, sizeof unknown, "DOS error %02Xh", static_cast<unsigned>(code));
  return unknown;
}

int chsize(File* f, long size) {
  if (!usable(f)) return -1;
  if (!f->can_write) {
    set_dos_error(kDosAccessDenied);
    return -1;
  }
  if (fseek(f, size, kSeekSet) != 0) return -1;
  return dos_truncate(f->handle, static_cast<uint32_t>(size)) ? 0 : -1;
}

int remove(const char* path) {
  if (!path) return -1;
  return dos_delete(path) ? 0 : -1;
}

int rename(const char* old_path, const char* new_path) {
  if (!old_path || !new_path) return -1;
  return dos_rename(old_path, new_path) ? 0 : -1;
}

File* out() {
  return &table.out;
}
File* err() {
  return &table.err;
}

int printf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int n = vfprintf(out(), fmt, args);
  va_end(args);
  return n;
}

int puts(const char* s) {
  if (!s) return kEof;
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  const size_t n = std::char_traits<char>::length(s);
  const bool ok = put_bytes(table.out, p, n) && put_char(table.out, kLf);
  return end_call(table.out, ok) ? 0 : kEof;
}

int putchar(int c) {
  return fputc(c, out());
}

}  // namespace rtl
