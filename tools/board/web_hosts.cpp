/*
 * Builds the list of host names and the port that a listening socket answers to, then checks Host
 * fields against it. Both sides are lowercased and IPv6 addresses are bracketed, so the check is a
 * plain text comparison. The listener must already be bound when board_hosts runs, because the
 * address and port are read back from the socket.
 */
#include "board/web_hosts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>

namespace board {

namespace {

constexpr uint16_t kHttpPort = 80;
constexpr const char* kLocalhost = "localhost";
constexpr uint8_t kLoopbackNet = 127;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// An address as a Host field writes it: IPv6 in brackets.
std::string host_text(const sockaddr* addr) {
  // Large enough for either family, as an IPv6 address has the longer text form.
  char text[INET6_ADDRSTRLEN] = "";
  if (addr->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
    return text;
  }
  if (addr->sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text,
                sizeof text);
    std::string bracketed = "[";
    bracketed += text;
    bracketed += ']';
    return bracketed;
  }
  // Interface lists can hold entries of other families; add() ignores the empty text they give.
  return "";
}

bool is_wildcard(const sockaddr* addr) {
  if (addr->sa_family == AF_INET)
    return reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr == htonl(INADDR_ANY);
  return addr->sa_family == AF_INET6 &&
         IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr);
}

bool is_loopback(const sockaddr* addr) {
  if (addr->sa_family == AF_INET)
    return ntohl(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr) >> 24 == kLoopbackNet;
  return addr->sa_family == AF_INET6 &&
         IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr);
}

// Keeps names lowercase, non-empty and free of duplicates, so callers may add the same address by
// several routes.
void add(BoardHosts& hosts, const std::string& name) {
  const std::string n = lower(name);
  if (!n.empty() && std::find(hosts.names.begin(), hosts.names.end(), n) == hosts.names.end())
    hosts.names.push_back(n);
}

// Every address of this machine's interfaces, and its own name.
void add_this_machine(BoardHosts& hosts) {
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) == 0) {
    for (ifaddrs* i = all; i != nullptr; i = i->ifa_next) {
      // getifaddrs may list an interface without an address, which leaves this pointer null.
      if (i->ifa_addr != nullptr) add(hosts, host_text(i->ifa_addr));
    }
    ::freeifaddrs(all);
  }
  char name[HOST_NAME_MAX + 1] = "";
  if (::gethostname(name, sizeof name) == 0) add(hosts, name);
}

}  // namespace

BoardHosts board_hosts(const std::string& given, int listener) {
  BoardHosts hosts;
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  // On failure the name list stays empty, so host_names_board then matches no host.
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &len) != 0) return hosts;
  const auto* addr = reinterpret_cast<const sockaddr*>(&bound);
  // Taken from the socket rather than the options, so it is the real port even when the system
  // picked one.
  hosts.port =
      ntohs(addr->sa_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(addr)->sin6_port
                                        : reinterpret_cast<const sockaddr_in*>(addr)->sin_port);
  // A host name or IPv4 address has no colon, so one marks an IPv6 literal, which needs brackets
  // to match a Host field.
  const bool v6_literal = given.find(':') != std::string::npos;
  add(hosts, v6_literal ? "[" + given + "]" : given);
  add(hosts, host_text(addr));
  if (is_loopback(addr) || is_wildcard(addr)) add(hosts, kLocalhost);
  if (is_wildcard(addr)) add_this_machine(hosts);
  return hosts;
}

bool host_names_board(std::string_view host, const BoardHosts& hosts) {
  // The port follows the last colon, unless that is inside an IPv6 address.
  const size_t bracket = host.rfind(']');
  // In "[::1]:8080" the last colon follows the bracket, giving name "[::1]" and port 8080. In
  // "[::1]" it lies before the bracket, so the field has no port and 80 is assumed.
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && bracket != std::string_view::npos && colon < bracket)
    colon = std::string_view::npos;
  uint16_t port = kHttpPort;
  if (colon != std::string_view::npos) {
    const std::string_view digits = host.substr(colon + 1);
    // The digits must fill the rest of the field: "box:", "box:80x" and "box:70000", which
    // overflows 16 bits, are all refused.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
      return false;
    host = host.substr(0, colon);
  }
  if (port != hosts.port) return false;
  const std::string name = lower(host);
  return std::find(hosts.names.begin(), hosts.names.end(), name) != hosts.names.end();
}

}  // namespace board
