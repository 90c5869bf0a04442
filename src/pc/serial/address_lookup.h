// The host's name lookup for a stream socket, tried address by address.
#pragma once

#include <netdb.h>

#include <cstdint>
#include <functional>
#include <string>

namespace pc {

// Makes a socket of one address: the socket, or -1 with `why` set (or left
// as it was, when the attempt has nothing new to say).
using OpenAddress = std::function<int(const addrinfo& address, std::string& why)>;

// Resolves HOST:PORT for a stream socket (for listening when `passive`) and
// offers each address in turn to `open_one` until it makes a socket. The
// socket, or -1 with `*error` set: `unresolved_lead`, ": " and the
// resolver's reason when the name does not resolve, else the last reason an
// attempt gave ("no address for HOST" when none gave one).
int open_first_address(const std::string& host, uint16_t port, bool passive,
                       const std::string& unresolved_lead, const OpenAddress& open_one,
                       std::string* error);

}  // namespace pc
