// A small stand-in for DOS int 21h over host files, for the door's file
// readers: open, close, read, write, seek, character output and the time.
// Paths are host paths; every open and write is logged for the tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pc/machine/clock.h"
#include "pc/machine/machine.h"
#include "pc/machine/regs.h"
#include "rtl/cpu.h"

namespace door_test {

// Installs a handler for int 21h on its own machine and binds that machine to rtl, so an interrupt
// raised by the code under test lands in call(). There carry is cleared, bx is looked up as a
// handle and ah picks the function; fail() reports an error through carry and ax. The handler
// captures this, so the object must stay at its address while in use. Tests make their files with
// TempDir and read screen, opens and writes afterwards.
class FakeDos {
 public:
  static constexpr uint16_t kErrFileNotFound = 0x02;
  static constexpr uint16_t kErrInvalidHandle = 0x06;

  struct Open {
    std::string path;
    uint8_t access;
  };
  struct Write {
    uint16_t handle;
    long offset;
    size_t length;
  };

  FakeDos() : machine_(clock_) {
    machine_.set_vector(0x21, [this](pc::Regs& r) { call(r); });
    rtl::bind_machine(&machine_);
  }
  ~FakeDos() {
    for (auto& [h, fd] : fds_) ::close(fd);
    rtl::bind_machine(nullptr);
  }

  // What DOS function 2Ch answers.
  void set_time(uint8_t h, uint8_t m, uint8_t s) { hour_ = h, minute_ = m, second_ = s; }

  std::string screen;  // characters written with function 02h
  std::vector<Open> opens;
  std::vector<Write> writes;
  size_t open_handles() const { return fds_.size(); }

 private:
  void fail(pc::Regs& r, uint16_t code) {
    r.set_carry(true);
    r.ax = code;
  }

  int fd_of(uint16_t handle) {
    auto it = fds_.find(handle);
    return it == fds_.end() ? -1 : it->second;
  }

  void call(pc::Regs& r) {
    r.set_carry(false);
    const int fd = fd_of(r.bx);
    switch (r.ah()) {
      case 0x02:
        screen += static_cast<char>(r.dl());
        break;
      case 0x2C:
        r.set_ch(hour_), r.set_cl(minute_), r.set_dh(second_), r.set_dl(0);
        break;
      case 0x3D: {
        const char* path = static_cast<const char*>(r.ptr);
        // Logged before the host open, so a failed attempt is in opens too. The host file is
        // opened read-write whatever al asks for; the requested mode shows only in the log.
        opens.push_back({path, r.al()});
        const int opened = ::open(path, O_RDWR);
        if (opened < 0) return fail(r, kErrFileNotFound);
        fds_[next_handle_] = opened;
        r.ax = next_handle_++;
        break;
      }
      case 0x3E:
        if (fd < 0) return fail(r, kErrInvalidHandle);
        ::close(fd);
        fds_.erase(r.bx);
        break;
      case 0x3F: {
        if (fd < 0) return fail(r, kErrInvalidHandle);
        const ssize_t n = ::read(fd, r.ptr, r.cx);
        r.ax = static_cast<uint16_t>(n < 0 ? 0 : n);
        break;
      }
      case 0x40: {
        if (fd < 0) return fail(r, kErrInvalidHandle);
        // The position is taken before the write, so offset is where the data starts; length is
        // the count asked for.
        writes.push_back({r.bx, ::lseek(fd, 0, SEEK_CUR), r.cx});
        const ssize_t n = ::write(fd, r.ptr, r.cx);
        r.ax = static_cast<uint16_t>(n < 0 ? 0 : n);
        break;
      }
      case 0x42: {
        if (fd < 0) return fail(r, kErrInvalidHandle);
        // cx:dx is one signed 32-bit distance: cx FFFFh with dx FFFEh is -2, a step backwards.
        const auto offset = static_cast<int32_t>((uint32_t{r.cx} << 16) | r.dx);
        const off_t at = ::lseek(fd, offset,
                                 r.al() == 0   ? SEEK_SET
                                 : r.al() == 1 ? SEEK_CUR
                                               : SEEK_END);
        if (at < 0) return fail(r, 0x19);
        // The new position is split the same way: 12345h gives ax 2345h and dx 1.
        r.ax = static_cast<uint16_t>(at & 0xFFFF);
        r.dx = static_cast<uint16_t>(at >> 16);
        break;
      }
      default:
        fail(r, 0x01);
    }
  }

  // Must stay above machine_, which is constructed from it; members are built in declaration
  // order.
  pc::VirtualClock clock_;
  pc::Machine machine_;
  std::map<uint16_t, int> fds_;
  // DOS keeps 0 to 4 for its standard handles. Numbers count up and a closed one is not handed out
  // again.
  uint16_t next_handle_ = 5;
  uint8_t hour_ = 0, minute_ = 0, second_ = 0;
};

// A scratch folder of host files for one test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = ::testing::TempDir() + "karov_door_XXXXXX";
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  std::string file(const std::string& name, const std::string& bytes) const {
    const std::string p = path_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace door_test
