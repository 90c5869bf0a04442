// The board's drop files: which format a path names, the readers that fill
// the session from them, and the close (with the PCBOARD.SYS write-back) at
// the end of the session.
//
// Each reader is a little DOS glue (open with the format's sharing mode,
// read into drop_image, keep the handle) around a parser from bytes to the
// session that needs no machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "door/session.h"
#include "rtl/dos.h"

namespace door {

// DOS access bytes of the drop-file and USERS-file opens. PCBOARD.SYS and
// the USERS file are written back; the line-oriented drop files never are,
// so they are opened for reading only (a board may leave them read-only).
constexpr uint8_t kPcboardOpenAccess = rtl::kShareDenyAll | rtl::kAccessReadWrite;
constexpr uint8_t kTextDropOpenAccess = rtl::kShareDenyNone | rtl::kAccessReadWrite;
constexpr uint8_t kTextDropReadAccess = rtl::kShareDenyNone | rtl::kAccessRead;

// Chooses the format from the file name of an upper-cased path (first match
// wins: DOOR32.SYS, PCBOARD.SYS, CALLINFO.BBS, DORINFO, GENERIC.SYS, else
// DOOR.SYS) into session.drop_format; for DORINFOn.DEF the node digit n
// becomes the first character of session.node_number. The folders on the
// way never count.
void select_drop_format(const char* upper_path);

// The file's own name in a path: what follows its last backslash, slash or
// drive colon.
const char* drop_file_name(const char* path);

// Reads PCBOARD.SYS into the session. Returns 0, or 1 after a message on the
// local screen.
int read_pcboard_sys(const char* path);
// Reads the line-oriented format that session.drop_format names. Returns 0,
// or 1 after a message on the local screen.
int read_line_drop_file(const char* path);
// At the end of the session: writes a PCBOARD.SYS image back as long as it
// was read (after pcboard_finish_image), then closes the drop file of any
// format. Write and close errors are ignored.
void drop_file_close_at_exit();

// --- parsing, without a machine

// The most lines any format reads.
constexpr size_t kMaxDropLines = 52;

// A drop file cut into NUL-terminated lines. A CR LF pair or a bare LF ends a
// line; a CR followed by anything else stays in its line; a Ctrl-Z counts as
// a CR; a CR (or Ctrl-Z) in the file's last byte is dropped. Lines the file
// does not have read as empty.
struct DropLines {
  char text[kDropImageSize + 2];
  const char* line[kMaxDropLines];
  uint8_t count;  // line ends seen, modulo 256

  // Line n, counted from 1; empty when the file has no such line.
  const char* operator[](size_t n) const;
};

// Cuts at most kDropImageSize bytes of a drop file into lines.
void split_drop_lines(const uint8_t* data, size_t len, DropLines& out);

// Fills the session from a line-oriented drop file of the given format;
// `start_time` (HH:MM:SS) is the clock reading taken as the door starts.
// The names are taken without their control characters.
// DOOR32.SYS: comm type 1 or 2 is a caller on COM1, anything else local; a
// time left above 1440 minutes is read as seconds; emulation 1-4 is ANSI.
void parse_line_drop_file(const uint8_t* data, size_t len, DropFormat format,
                          const char* start_time, DoorSession& s);

}  // namespace door
