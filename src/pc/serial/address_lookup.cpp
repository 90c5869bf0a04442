/*
 * Walks the resolver's list in its own order and stops at the first address that open_one turns
 * into a descriptor, leaving *error untouched on success.
 */
#include "pc/serial/address_lookup.h"

#include <memory>

namespace pc {

int open_first_address(const std::string& host, uint16_t port, bool passive,
                       const std::string& unresolved_lead, const OpenAddress& open_one,
                       std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    if (error) *error = unresolved_lead + ": " + ::gai_strerror(rc);
    return -1;
  }
  // Frees the whole list on each return below, so open_one must not keep the addrinfo it is handed
  // beyond its call.
  const std::unique_ptr<addrinfo, void (*)(addrinfo*)> all(found, ::freeaddrinfo);
  std::string why = "no address for " + host;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    const int fd = open_one(*a, why);
    if (fd >= 0) return fd;
  }
  if (error) *error = why;
  return -1;
}

}  // namespace pc
