/*
 * Checks which Host headers count as naming the board. Each test binds a real socket to a port the
 * kernel picks, has board_hosts derive the accepted names and port from the configured address and
 * that socket, then tries Host values with host_names_board. The socket can be closed in between,
 * since the result holds what the comparison needs.
 */
#include "board/web_hosts.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

namespace board {
namespace {

// A listener bound on IPv4 `address`, port 0.
int listener_on(const char* address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port asks the kernel for any free one, so tests running side by side don't collide.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ::inet_pton(AF_INET, address, &addr.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  return fd;
}

TEST(WebHostsTest, OnTheLoopbackTheBoardIsItsAddressOrLocalhost) {
  const int fd = listener_on("127.0.0.1");
  const BoardHosts hosts = board_hosts("127.0.0.1", fd);
  ::close(fd);
  // Port 0 would mean the request's value came back rather than the port actually bound.
  ASSERT_NE(hosts.port, 0);
  const std::string port = std::to_string(hosts.port);
  struct Case {
    std::string host;
    bool board;
  };
  const Case cases[] = {
      {"127.0.0.1:" + port, true},
      {"LocalHost:" + port, true},
      {"evil.example:" + port, false},  // a rebound name names itself
      {"127.0.0.1:" + std::to_string(hosts.port + 1), false},
      {"127.0.0.1", false},  // port 80
      {"127.0.0.1:" + port + "x", false},
      {"127.0.0.1:", false},
      {"[::1]:" + port, false},
      {"127.0.0.2:" + port, false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(host_names_board(c.host, hosts), c.board) << c.host;
}

TEST(WebHostsTest, AGivenNameCountsAndEveryAddressDoesWhenBoundToAll) {
  const int fd = listener_on("127.0.0.1");
  const BoardHosts named = board_hosts("Board.Example", fd);
  ::close(fd);
  const std::string port = std::to_string(named.port);
  EXPECT_TRUE(host_names_board("board.example:" + port, named));

  const int any = listener_on("0.0.0.0");
  const BoardHosts all = board_hosts("0.0.0.0", any);
  ::close(any);
  const std::string any_port = std::to_string(all.port);
  // One more than the longest host name leaves room for the terminating NUL.
  char name[HOST_NAME_MAX + 1] = "";
  ASSERT_EQ(::gethostname(name, sizeof name), 0);
  EXPECT_TRUE(host_names_board(std::string(name) + ":" + any_port, all));
  EXPECT_TRUE(host_names_board("127.0.0.1:" + any_port, all));
  EXPECT_TRUE(host_names_board("localhost:" + any_port, all));
  // Being bound to all addresses widens the list to the machine's own names, not to every name.
  EXPECT_FALSE(host_names_board("evil.example:" + any_port, all));
}

TEST(WebHostsTest, AnIpv6AddressIsWrittenInBrackets) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  // Machines without IPv6 fail at either call; that skips the test instead of failing it.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  const BoardHosts hosts = board_hosts("::1", fd);
  ::close(fd);
  const std::string port = std::to_string(hosts.port);
  EXPECT_TRUE(host_names_board("[::1]:" + port, hosts));
  EXPECT_TRUE(host_names_board("localhost:" + port, hosts));
  // Without brackets the address's own colons can't be told from the one before the port.
  EXPECT_FALSE(host_names_board("::1:" + port, hosts));
  EXPECT_FALSE(host_names_board("127.0.0.1:" + port, hosts));
}

}  // namespace
}  // namespace board
