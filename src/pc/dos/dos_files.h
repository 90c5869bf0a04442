// DOS file handles over host files: the handle table, the access byte and
// its sharing modes, and region locks, all of which hold between processes.
// Only regular host files are DOS files: a device or a FIFO (through a link
// or not) is refused as access denied, and no open ever waits.
//
// Sharing and region locks are kept with Linux open-file-description locks,
// which belong to one host open (not to the process), so two DOS opens in
// one process conflict just as two nodes of a board do.
//
// Sharing markers. Every DOS open takes shared (read) locks on single marker
// bytes far above any data a DOS file can hold (from 2^62 up), one byte for
// each fact about it that another open must know: "open in compatibility
// mode", "compatibility open with write access", "open in a deny mode",
// "deny-mode open holding read access", "... holding write access", "denies
// read to others", "denies write to others". An open first takes its own
// markers, then tests the markers the sharing rules judge it by (for a
// compatibility open those of the deny-mode opens, for a deny-mode open all)
// with an exclusive-lock probe, which reports the markers held by any other
// open; the sharing rules decide from that set. Taking before testing means
// two opens racing in two processes can never both succeed when they conflict
// (at worst both are refused). Closing the last handle of an open drops its
// markers with its host file.
//
// Region locks are shared locks on the data bytes themselves, placed before
// the region is tested with an exclusive probe for anyone else's lock (the
// same take-then-test order); reads and writes test their range the same way.
// Regions below 2^33 (a 32-bit offset plus a 32-bit length) can never reach
// the markers. Using shared locks lets a handle opened for reading lock too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "pc/dos/dos_paths.h"

namespace pc {

enum class FileAccess : uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
enum class ShareMode : uint8_t {
  kCompat = 0,
  kDenyAll = 1,
  kDenyWrite = 2,
  kDenyRead = 3,
  kDenyNone = 4,
};

// Fields of the access byte (AL of an open).
constexpr uint8_t kAccessField = 0x07;
constexpr uint8_t kAccessReservedBit = 0x08;
constexpr uint8_t kShareField = 0x70;
constexpr int kShareShift = 4;
constexpr uint8_t kAccessPrivate = 0x80;  // not inherited by a child

// File attribute bits of a create.
constexpr uint16_t kAttrReadOnly = 0x01;
constexpr uint16_t kAttrVolume = 0x08;
constexpr uint16_t kAttrDirectory = 0x10;

// Device information word (IOCTL get device info).
constexpr uint16_t kInfoConsoleIn = 0x0001;
constexpr uint16_t kInfoConsoleOut = 0x0002;
constexpr uint16_t kInfoNulDevice = 0x0004;
constexpr uint16_t kInfoFastOutput = 0x0010;
constexpr uint16_t kInfoRawMode = 0x0020;
constexpr uint16_t kInfoNotEof = 0x0040;
constexpr uint16_t kInfoIsDevice = 0x0080;
constexpr uint16_t kInfoCtrlStrings = 0x4000;
constexpr uint16_t kInfoDriveField = 0x003F;  // files: drive number, 0 = A:
constexpr uint16_t kInfoNotWritten = 0x0040;  // files: unchanged since open

// A decoded access byte.
struct OpenMode {
  FileAccess access = FileAccess::kRead;
  ShareMode share = ShareMode::kCompat;
  bool inherit = true;
};

// The access byte's fields, or nothing when it names no valid access or mode.
std::optional<OpenMode> decode_access_byte(uint8_t access_byte);

// The facts about opens that the sharing rules look at, one bit per marker.
using ShareMarkers = uint8_t;
namespace share_marker {
constexpr ShareMarkers kCompatOpen = 1 << 0;
constexpr ShareMarkers kCompatWrite = 1 << 1;
constexpr ShareMarkers kDenyModeOpen = 1 << 2;
constexpr ShareMarkers kDenyModeRead = 1 << 3;
constexpr ShareMarkers kDenyModeWrite = 1 << 4;
constexpr ShareMarkers kDeniesRead = 1 << 5;
constexpr ShareMarkers kDeniesWrite = 1 << 6;
constexpr int kCount = 7;
}  // namespace share_marker

// The markers an open in `mode` holds.
ShareMarkers markers_of(OpenMode mode);

// Whether an open in `wanted` may join the opens whose markers are `others`:
// 0 if it may, else the DOS error. Compatibility opens always share with each
// other; a deny mode meets a deny mode by what each denies and holds; the two
// kinds mix only for reading a read-only file, with the deny side in deny-write
// or deny-none. A compatibility open refused because a deny-mode open came
// first gets 20h (where DOS would raise its critical-error interrupt); every
// other refusal gets 05h.
uint8_t sharing_verdict(OpenMode wanted, ShareMarkers others, bool read_only_file);

// Outcome of a file service: `error` 0 on success, `value` its result.
struct DosResult {
  uint8_t error = 0;
  uint32_t value = 0;
  bool ok() const { return error == 0; }
};

// The standard handles 0-4 (CON three times, AUX, PRN) and up to 20 handles
// in all, as a program's handle table at its default size. Handles made by
// duplication share one open: position, locks and all.
class DosFiles {
 public:
  static constexpr uint16_t kMaxHandles = 20;
  // The drive of a path without a letter: C:.
  static constexpr uint8_t kDefaultDrive = 2;
  // Where console output goes; `raw` is set when the program switched the
  // console to raw mode (no tab expansion).
  using ConsoleWriter = std::function<void(std::string_view bytes, bool raw)>;
  // Where what the program prints on PRN goes (nowhere when empty).
  using PrinterWriter = std::function<void(std::string_view bytes)>;

  DosFiles(const DosPaths& paths, ConsoleWriter console, PrinterWriter printer = {});
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // Creates or truncates a file, opened read/write in compatibility mode.
  DosResult create(std::string_view path, uint16_t attributes);
  // Function 5Bh: creates the file only if it does not exist yet (50h when
  // it does), in one step, so two programs creating it at once cannot empty
  // what the other has already written.
  DosResult create_new(std::string_view path, uint16_t attributes);
  // Opens an existing file with an access byte; the position starts at 0.
  DosResult open(std::string_view path, uint8_t access_byte);
  DosResult close(uint16_t handle);
  DosResult read(uint16_t handle, void* buffer, uint16_t count);
  // Writes `count` bytes; a count of 0 cuts or extends the file to the
  // current position.
  DosResult write(uint16_t handle, const void* data, uint16_t count);
  // Moves the position from the start, the position or the end (origin 0-2);
  // the value is the new 32-bit position (a seek before 0 wraps, as DOS keeps
  // it, and later I/O there transfers nothing).
  DosResult seek(uint16_t handle, uint8_t origin, int32_t offset);
  DosResult remove(std::string_view path);
  DosResult rename(std::string_view from, std::string_view to);
  DosResult device_info(uint16_t handle) const;
  // Sets the device information word of a device handle (raw/cooked).
  DosResult set_device_info(uint16_t handle, uint16_t info);
  DosResult duplicate(uint16_t handle);
  DosResult force_duplicate(uint16_t handle, uint16_t target);
  DosResult lock(uint16_t handle, uint32_t offset, uint32_t length);
  DosResult unlock(uint16_t handle, uint32_t offset, uint32_t length);

  // Whether the handle is the console (not redirected to a file).
  bool is_console(uint16_t handle) const {
    const OpenFile* f = peek(handle);
    return f && f->device == Device::kConsole;
  }
  // The same, and whether the console is in raw mode there (asked for every
  // character a program prints, hence here in full).
  enum class ConsoleMode { kNotConsole, kCooked, kRaw };
  ConsoleMode console_mode(uint16_t handle) const {
    const OpenFile* f = peek(handle);
    if (!f || f->device != Device::kConsole) return ConsoleMode::kNotConsole;
    return f->raw ? ConsoleMode::kRaw : ConsoleMode::kCooked;
  }
  // Closes every handle and puts the standard devices back on 0-4.
  void reset();

 private:
  enum class Device : uint8_t { kNone, kConsole, kAux, kPrinter };
  struct Region {
    uint64_t offset;
    uint64_t length;
    bool overlaps(uint64_t o, uint64_t l) const { return o < offset + length && offset < o + l; }
  };
  // One DOS open: a host file (or a device), shared by the handles duplicated
  // from it.
  struct OpenFile {
    int fd = -1;
    Device device = Device::kNone;
    FileAccess access = FileAccess::kReadWrite;
    bool inherit = true;
    uint8_t drive = kDefaultDrive;
    uint32_t position = 0;
    bool written = false;
    bool raw = false;
    std::vector<Region> regions;
    ~OpenFile();
  };
  std::shared_ptr<OpenFile> entry(uint16_t handle) const;
  // The open file behind a handle without taking a share of it, for calls
  // that cannot close it meanwhile (the console's every byte comes here).
  OpenFile* peek(uint16_t handle) const {
    return handle < handles_.size() ? handles_[handle].get() : nullptr;
  }
  std::optional<uint16_t> free_handle() const;
  DosResult place(std::shared_ptr<OpenFile> file);
  DosResult open_host(const ResolvedPath& where, OpenMode mode, uint8_t drive);
  bool in_use(const std::string& host_path) const;

  const DosPaths& paths_;
  ConsoleWriter console_;
  PrinterWriter printer_;
  std::vector<std::shared_ptr<OpenFile>> handles_;
};

}  // namespace pc
