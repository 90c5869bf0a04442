#include "door/file_display.h"

#include "door/session.h"
#include "door/terminal_out.h"
#include "rtl/cpu.h"

namespace door {

namespace {

constexpr uint8_t kDosInterrupt = 0x21;
constexpr uint8_t kDosOpen = 0x3D;
constexpr uint8_t kDosClose = 0x3E;
constexpr uint8_t kDosRead = 0x3F;
// Read and write access, others may open it too (deny none).
constexpr uint8_t kOpenReadWriteDenyNone = 0x42;
// A file is read this many bytes at a time.
constexpr uint16_t kPieceSize = 2000;
static_assert(kPieceSize < kFileBufferSize, "a piece and its NUL fit the buffer");

// The buffer door_init hands over; until then, one of our own.
uint8_t own_buffer[kFileBufferSize];
uint8_t* file_buffer = nullptr;

// Where the next piece is read to.
uint8_t* buffer() {
  return file_buffer ? file_buffer : own_buffer;
}

// Opens a file for display; false when DOS refused.
bool open_file(const char* path, uint16_t& handle) {
  pc::Regs r;
  r.set_ah(kDosOpen);
  r.set_al(kOpenReadWriteDenyNone);
  r.ptr = const_cast<char*>(path);
  rtl::int86(kDosInterrupt, r);
  if (r.carry()) return false;
  handle = r.ax;
  return true;
}

// Reads the next piece into the buffer, NUL-terminated; 0 at the end of the
// file or on a read error.
uint16_t read_piece(uint16_t handle) {
  pc::Regs r;
  r.set_ah(kDosRead);
  r.bx = handle;
  r.cx = kPieceSize;
  r.ptr = buffer();
  rtl::int86(kDosInterrupt, r);
  const uint16_t n = r.carry() ? 0 : r.ax;
  buffer()[n] = 0;
  return n;
}

// Closes the displayed file.
void close_file(uint16_t handle) {
  pc::Regs r;
  r.set_ah(kDosClose);
  r.bx = handle;
  rtl::int86(kDosInterrupt, r);
}

}  // namespace

// Takes the buffer files are read through.
void file_display_set_buffer(uint8_t* b) {
  file_buffer = b;
}

// Shows a file on both sides, piece by piece, without paging for now.
int door_show_file(const char* path) {
  uint16_t handle = 0;
  if (!open_file(path, handle)) return 1;
  while (session.terminate_requested != 1 && read_piece(handle) != 0) {
    door_ansi_puts(reinterpret_cast<const char*>(buffer()));
  }
  close_file(handle);
  return 0;
}

// Back to the start values.
void file_display_reset() {
  file_buffer = nullptr;
}

}  // namespace door
