/*
 * Turns each file call into a register set, issues int 21h through dos_call and turns the carry
 * flag back into a handle, count or bool. Small helpers fill in the function number with a path or
 * handle, and the calls add the remaining registers. A failure leaves its code in one shared state
 * that a later success does not clear, so the code means something only after a call has reported
 * failure.
 */
#include "rtl/dos.h"

namespace rtl {
namespace {

constexpr uint16_t kNormalAttributes = 0x0000;
// DOS takes 32-bit offsets and lengths as two 16-bit halves.
constexpr int kWordBits = 16;
constexpr uint32_t kLowWord = 0xFFFF;

struct DosState {
  uint16_t last_error = 0;
};
DosState state;

// Registers for a call of function `fn` on `path`.
Regs path_call(uint8_t fn, const char* path) {
  Regs r;
  r.set_ah(fn);
  r.ptr = const_cast<char*>(path);
  return r;
}

// Registers for a call of function `fn` on a handle.
Regs handle_call(uint8_t fn, int handle) {
  Regs r;
  r.set_ah(fn);
  r.bx = static_cast<uint16_t>(handle);
  return r;
}

uint16_t high_word(uint32_t v) {
  return static_cast<uint16_t>(v >> kWordBits);
}
uint16_t low_word(uint32_t v) {
  return static_cast<uint16_t>(v & kLowWord);
}

// Creates with one of the two create functions; the handle, or -1.
int create_call(uint8_t fn, const char* path) {
  Regs r = path_call(fn, path);
  r.cx = kNormalAttributes;
  return dos_call(r) ? r.ax : -1;
}

// Reads or writes up to n bytes; the count moved, or -1.
long transfer(uint8_t fn, int handle, const void* buf, size_t n) {
  Regs r = handle_call(fn, handle);
  // CX holds 16 bits, so n must stay within 65535: 65536 would become 0, and a write of 0 bytes
  // sets the file's end.
  r.cx = static_cast<uint16_t>(n);
  r.ptr = const_cast<void*>(buf);
  return dos_call(r) ? r.ax : -1;
}

// Locks or unlocks a region of the file.
bool region_call(uint8_t what, int handle, uint32_t offset, uint32_t length) {
  Regs r = handle_call(kDosLockRegion, handle);
  r.set_al(what);
  // The high half goes in the first register of each pair: offset 0x00012345 gives CX 0x0001 and
  // DX 0x2345.
  r.cx = high_word(offset);
  r.dx = low_word(offset);
  r.si = high_word(length);
  r.di = low_word(length);
  return dos_call(r);
}

}  // namespace

bool dos_call(Regs& r) {
  int86(kDosInterrupt, r);
  if (!r.carry()) return true;
  state.last_error = r.ax;
  return false;
}

uint16_t last_dos_error() {
  return state.last_error;
}

void set_dos_error(uint16_t code) {
  state.last_error = code;
}

int dos_open(const char* path, uint8_t access) {
  Regs r = path_call(kDosOpen, path);
  r.set_al(access);
  return dos_call(r) ? r.ax : -1;
}

int dos_create(const char* path) {
  return create_call(kDosCreate, path);
}

int dos_create_new(const char* path) {
  return create_call(kDosCreateNew, path);
}

long dos_read(int handle, void* buf, size_t n) {
  return transfer(kDosRead, handle, buf, n);
}

long dos_write(int handle, const void* buf, size_t n) {
  return transfer(kDosWrite, handle, buf, n);
}

bool dos_seek(int handle, int32_t offset, int origin, uint32_t* pos) {
  Regs r = handle_call(kDosSeek, handle);
  r.set_al(static_cast<uint8_t>(origin));
  // A negative offset keeps its two's complement bits: -2 becomes 0xFFFFFFFE, giving CX 0xFFFF and
  // DX 0xFFFE.
  const auto raw = static_cast<uint32_t>(offset);
  r.cx = high_word(raw);
  r.dx = low_word(raw);
  if (!dos_call(r)) return false;
  // The answer comes back in DX:AX, not in the CX:DX of the request; after a failure `pos` is left
  // untouched.
  if (pos) *pos = (static_cast<uint32_t>(r.dx) << kWordBits) | r.ax;
  return true;
}

bool dos_close(int handle) {
  Regs r = handle_call(kDosClose, handle);
  return dos_call(r);
}

bool dos_lock(int handle, uint32_t offset, uint32_t length) {
  return region_call(kLockRegion, handle, offset, length);
}

bool dos_unlock(int handle, uint32_t offset, uint32_t length) {
  return region_call(kUnlockRegion, handle, offset, length);
}

bool dos_truncate(int handle, uint32_t size) {
  static const char kNothing = 0;
  // The seek must come first, because the empty write sets the end at the file pointer. If it
  // fails, the write is skipped and the length stays as it was.
  return dos_seek(handle, static_cast<int32_t>(size), kSeekSet) &&
         dos_write(handle, &kNothing, 0) >= 0;
}

bool dos_delete(const char* path) {
  Regs r = path_call(kDosDelete, path);
  return dos_call(r);
}

bool dos_rename(const char* old_path, const char* new_path) {
  Regs r = path_call(kDosRename, old_path);
  r.ptr2 = const_cast<char*>(new_path);
  return dos_call(r);
}

void dos_reset() {
  state = DosState{};
}

}  // namespace rtl
