// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/find.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iostream>

#include "platform/net/directory.h"
#include "platform/net/lobby_wire.h"
#include "platform/text/fd.h"

namespace platform::net {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A lobby's list of 10,000 entries is under 2 MiB as lines; twice that and
// the other end is no lobby.
constexpr std::size_t kMaxListBytes = 4 * 1024 * 1024;
// One budget for connecting, asking and reading the whole list together, not for each step. It
// starts once the name has been resolved.
constexpr auto kLobbyPatience = 5s;
// Answers taken to one probe: far more than any network has hosts.
constexpr std::size_t kMaxAnswers = 256;

using text::Fd;

// Every wait measures itself against a fixed deadline through this, so repeated waits never add up
// to more than the one intended. The floor of 0 matters: poll takes a negative timeout as "wait
// for ever", so a deadline passed 700 ms ago must give 0, not -700.
int MsLeft(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// Every address a probe goes to: each interface's broadcast address, and
// this machine's own loopback.
std::vector<in_addr> ProbeAddresses() {
  std::vector<in_addr> addresses;
  in_addr loopback{};
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  addresses.push_back(loopback);
  ifaddrs* list = nullptr;
  // Without the interface list the loopback is still probed, so a host on this machine can be
  // found.
  if (getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    // IFF_BROADCAST has to be tested before the address is used: on a point-to-point interface the
    // same field holds the other end's address instead.
    if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_BROADCAST) == 0 ||
        it->ifa_broadaddr == nullptr) {
      continue;
    }
    const in_addr broadcast = reinterpret_cast<const sockaddr_in*>(it->ifa_broadaddr)->sin_addr;
    // Two interfaces on one network share a broadcast address; it is probed once, or each host
    // there would be asked twice.
    if (std::none_of(addresses.begin(), addresses.end(),
                     [&](const in_addr& a) { return a.s_addr == broadcast.s_addr; })) {
      addresses.push_back(broadcast);
    }
  }
  freeifaddrs(list);
  return addresses;
}

}  // namespace

// Sends one probe to each address, then gathers answers until `wait` is over or the list is full.
// An empty result with `error` untouched means that nobody answered; `error` is set only when the
// question could not be asked.
std::vector<MatchFacts> FindOnNetwork(std::uint16_t port, std::chrono::milliseconds wait,
                                      std::string& error) {
  std::vector<MatchFacts> found;
  if (sodium_init() < 0) {
    error = "cannot look for matches (sodium_init failed)";
    return found;
  }
  Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  const int on = 1;
  // The system refuses to send to a broadcast address unless the socket has SO_BROADCAST set.
  if (socket.get() < 0 ||
      ::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    error = "cannot look for matches (no UDP socket)";
    return found;
  }
  // Fresh for each search and compared with each answer below, so that a late answer to an earlier
  // probe, or an unrelated datagram, is not listed.
  wire::Nonce nonce{};
  randombytes_buf(nonce.data(), nonce.size());
  const wire::Bytes probe = wire::Probe(nonce);
  bool sent = false;
  for (const in_addr& to : ProbeAddresses()) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = to;
    address.sin_port = htons(port);
    // One probe sent is enough to go on: an interface that cannot send must not spoil the search
    // on the others.
    sent |= ::sendto(socket.get(), probe.data(), probe.size(), 0,
                     reinterpret_cast<const sockaddr*>(&address), sizeof address) >= 0;
  }
  if (!sent) {
    error = "cannot look for matches (no probe could be sent)";
    return found;
  }
  const Clock::time_point until = Clock::now() + wait;
  // One byte over the limit, since recvfrom cuts a longer datagram without saying so: an oversized
  // one then shows as kMaxDatagram + 1 bytes rather than passing for one of just the right size.
  std::array<std::uint8_t, wire::kMaxDatagram + 1> buffer{};
  while (found.size() < kMaxAnswers) {
    pollfd ready{socket.get(), POLLIN, 0};
    if (::poll(&ready, 1, MsLeft(until)) <= 0) break;
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t got = ::recvfrom(socket.get(), buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &size);
    if (got < 0) continue;
    const auto here = wire::ReadHere({buffer.data(), static_cast<std::size_t>(got)});
    if (!here || here->nonce != nonce) continue;
    auto facts = DecodeFacts(here->facts);
    if (!facts) continue;
    // The address is taken from where the datagram came from, not from what the answer says.
    facts->address = IpText(from.sin_addr.s_addr);
    // A host on this machine hears the probe on the loopback and on its
    // network too: listed once, at the address others reach it at.
    const auto same = std::find_if(found.begin(), found.end(), [&](const MatchFacts& m) {
      return m.name == facts->name && m.port == facts->port &&
             (m.address == "127.0.0.1" || facts->address == "127.0.0.1");
    });
    // If the loopback answer came first, the later one replaces it; if it came second, it is
    // dropped. Equal name and port at two addresses that are both not loopback stay two entries,
    // as they may be two machines.
    if (same == found.end()) {
      found.push_back(*facts);
    } else if (same->address == "127.0.0.1") {
      *same = *facts;
    }
  }
  return found;
}

// Null with `error` set when no list could be had; an empty list is a success, from a lobby with
// no matches.
std::optional<std::vector<MatchFacts>> FindInLobby(const std::string& address, std::uint16_t port,
                                                   std::string& error) {
  const std::string where = address + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 ||
      found == nullptr) {
    error = "cannot find the lobby " + address;
    return std::nullopt;
  }
  const Clock::time_point until = Clock::now() + kLobbyPatience;
  Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  // The socket does not block, so connect normally returns at once with EINPROGRESS. The result of
  // getaddrinfo is freed only afterwards, because connect reads the address from it.
  const int connected =
      socket.get() < 0 ? -1 : ::connect(socket.get(), found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  const std::string unreachable = "no lobby answers at " + where;
  if (socket.get() < 0 || (connected != 0 && errno != EINPROGRESS)) {
    error = unreachable;
    return std::nullopt;
  }
  pollfd ready{socket.get(), POLLOUT, 0};
  int problem = 0;
  socklen_t size = sizeof problem;
  // Writable only means that the attempt is over; SO_ERROR tells whether it succeeded.
  if (::poll(&ready, 1, MsLeft(until)) <= 0 ||
      ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &problem, &size) != 0 || problem != 0) {
    error = unreachable;
    return std::nullopt;
  }
  // HTTP/1.0 with "Connection: close" lets the end of the connection mark the end of the list, so
  // the read loop needs neither a length nor chunk decoding.
  const std::string request =
      "GET /matches.txt HTTP/1.0\r\nHost: " + where + "\r\nConnection: close\r\n\r\n";
  std::size_t written = 0;
  while (written < request.size()) {
    // MSG_NOSIGNAL turns a connection closed by the other end into an error here instead of a
    // SIGPIPE, which would by default end the program. Fewer bytes than asked may be taken, hence
    // the loop.
    const ssize_t n =
        ::send(socket.get(), request.data() + written, request.size() - written, MSG_NOSIGNAL);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN) break;
    pollfd out{socket.get(), POLLOUT, 0};
    if (::poll(&out, 1, MsLeft(until)) <= 0) break;
  }
  std::string answer;
  std::array<char, 16 * 1024> buffer{};
  for (;;) {
    pollfd in{socket.get(), POLLIN, 0};
    if (::poll(&in, 1, MsLeft(until)) <= 0) {
      error = "the lobby at " + where + " did not send its list in time";
      return std::nullopt;
    }
    const ssize_t n = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      error = unreachable;
      return std::nullopt;
    }
    answer.append(buffer.data(), static_cast<std::size_t>(n));
    // Checked after each read, headers included, so memory grows past the limit by at most one 16
    // KiB buffer.
    if (answer.size() > kMaxListBytes) {
      error = "the answer at " + where + " is too large to be a lobby's list";
      return std::nullopt;
    }
  }
  const std::size_t body = answer.find("\r\n\r\n");
  // In "HTTP/1.0 200" the status is characters 9 to 11, so 12 are needed. The size is tested first
  // because compare throws when its start lies beyond the end.
  if (!answer.starts_with("HTTP/1.") || answer.size() < 12 || answer.compare(9, 3, "200") != 0 ||
      body == std::string::npos) {
    error = "what answers at " + where + " is not a lobby";
    return std::nullopt;
  }
  std::vector<MatchFacts> matches;
  std::string_view lines = std::string_view(answer).substr(body + 4);
  while (!lines.empty()) {
    // The last line may lack its newline: find then gives npos, which min turns into the rest of
    // the text. For "ab\ncd", 3 characters go first, then the remaining 2, and the loop ends.
    const std::size_t end = std::min(lines.find('\n'), lines.size());
    // A line that does not parse is skipped, and the rest of the list still counts.
    if (auto facts = ParseFactsLine(lines.substr(0, end))) matches.push_back(std::move(*facts));
    lines.remove_prefix(std::min(end + 1, lines.size()));
  }
  return matches;
}

// Asks again until the answer is a listed number; an empty list, an empty line or the end of input
// gives none.
std::optional<Choice> Choose(const std::vector<MatchFacts>& matches, std::istream& in,
                             std::ostream& out) {
  if (matches.empty()) return std::nullopt;
  for (;;) {
    out << "Join which? A number joins, w and a number watches, Enter for none: " << std::flush;
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (line.empty()) return std::nullopt;
    // Made anew for each try, so a "w" on a rejected line does not carry over to the next.
    Choice choice;
    std::string_view number = line;
    if (number.front() == 'w' || number.front() == 'W') {
      choice.watch = true;
      number.remove_prefix(1);
    }
    std::size_t n = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), n);
    // The whole text must be the number, so "3x" and a lone "w" are refused. The list is numbered
    // from 1: "w2" watches index 1, and refusing 0 keeps n - 1 from wrapping round.
    if (error == std::errc() && end == number.data() + number.size() && n >= 1 &&
        n <= matches.size()) {
      choice.index = n - 1;
      return choice;
    }
    out << "No match " << line << " is listed.\n";
  }
}

}  // namespace platform::net
