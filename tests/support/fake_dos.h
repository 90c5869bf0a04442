// An in-memory DOS for the unit tests of the run-time library and the
// toolkit's file readers: the int 21h file calls on a map of files, display
// output and the console handles captured, the time of day settable, every
// open and write logged, every call counted, and a way to make the next call
// of a function fail.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pc/machine/clock.h"
#include "pc/machine/machine.h"
#include "rtl/cpu.h"

namespace karov_test {

class FakeDos {
 public:
  static constexpr uint16_t kFileNotFound = 0x02;
  static constexpr uint16_t kTooManyOpen = 0x04;
  static constexpr uint16_t kAccessDenied = 0x05;
  static constexpr uint16_t kInvalidHandle = 0x06;
  static constexpr uint16_t kInvalidAccess = 0x0C;
  static constexpr uint16_t kFirstFileHandle = 5;

  explicit FakeDos(pc::Machine& m) {
    m.set_vector(0x21, [this](pc::Regs& r) { dispatch(r); });
  }

  // The file's stored bytes (names are matched without regard to case).
  std::string& file(const std::string& name) { return files_[key(name)]; }
  bool exists(const std::string& name) const { return files_.count(key(name)) != 0; }

  // Text written to handle 1 and handle 2.
  const std::string& console_out() const { return console_out_; }
  const std::string& console_err() const { return console_err_; }

  // How many times function `ah` was called.
  int calls(uint8_t ah) const {
    auto it = calls_.find(ah);
    return it == calls_.end() ? 0 : it->second;
  }
  void clear_counts() { calls_.clear(); }

  // The access byte of the last open (3Dh).
  uint8_t last_open_access() const { return last_open_access_; }
  // Handles open now, the console's excluded.
  size_t open_handles() const { return handles_.size(); }

  // Every open (3Dh) and every write to a file (40h), in order.
  struct Open {
    std::string path;
    uint8_t access;
  };
  struct Write {
    uint16_t handle;
    long offset;
    size_t length;
  };
  std::vector<Open> opens;
  std::vector<Write> writes;
  // The characters of display output (02h).
  std::string screen;
  // What the time of day (2Ch) answers.
  void set_time(uint8_t h, uint8_t m, uint8_t s) { hour_ = h, minute_ = m, second_ = s; }

  // A file with these bytes; its name, to open it by.
  std::string put(const std::string& name, const std::string& bytes) {
    file(name) = bytes;
    return name;
  }

  // The next call of function `ah` fails with `error`.
  void fail_next(uint8_t ah, uint16_t error) { fail_[ah] = error; }
  // Bytes that writes to files may still add; a write beyond is cut short.
  void set_disk_space(size_t bytes) { disk_space_ = bytes; }

 private:
  struct Handle {
    std::string name;
    uint32_t pos = 0;
    bool can_read = false;
    bool can_write = false;
  };

  static std::string key(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
  }

  static void ok(pc::Regs& r, uint16_t ax) {
    r.ax = ax;
    r.set_carry(false);
  }
  static void error(pc::Regs& r, uint16_t code) {
    r.ax = code;
    r.set_carry(true);
  }

  void dispatch(pc::Regs& r) {
    ++calls_[r.ah()];
    if (auto it = fail_.find(r.ah()); it != fail_.end()) {
      error(r, it->second);
      fail_.erase(it);
      return;
    }
    switch (r.ah()) {
      case 0x02:
        screen += static_cast<char>(r.dl());
        return ok(r, r.ax);
      case 0x2C:
        r.set_ch(hour_), r.set_cl(minute_), r.set_dh(second_), r.set_dl(0);
        return ok(r, r.ax);
      case 0x3C:
        return create(r);
      case 0x3D:
        return open(r);
      case 0x3E:
        return close(r);
      case 0x3F:
        return read(r);
      case 0x40:
        return write(r);
      case 0x41:
        return remove(r);
      case 0x42:
        return seek(r);
      case 0x56:
        return rename(r);
      case 0x5B:
        return create_new(r);
      default:
        return error(r, 0x01);
    }
  }

  uint16_t add_handle(const std::string& name, bool can_read, bool can_write) {
    uint16_t h = kFirstFileHandle;
    while (handles_.count(h)) ++h;
    handles_[h] = Handle{name, 0, can_read, can_write};
    return h;
  }

  void create(pc::Regs& r) {
    const std::string name = key(static_cast<const char*>(r.ptr));
    files_[name].clear();
    ok(r, add_handle(name, true, true));
  }

  void create_new(pc::Regs& r) {
    const std::string name = key(static_cast<const char*>(r.ptr));
    if (files_.count(name)) return error(r, 0x50);
    files_[name].clear();
    ok(r, add_handle(name, true, true));
  }

  void open(pc::Regs& r) {
    const std::string name = key(static_cast<const char*>(r.ptr));
    opens.push_back({static_cast<const char*>(r.ptr), r.al()});
    last_open_access_ = r.al();
    const uint8_t access = r.al() & 0x07;
    if (access > 2) return error(r, kInvalidAccess);
    if (!files_.count(name)) return error(r, kFileNotFound);
    ok(r, add_handle(name, access != 1, access != 0));
  }

  void close(pc::Regs& r) {
    if (!handles_.erase(r.bx)) return error(r, kInvalidHandle);
    ok(r, 0);
  }

  void read(pc::Regs& r) {
    auto it = handles_.find(r.bx);
    if (it == handles_.end()) return error(r, kInvalidHandle);
    if (!it->second.can_read) return error(r, kAccessDenied);
    const std::string& data = files_[it->second.name];
    const size_t pos = it->second.pos;
    const size_t n = pos >= data.size() ? 0 : std::min<size_t>(r.cx, data.size() - pos);
    std::memcpy(r.ptr, data.data() + pos, n);
    it->second.pos += static_cast<uint32_t>(n);
    ok(r, static_cast<uint16_t>(n));
  }

  void write(pc::Regs& r) {
    const char* src = static_cast<const char*>(r.ptr);
    if (r.bx == 1 || r.bx == 2) {
      (r.bx == 1 ? console_out_ : console_err_).append(src, r.cx);
      return ok(r, r.cx);
    }
    auto it = handles_.find(r.bx);
    if (it == handles_.end()) return error(r, kInvalidHandle);
    if (!it->second.can_write) return error(r, kAccessDenied);
    std::string& data = files_[it->second.name];
    const size_t pos = it->second.pos;
    writes.push_back({r.bx, static_cast<long>(pos), r.cx});
    if (r.cx == 0) {
      data.resize(pos);
      return ok(r, 0);
    }
    const size_t n = std::min<size_t>(r.cx, disk_space_);
    disk_space_ -= n;
    if (data.size() < pos + n) data.resize(pos + n, '\0');
    data.replace(pos, n, src, n);
    it->second.pos += static_cast<uint32_t>(n);
    ok(r, static_cast<uint16_t>(n));
  }

  void remove(pc::Regs& r) {
    if (!files_.erase(key(static_cast<const char*>(r.ptr)))) return error(r, kFileNotFound);
    ok(r, 0);
  }

  void seek(pc::Regs& r) {
    auto it = handles_.find(r.bx);
    if (it == handles_.end()) return error(r, kInvalidHandle);
    const auto offset = static_cast<int32_t>((static_cast<uint32_t>(r.cx) << 16) | r.dx);
    uint32_t base = 0;
    if (r.al() == 1) base = it->second.pos;
    if (r.al() == 2) base = static_cast<uint32_t>(files_[it->second.name].size());
    if (r.al() > 2) return error(r, 0x01);
    it->second.pos = base + static_cast<uint32_t>(offset);
    r.dx = static_cast<uint16_t>(it->second.pos >> 16);
    ok(r, static_cast<uint16_t>(it->second.pos & 0xFFFF));
  }

  void rename(pc::Regs& r) {
    const std::string from = key(static_cast<const char*>(r.ptr));
    const std::string to = key(static_cast<const char*>(r.ptr2));
    if (!files_.count(from)) return error(r, kFileNotFound);
    if (files_.count(to)) return error(r, kAccessDenied);
    files_[to] = std::move(files_[from]);
    files_.erase(from);
    ok(r, 0);
  }

  std::map<std::string, std::string> files_;
  std::map<uint16_t, Handle> handles_;
  std::map<uint8_t, int> calls_;
  std::map<uint8_t, uint16_t> fail_;
  std::string console_out_;
  std::string console_err_;
  uint8_t last_open_access_ = 0;
  size_t disk_space_ = SIZE_MAX;
  uint8_t hour_ = 0, minute_ = 0, second_ = 0;
};

// The fake on a machine of its own, bound for the run-time library while it
// lives.
class FakeDosMachine {
 public:
  FakeDosMachine() { rtl::bind_machine(&machine_); }
  ~FakeDosMachine() { rtl::bind_machine(nullptr); }
  FakeDosMachine(const FakeDosMachine&) = delete;
  FakeDosMachine& operator=(const FakeDosMachine&) = delete;
  FakeDos& dos() { return dos_; }

 private:
  pc::VirtualClock clock_;
  pc::Machine machine_{clock_};
  FakeDos dos_{machine_};
};

}  // namespace karov_test
