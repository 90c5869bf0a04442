#include "pc/dos/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "pc/dos/dos_errors.h"

namespace pc {

namespace {

// Marker k sits at kMarkerBase + k, far above any DOS file position.
constexpr off_t kMarkerBase = off_t{1} << 62;
// The largest file a DOS position reaches here; a write beyond it writes
// nothing, as on a full disk.
constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

constexpr uint16_t kConsoleInfo = kInfoIsDevice | kInfoCtrlStrings | kInfoNotEof | kInfoFastOutput |
                                  kInfoConsoleIn | kInfoConsoleOut;
constexpr uint16_t kCharDeviceInfo = kInfoIsDevice | kInfoNotEof;

bool reads(FileAccess a) {
  return a != FileAccess::kWrite;
}
bool writes(FileAccess a) {
  return a != FileAccess::kRead;
}
bool denies_read(ShareMode m) {
  return m == ShareMode::kDenyAll || m == ShareMode::kDenyRead;
}
bool denies_write(ShareMode m) {
  return m == ShareMode::kDenyAll || m == ShareMode::kDenyWrite;
}

uint8_t error_from_errno(int e) {
  switch (e) {
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EXDEV:
      return dos_error::kNotSameDevice;
    default:
      return dos_error::kAccessDenied;
  }
}

// One byte-range OFD lock operation; false when the kernel refused it.
bool ofd_lock(int fd, short type, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Whether any other open holds a lock somewhere in the range.
bool held_by_other(int fd, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// The markers among `count` from `first` that some open other than `fd`'s own
// holds. A probe reports one lock of another open in the range asked about:
// every marker under it is held, and the markers on either side of it are
// asked about in turn. That is one question when no marker is held, and one
// per run of held markers and per gap between them otherwise.
ShareMarkers markers_held_in(int fd, int first, int count) {
  if (count <= 0) return 0;
  const off_t from = kMarkerBase + first, to = from + count;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = from;
  fl.l_len = count;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return 0;
  // The lock found may reach past the range asked about (a length of 0 runs
  // to the end of any file).
  const off_t lo = std::max<off_t>(fl.l_start, from);
  const off_t hi = fl.l_len == 0 ? to : std::min<off_t>(fl.l_start + fl.l_len, to);
  if (lo >= hi) {
    // Not a lock in the range after all: ask about each marker alone.
    ShareMarkers held = 0;
    for (int k = first; k < first + count; ++k)
      if (held_by_other(fd, kMarkerBase + k, 1)) held |= static_cast<ShareMarkers>(1 << k);
    return held;
  }
  const int a = static_cast<int>(lo - kMarkerBase), b = static_cast<int>(hi - kMarkerBase);
  const auto run = static_cast<ShareMarkers>(((1 << (b - a)) - 1) << a);
  return run | markers_held_in(fd, first, a - first) | markers_held_in(fd, b, first + count - b);
}

// The markers the sharing rules look at for a new open in `mode`, as the
// run [first, first + count): a compatibility open is judged by the deny-mode
// opens alone (whether there is one, what it denies and holds), so its
// question leaves out the compatibility markers, which other compatibility
// opens of a shared file nearly always hold and which would each cost a
// question more. A deny-mode open is judged by every marker.
struct MarkerRun {
  int first;
  int count;
};
MarkerRun markers_judged(OpenMode mode) {
  using namespace share_marker;
  if (mode.share != ShareMode::kCompat) return {0, kCount};
  static_assert(kDenyModeOpen == 1 << 2 && kDenyModeWrite == 1 << 4 && kDeniesRead == 1 << 5);
  return {2, 4};
}

// Whether any open of the file other than `fd`'s own holds it: every open
// holds at least one marker, so one question over all of them answers it.
bool held_by_another_open(int fd) {
  return held_by_other(fd, kMarkerBase, share_marker::kCount);
}

// Takes the open's own markers, then judges it against everyone else's.
uint8_t claim_sharing(int fd, OpenMode mode, bool read_only_file) {
  ShareMarkers mine = markers_of(mode);
  for (int k = 0; k < share_marker::kCount; ++k) {
    if (!(mine & (1 << k))) continue;
    // Markers side by side are taken as one range: the same locks.
    int run = 1;
    while (k + run < share_marker::kCount && (mine & (1 << (k + run)))) ++run;
    const int first = k;
    k += run - 1;
    if (!ofd_lock(fd, F_RDLCK, kMarkerBase + first, run)) {
      // A file system without byte-range locks: sharing cannot be kept,
      // and refusing every open would be worse than not keeping it.
      if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) return 0;
      return dos_error::kAccessDenied;
    }
  }
  const MarkerRun judged = markers_judged(mode);
  return sharing_verdict(mode, markers_held_in(fd, judged.first, judged.count), read_only_file);
}

bool is_read_only(const struct stat& st) {
  return (st.st_mode & kWriteBits) == 0;
}

// Opens a host file for a DOS open. Only regular files are DOS files here: a
// device or a FIFO under a game file's name would feed the program without
// end or block it for good, so it is refused as access denied. The open
// itself never waits (a FIFO with no writer would); -1 with errno set on
// failure. `st` is left with what the open found.
int open_regular(const std::string& host, int flags, struct stat& st, mode_t mode = 0) {
  const int fd = ::open(host.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

// Drive number of a DOS path for the device information word.
uint8_t drive_of(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    return static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(path[0])) - 'A');
  return DosFiles::kDefaultDrive;
}

}  // namespace

DosFiles::OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

std::optional<OpenMode> decode_access_byte(uint8_t access_byte) {
  uint8_t access = access_byte & kAccessField;
  uint8_t share = (access_byte & kShareField) >> kShareShift;
  if (access > static_cast<uint8_t>(FileAccess::kReadWrite)) return std::nullopt;
  if (share > static_cast<uint8_t>(ShareMode::kDenyNone)) return std::nullopt;
  if (access_byte & kAccessReservedBit) return std::nullopt;
  return OpenMode{static_cast<FileAccess>(access), static_cast<ShareMode>(share),
                  !(access_byte & kAccessPrivate)};
}

ShareMarkers markers_of(OpenMode mode) {
  using namespace share_marker;
  if (mode.share == ShareMode::kCompat)
    return kCompatOpen | (writes(mode.access) ? kCompatWrite : 0);
  ShareMarkers m = kDenyModeOpen;
  if (reads(mode.access)) m |= kDenyModeRead;
  if (writes(mode.access)) m |= kDenyModeWrite;
  if (denies_read(mode.share)) m |= kDeniesRead;
  if (denies_write(mode.share)) m |= kDeniesWrite;
  return m;
}

uint8_t sharing_verdict(OpenMode wanted, ShareMarkers others, bool read_only_file) {
  using namespace share_marker;
  bool reading_only = wanted.access == FileAccess::kRead;
  if (wanted.share == ShareMode::kCompat) {
    if (!(others & kDenyModeOpen)) return 0;
    bool deny_side_shares_reading = !(others & (kDeniesRead | kDenyModeWrite));
    if (read_only_file && reading_only && deny_side_shares_reading) return 0;
    return dos_error::kSharingViolation;
  }
  if (others & kCompatOpen) {
    bool lets_compat_read =
        wanted.share == ShareMode::kDenyWrite || wanted.share == ShareMode::kDenyNone;
    if (!(read_only_file && reading_only && lets_compat_read && !(others & kCompatWrite)))
      return dos_error::kAccessDenied;
  }
  bool refused = (reads(wanted.access) && (others & kDeniesRead)) ||
                 (writes(wanted.access) && (others & kDeniesWrite)) ||
                 (denies_read(wanted.share) && (others & kDenyModeRead)) ||
                 (denies_write(wanted.share) && (others & kDenyModeWrite));
  return refused ? dos_error::kAccessDenied : 0;
}

DosFiles::DosFiles(const DosPaths& paths, ConsoleWriter console, PrinterWriter printer)
    : paths_(paths), console_(std::move(console)), printer_(std::move(printer)) {
  reset();
}

DosFiles::~DosFiles() = default;

void DosFiles::reset() {
  handles_.assign(kMaxHandles, nullptr);
  auto con = std::make_shared<OpenFile>();
  con->device = Device::kConsole;
  for (uint16_t h = 0; h < 3; ++h) handles_[h] = con;
  handles_[3] = std::make_shared<OpenFile>();
  handles_[3]->device = Device::kAux;
  handles_[4] = std::make_shared<OpenFile>();
  handles_[4]->device = Device::kPrinter;
}

std::shared_ptr<DosFiles::OpenFile> DosFiles::entry(uint16_t handle) const {
  if (handle >= handles_.size()) return nullptr;
  return handles_[handle];
}

std::optional<uint16_t> DosFiles::free_handle() const {
  for (uint16_t h = 0; h < handles_.size(); ++h)
    if (!handles_[h]) return h;
  return std::nullopt;
}

DosResult DosFiles::place(std::shared_ptr<OpenFile> file) {
  std::optional<uint16_t> slot = free_handle();
  if (!slot) return {dos_error::kTooManyOpenFiles};
  handles_[*slot] = std::move(file);
  return {0, *slot};
}

// Opens the host file behind a resolved path and claims its sharing.
DosResult DosFiles::open_host(const ResolvedPath& where, OpenMode mode, uint8_t drive) {
  if (!free_handle()) return {dos_error::kTooManyOpenFiles};
  // What resolving found of the file (the open's fstat checks it again).
  struct stat st {};
  st.st_mode = where.mode;
  if (!S_ISREG(st.st_mode)) return {dos_error::kAccessDenied};
  bool read_only = is_read_only(st);
  if (read_only && writes(mode.access)) return {dos_error::kAccessDenied};
  int flags = mode.access == FileAccess::kRead ? O_RDONLY : O_RDWR;
  auto file = std::make_shared<OpenFile>();
  file->fd = open_regular(where.host, flags, st);
  if (file->fd < 0) return {error_from_errno(errno)};
  if (uint8_t refused = claim_sharing(file->fd, mode, read_only)) return {refused};
  file->access = mode.access;
  file->inherit = mode.inherit;
  file->drive = drive;
  return place(std::move(file));
}

DosResult DosFiles::open(std::string_view path, uint8_t access_byte) {
  std::optional<OpenMode> mode = decode_access_byte(access_byte);
  if (!mode) return {dos_error::kInvalidAccessCode};
  ResolvedPath where = paths_.resolve(path);
  if (where.error) return {where.error};
  if (!where.exists) return {dos_error::kFileNotFound};
  return open_host(where, *mode, drive_of(path));
}

DosResult DosFiles::create(std::string_view path, uint16_t attributes) {
  if (attributes & (kAttrVolume | kAttrDirectory)) return {dos_error::kAccessDenied};
  ResolvedPath where = paths_.resolve(path);
  if (where.error) return {where.error};
  if (!free_handle()) return {dos_error::kTooManyOpenFiles};
  struct stat st {};
  st.st_mode = where.mode;
  if (where.exists && (!S_ISREG(st.st_mode) || is_read_only(st))) return {dos_error::kAccessDenied};
  auto file = std::make_shared<OpenFile>();
  // Not O_TRUNC: the file may only be emptied once sharing allows the open.
  file->fd = open_regular(where.host, O_RDWR | O_CREAT, st, 0666);
  if (file->fd < 0) return {error_from_errno(errno)};
  OpenMode mode{FileAccess::kReadWrite, ShareMode::kCompat, true};
  if (uint8_t refused = claim_sharing(file->fd, mode, false)) return {refused};
  // A file that was empty when opened is left as it is: cutting it to 0 again
  // changes nothing in it, but has some file systems write it out when it is
  // closed, as they do to protect a file that was emptied and rewritten.
  if (st.st_size != 0 && ::ftruncate(file->fd, 0) != 0) return {dos_error::kAccessDenied};
  if (attributes & kAttrReadOnly) ::fchmod(file->fd, st.st_mode & ~kWriteBits);
  file->drive = drive_of(path);
  return place(std::move(file));
}

DosResult DosFiles::create_new(std::string_view path, uint16_t attributes) {
  if (attributes & (kAttrVolume | kAttrDirectory)) return {dos_error::kAccessDenied};
  ResolvedPath where = paths_.resolve(path);
  if (where.error) return {where.error};
  if (where.exists) return {dos_error::kFileExists};
  if (!free_handle()) return {dos_error::kTooManyOpenFiles};
  auto file = std::make_shared<OpenFile>();
  struct stat st;
  file->fd = open_regular(where.host, O_RDWR | O_CREAT | O_EXCL, st, 0666);
  if (file->fd < 0) return {errno == EEXIST ? dos_error::kFileExists : error_from_errno(errno)};
  OpenMode mode{FileAccess::kReadWrite, ShareMode::kCompat, true};
  if (uint8_t refused = claim_sharing(file->fd, mode, false)) return {refused};
  if (attributes & kAttrReadOnly) ::fchmod(file->fd, st.st_mode & ~kWriteBits);
  file->drive = drive_of(path);
  return place(std::move(file));
}

DosResult DosFiles::close(uint16_t handle) {
  if (!entry(handle)) return {dos_error::kInvalidHandle};
  handles_[handle].reset();
  return {};
}

DosResult DosFiles::read(uint16_t handle, void* buffer, uint16_t count) {
  auto f = entry(handle);
  if (!f) return {dos_error::kInvalidHandle};
  if (f->device != Device::kNone) return {0, 0};  // no console input through DOS here
  if (!reads(f->access)) return {dos_error::kAccessDenied};
  if (count == 0) return {0, 0};
  if (!buffer) return {dos_error::kAccessDenied};
  if (held_by_other(f->fd, f->position, count)) return {dos_error::kAccessDenied};
  ssize_t n = ::pread(f->fd, buffer, count, f->position);
  if (n < 0) return {dos_error::kAccessDenied};
  f->position += static_cast<uint32_t>(n);
  return {0, static_cast<uint32_t>(n)};
}

DosResult DosFiles::write(uint16_t handle, const void* data, uint16_t count) {
  OpenFile* f = peek(handle);
  if (!f) return {dos_error::kInvalidHandle};
  if (f->device == Device::kConsole) {
    // What the console shows may run a program's hooks: nothing of `f` is
    // used once it has been called.
    if (count && data && console_)
      console_(std::string_view(static_cast<const char*>(data), count), f->raw);
    return {0, count};
  }
  if (f->device == Device::kPrinter) {
    if (count && data && printer_)
      printer_(std::string_view(static_cast<const char*>(data), count));
    return {0, count};
  }
  if (f->device != Device::kNone) return {0, count};
  if (!writes(f->access)) return {dos_error::kAccessDenied};
  if (count == 0) {
    if (::ftruncate(f->fd, f->position) != 0) return {dos_error::kAccessDenied};
    f->written = true;
    return {0, 0};
  }
  if (!data) return {dos_error::kAccessDenied};
  uint64_t room = f->position < kMaxFileSize ? kMaxFileSize - f->position : 0;
  size_t n = static_cast<size_t>(std::min<uint64_t>(count, room));
  if (n == 0) return {0, 0};
  if (held_by_other(f->fd, f->position, static_cast<off_t>(n))) return {dos_error::kAccessDenied};
  ssize_t done = ::pwrite(f->fd, data, n, f->position);
  if (done < 0) return errno == ENOSPC ? DosResult{0, 0} : DosResult{dos_error::kAccessDenied};
  f->position += static_cast<uint32_t>(done);
  f->written = true;
  return {0, static_cast<uint32_t>(done)};
}

DosResult DosFiles::seek(uint16_t handle, uint8_t origin, int32_t offset) {
  constexpr uint8_t kFromPosition = 1, kFromEnd = 2;  // 0 is from the start
  auto f = entry(handle);
  if (!f) return {dos_error::kInvalidHandle};
  if (origin > kFromEnd) return {dos_error::kInvalidFunction};
  if (f->device != Device::kNone) return {0, 0};
  int64_t base = 0;
  if (origin == kFromPosition) base = f->position;
  if (origin == kFromEnd) {
    struct stat st;
    if (::fstat(f->fd, &st) != 0) return {dos_error::kAccessDenied};
    base = st.st_size;
  }
  f->position = static_cast<uint32_t>(base + offset);
  return {0, f->position};
}

// Whether some open (of this process or another) holds the file.
bool DosFiles::in_use(const std::string& host_path) const {
  struct stat st;
  int fd = open_regular(host_path, O_RDONLY, st);
  if (fd < 0) return false;
  const bool used = held_by_another_open(fd);
  ::close(fd);
  return used;
}

DosResult DosFiles::remove(std::string_view path) {
  ResolvedPath where = paths_.resolve(path);
  if (where.error) return {where.error};
  if (!where.exists) return {dos_error::kFileNotFound};
  struct stat st {};
  st.st_mode = where.mode;  // what resolving found, links followed
  if (!S_ISREG(st.st_mode) || is_read_only(st) || in_use(where.host))
    return {dos_error::kAccessDenied};
  if (::unlink(where.host.c_str()) != 0) return {error_from_errno(errno)};
  return {};
}

DosResult DosFiles::rename(std::string_view from, std::string_view to) {
  ResolvedPath source = paths_.resolve(from);
  if (source.error) return {source.error};
  if (!source.exists) return {dos_error::kFileNotFound};
  ResolvedPath target = paths_.resolve(to);
  if (target.error) return {target.error};
  if (target.exists || in_use(source.host)) return {dos_error::kAccessDenied};
  if (::rename(source.host.c_str(), target.host.c_str()) != 0) return {error_from_errno(errno)};
  return {};
}

DosResult DosFiles::device_info(uint16_t handle) const {
  auto f = entry(handle);
  if (!f) return {dos_error::kInvalidHandle};
  switch (f->device) {
    case Device::kConsole:
      return {0, static_cast<uint16_t>(kConsoleInfo | (f->raw ? kInfoRawMode : 0))};
    case Device::kAux:
    case Device::kPrinter:
      return {0, kCharDeviceInfo};
    case Device::kNone:
      break;
  }
  return {0,
          static_cast<uint16_t>((f->drive & kInfoDriveField) | (f->written ? 0 : kInfoNotWritten))};
}

DosResult DosFiles::set_device_info(uint16_t handle, uint16_t info) {
  auto f = entry(handle);
  if (!f) return {dos_error::kInvalidHandle};
  if (f->device == Device::kNone) return {dos_error::kInvalidFunction};
  f->raw = info & kInfoRawMode;
  return {};
}

DosResult DosFiles::duplicate(uint16_t handle) {
  auto f = entry(handle);
  if (!f) return {dos_error::kInvalidHandle};
  return place(f);
}

DosResult DosFiles::force_duplicate(uint16_t handle, uint16_t target) {
  auto f = entry(handle);
  if (!f || target >= handles_.size()) return {dos_error::kInvalidHandle};
  handles_[target] = f;
  return {};
}

DosResult DosFiles::lock(uint16_t handle, uint32_t offset, uint32_t length) {
  auto f = entry(handle);
  if (!f) return {dos_error::kInvalidHandle};
  if (f->device != Device::kNone) return {dos_error::kAccessDenied};
  if (length == 0) return {};  // an empty region locks nothing
  for (const Region& r : f->regions)
    if (r.overlaps(offset, length)) return {dos_error::kLockViolation};
  if (!ofd_lock(f->fd, F_RDLCK, offset, length)) return {dos_error::kLockViolation};
  if (held_by_other(f->fd, offset, length)) {
    ofd_lock(f->fd, F_UNLCK, offset, length);
    return {dos_error::kLockViolation};
  }
  f->regions.push_back({offset, length});
  return {};
}

DosResult DosFiles::unlock(uint16_t handle, uint32_t offset, uint32_t length) {
  auto f = entry(handle);
  if (!f) return {dos_error::kInvalidHandle};
  if (f->device != Device::kNone) return {dos_error::kAccessDenied};
  if (length == 0) return {};
  auto it = std::find_if(f->regions.begin(), f->regions.end(),
                         [&](const Region& r) { return r.offset == offset && r.length == length; });
  if (it == f->regions.end()) return {dos_error::kLockViolation};
  ofd_lock(f->fd, F_UNLCK, offset, length);
  f->regions.erase(it);
  return {};
}

}  // namespace pc
