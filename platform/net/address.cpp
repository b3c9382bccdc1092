// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstring>

namespace platform::net {

std::string AddressOnly(std::string_view name) {
  // "[::1]:40000" is cut just after its bracket to "[::1]", since the colons inside are part of
  // the address. Without a closing bracket the name comes back whole.
  if (name.starts_with('[')) {
    const auto close = name.find(']');
    return std::string(close == std::string_view::npos ? name : name.substr(0, close + 1));
  }
  // One colon: an IPv4 address or a host name and its port; more: a bare
  // IPv6 address, which has none.
  const auto colon = name.find(':');
  if (colon == std::string_view::npos || name.find(':', colon + 1) != std::string_view::npos) {
    return std::string(name);
  }
  return std::string(name.substr(0, colon));
}

std::string NetworkOf(std::string_view address) {
  std::string bare = AddressOnly(address);
  // inet_pton takes IPv6 without brackets, so "[::1]" has to become "::1" first.
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
    bare = bare.substr(1, bare.size() - 2);
  }
  std::array<char, INET6_ADDRSTRLEN> text{};
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, bare.c_str(), &v4) == 1) {
    auto* bytes = reinterpret_cast<unsigned char*>(&v4.s_addr);
    bytes[3] = 0;
  } else if (inet_pton(AF_INET6, bare.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      std::memcpy(&v4.s_addr, &v6.s6_addr[12], 4);
      reinterpret_cast<unsigned char*>(&v4.s_addr)[3] = 0;
    } else {
      std::memset(&v6.s6_addr[8], 0, 8);
      inet_ntop(AF_INET6, &v6, text.data(), text.size());
      return std::string(text.data()) + "/64";
    }
  } else {
    return bare;
  }
  inet_ntop(AF_INET, &v4, text.data(), text.size());
  return std::string(text.data()) + "/24";
}

}  // namespace platform::net
