// The program's words for DOS and the BIOS, as a DOS C compiler's <dos.h>
// and <io.h> give them: the interrupt numbers, the register set, the exec
// parameter block, the function numbers the program calls, the access and
// sharing bits of an open, DOS's error codes, and the file calls on handles.
//
// Every file call goes through int 21h, so the program's own hooks on that
// vector see it; a failed one keeps its DOS error for last_dos_error().
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/dos/dos_errors.h"
#include "pc/dos/exec_params.h"
#include "pc/machine/regs.h"
#include "rtl/cpu.h"

namespace rtl {

// The registers of a software interrupt, a vector's handler, and the
// parameter block of load-and-execute.
using Regs = pc::Regs;
using Handler = pc::Handler;
using ExecParams = pc::ExecParams;

// --- interrupt numbers
constexpr uint8_t kTimerInterrupt = 0x08;  // IRQ 0, the timer tick
constexpr uint8_t kVideoInterrupt = 0x10;
constexpr uint8_t kKeyboardInterrupt = 0x16;
constexpr uint8_t kDosInterrupt = 0x21;
constexpr uint8_t kBreakInterrupt = 0x23;  // Ctrl-Break

// --- DOS functions (AH of int 21h)
constexpr uint8_t kDosDisplayOutput = 0x02;
constexpr uint8_t kDosGetDate = 0x2A;
constexpr uint8_t kDosGetTime = 0x2C;
constexpr uint8_t kDosCreate = 0x3C;
constexpr uint8_t kDosOpen = 0x3D;
constexpr uint8_t kDosClose = 0x3E;
constexpr uint8_t kDosRead = 0x3F;
constexpr uint8_t kDosWrite = 0x40;
constexpr uint8_t kDosDelete = 0x41;
constexpr uint8_t kDosSeek = 0x42;
constexpr uint8_t kDosIoctl = 0x44;
constexpr uint8_t kDosExec = 0x4B;
constexpr uint8_t kDosReturnCode = 0x4D;
constexpr uint8_t kDosRename = 0x56;
constexpr uint8_t kDosCreateNew = 0x5B;
constexpr uint8_t kDosLockRegion = 0x5C;
constexpr uint8_t kDosGetPrefix = 0x62;

// Subfunctions (AL).
constexpr uint8_t kIoctlGetDeviceInfo = 0x00;
constexpr uint8_t kExecLoadAndRun = 0x00;
constexpr uint8_t kLockRegion = 0x00;
constexpr uint8_t kUnlockRegion = 0x01;

// --- video BIOS functions (AH of int 10h)
constexpr uint8_t kVideoSetCursor = 0x02;
constexpr uint8_t kVideoReadCursor = 0x03;
constexpr uint8_t kVideoScrollUp = 0x06;
constexpr uint8_t kVideoReadCell = 0x08;
constexpr uint8_t kVideoWriteCell = 0x09;
constexpr uint8_t kVideoTeletype = 0x0E;
// Display combination: AL 00h reads it; a BIOS that has the call answers
// 1Ah in AL, and BL 00h says no display is attached.
constexpr uint8_t kVideoDisplayCombination = 0x1A;
constexpr uint8_t kDisplayCombinationRead = 0x00;
constexpr uint8_t kDisplayCombinationDone = 0x1A;
constexpr uint8_t kDisplayNone = 0x00;

// --- keyboard BIOS functions (AH of int 16h)
constexpr uint8_t kKeyRead = 0x00;
constexpr uint8_t kKeyPeek = 0x01;

// --- the standard handles
constexpr int kStdoutHandle = 1;
constexpr int kStderrHandle = 2;
constexpr int kPrinterHandle = 4;  // PRN

// --- the access byte of an open: access in bits 0-2, sharing in bits 4-6
constexpr uint8_t kAccessRead = 0x00;
constexpr uint8_t kAccessWrite = 0x01;
constexpr uint8_t kAccessReadWrite = 0x02;
constexpr uint8_t kShareMask = 0x70;
constexpr uint8_t kShareCompat = 0x00;
constexpr uint8_t kShareDenyAll = 0x10;
constexpr uint8_t kShareDenyWrite = 0x20;
constexpr uint8_t kShareDenyRead = 0x30;
constexpr uint8_t kShareDenyNone = 0x40;

// Origins of a seek; they are DOS's own origin codes.
constexpr int kSeekSet = 0;
constexpr int kSeekCur = 1;
constexpr int kSeekEnd = 2;

// --- DOS error codes (AX with the carry flag set)
constexpr uint16_t kDosInvalidFunction = pc::dos_error::kInvalidFunction;
constexpr uint16_t kDosFileNotFound = pc::dos_error::kFileNotFound;
constexpr uint16_t kDosPathNotFound = pc::dos_error::kPathNotFound;
constexpr uint16_t kDosTooManyOpenFiles = pc::dos_error::kTooManyOpenFiles;
constexpr uint16_t kDosAccessDenied = pc::dos_error::kAccessDenied;
constexpr uint16_t kDosInvalidHandle = pc::dos_error::kInvalidHandle;
constexpr uint16_t kDosInvalidAccess = pc::dos_error::kInvalidAccessCode;
constexpr uint16_t kDosSharingViolation = pc::dos_error::kSharingViolation;
constexpr uint16_t kDosLockViolation = pc::dos_error::kLockViolation;
constexpr uint16_t kDosFileExists = pc::dos_error::kFileExists;
// Not DOS's own: a write that DOS cut short, which only a full disk does.
constexpr uint16_t kDosDiskFull = 0x27;

// --- calls

// One int 21h call; false on carry, which keeps AX as the last DOS error.
bool dos_call(Regs& r);
// The code of the last failed DOS call made through the library (0 = none
// yet), and a way for the library to report one of its own.
uint16_t last_dos_error();
void set_dos_error(uint16_t code);

// Opens an existing file with an access byte; the handle, or -1.
int dos_open(const char* path, uint8_t access);
// Creates a file or empties an existing one; the handle, or -1.
int dos_create(const char* path);
// Creates a file that does not exist yet; the handle, or -1 (kDosFileExists
// when it does).
int dos_create_new(const char* path);
// Reads or writes up to n bytes (at most 65535); the count moved, or -1. A
// write of no bytes sets the file's end at the file pointer.
long dos_read(int handle, void* buf, size_t n);
long dos_write(int handle, const void* buf, size_t n);
// Moves the file pointer by `offset` from `origin`; `pos`, when given,
// receives the new position.
bool dos_seek(int handle, int32_t offset, int origin, uint32_t* pos = nullptr);
bool dos_close(int handle);
// Locks or unlocks `length` bytes at `offset` for this handle alone.
bool dos_lock(int handle, uint32_t offset, uint32_t length);
bool dos_unlock(int handle, uint32_t offset, uint32_t length);
// Cuts or extends the file to `size` bytes; the file pointer is left there.
bool dos_truncate(int handle, uint32_t size);
bool dos_delete(const char* path);
bool dos_rename(const char* old_path, const char* new_path);
// One character through DOS display output, where the console driver reads
// it (ANSI sequences included). Inline: the local screen gets every byte
// this way.
inline void dos_display_output(uint8_t c) {
  Regs r;
  r.set_ah(kDosDisplayOutput);
  r.set_dl(c);
  int86(kDosInterrupt, r);
}

// Forgets the last DOS error (the library's start state).
void dos_reset();

}  // namespace rtl
