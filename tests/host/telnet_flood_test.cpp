// A caller on the loopback who floods the door's telnet line with option
// requests and never reads what comes back. The door at its opening screen
// must hold its memory where it was: a request refused once is not answered
// again, and a caller whose answers back up is not read until it takes them.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <filesystem>
#include <string>

#include "support/drop_fixture.h"
#include "support/process_harness.h"
#include "support/session_harness.h"

namespace {

namespace fs = std::filesystem;

// The flood stops once this much is sent, or once the door has taken
// nothing for a while (it stopped reading).
constexpr size_t kFloodBytes = 32u * 1024 * 1024;
constexpr int kStalledMs = 1000;
// What the door may grow by under the flood: well below the flood itself.
constexpr long kMostGrowthKb = 8 * 1024;

struct Flood {
  const char* name;
  std::string request;  // repeated over and over
};

// Sends `request` over and over until the flood's size is reached or the
// door stops taking it; returns the bytes sent.
size_t flood(int fd, const std::string& request) {
  std::string burst;
  while (burst.size() < 64 * 1024) burst += request;
  size_t sent = 0;
  while (sent < kFloodBytes) {
    const ssize_t n = ::send(fd, burst.data(), burst.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, kStalledMs) <= 0) break;
  }
  return sent;
}

TEST(TelnetFlood, TheDoorsMemoryStaysBoundedWhateverTheCallerAsks) {
  const Flood floods[] = {
      {"DO of an unknown option", std::string("\xff\xfd\x63", 3)},
      {"WILL of an unknown option", std::string("\xff\xfb\x63", 3)},
      {"DO and DONT BINARY in turn", std::string("\xff\xfd\x00\xff\xfe\x00", 6)},
  };
  for (const Flood& f : floods) {
    SCOPED_TRACE(f.name);
    karov_test::TempDir dir;
    for (const auto& entry : fs::directory_iterator(KAROV_DATA_DIR)) {
      fs::copy_file(entry.path(), dir / entry.path().filename().string());
    }
    dir.write("DOOR.SYS", karov_test::door_sys("COM1:"));
    karov_test::DoorProcess door(KAROV_BINARY, {"--telnet", "DOOR.SYS"}, dir.path().string(),
                                 karov_test::CallerWire::kLoopbackTcp);
    // The door is up once its opening screen arrives; from then on the
    // caller reads nothing.
    ASSERT_NE(door.read_until("continue").find("continue"), std::string::npos);
    const long before = door.peak_memory_kb();
    ASSERT_GT(before, 0);
    const size_t sent = flood(door.caller_fd(), f.request);
    const long grown = door.peak_memory_kb() - before;
    EXPECT_LT(grown, kMostGrowthKb) << "after " << sent << " bytes";
    EXPECT_GT(sent, 1024u * 1024) << "the door stopped reading at once";
  }
}

}  // namespace
