// SPDX-License-Identifier: GPL-2.0-or-later
//
// Addresses as the host counts them. A stranger changes ports for nothing,
// and whoever has one address of a network has many: an IPv4 /24, an IPv6
// /64 (what one household or one machine is handed). Limits that hold per
// address hold per network as well, so that a crowd from one network is
// one crowd.
#pragma once

#include <string>
#include <string_view>

namespace platform::net {

// The address of a name without its port: "127.0.0.1" for
// "127.0.0.1:40000", "[::1]" for "[::1]:40000"; a name with no port as it
// is.
std::string AddressOnly(std::string_view name);

// The network an address (with or without its port) is part of:
// "10.1.2.0/24", "2001:db8:0:1::/64"; an IPv4 address carried in IPv6 is
// its IPv4 network. Anything that reads as neither is its own network.
std::string NetworkOf(std::string_view address);

}  // namespace platform::net
