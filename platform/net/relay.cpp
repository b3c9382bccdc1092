// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace platform::net {
namespace {

using namespace std::chrono_literals;

// How often a host whose way back is not open yet is asked again, and how
// many times.
constexpr auto kAskAgain = 300ms;
constexpr int kAsks = 10;
// Datagrams taken from one pipe in one look.
constexpr int kPerLook = 64;

// The sender's ip is already in network byte order and is copied as it stands; only the port is
// kept in host order and needs swapping.
sockaddr_in AddressOf(const Sender& sender) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = sender.ip;
  address.sin_port = htons(sender.port);
  return address;
}

bool Same(const Sender& a, const Sender& b) { return a.ip == b.ip && a.port == b.port; }

}  // namespace

// One socket serves both ends of a pipe, so the source address of a datagram is all that tells the
// guest's from the host's.
struct Relay::Pipe {
  int fd = -1;
  std::uint16_t port = 0;
  Sender guest;
  Sender host;        // where the host's entry comes from
  bool open = false;  // the host's datagram came: the way back is open
  wire::Token token{};
  int asked = 0;
  Clock::time_point last_asked;
  // Set when the pipe is made, when it opens and when a datagram is carried. Strangers' datagrams
  // and dropped ones leave it alone, so they do not keep a pipe from going idle.
  Clock::time_point used;
  // The allowance left for carrying datagrams, shared by both directions.
  double tokens = 0;
  Clock::time_point refilled;

  // The pipe owns its socket, so an early return from OpenPipe and an erase in Service both close
  // it.
  ~Pipe() {
    if (fd >= 0) ::close(fd);
  }
};

Relay::Relay(int lobby_fd, RelayLimits limits) : lobby_fd_(lobby_fd), limits_(limits) {}

Relay::~Relay() = default;

std::optional<std::uint16_t> Relay::OpenPipe(const Sender& guest, const Sender& host,
                                             Clock::time_point now) {
  // The same guest asking again (its answer was lost) has the same pipe.
  for (const auto& pipe : pipes_) {
    if (Same(pipe->guest, guest) && Same(pipe->host, host)) return pipe->port;
  }
  const auto count = [&](auto same) {
    return static_cast<std::size_t>(std::count_if(pipes_.begin(), pipes_.end(), same));
  };
  // These limits come after the search for an existing pipe, so a repeated request still gets its
  // port when the relay is full. Guests are counted by ip alone, whatever their ports.
  if (pipes_.size() >= limits_.max_pipes ||
      count([&](const auto& p) { return Same(p->host, host); }) >= limits_.per_host ||
      count([&](const auto& p) { return p->guest.ip == guest.ip; }) >= limits_.per_guest_ip) {
    return std::nullopt;
  }
  auto pipe = std::make_unique<Pipe>();
  pipe->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // The port stays zero, so the system picks a free one at bind and getsockname reads it back into
  // the same structure.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof address;
  if (pipe->fd < 0 ||
      ::bind(pipe->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(pipe->fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return std::nullopt;
  }
  pipe->port = ntohs(address.sin_port);
  pipe->guest = guest;
  pipe->host = host;
  // The token goes out only in the datagram to the host, and Carry wants it back before it opens
  // the pipe.
  randombytes_buf(pipe->token.data(), pipe->token.size());
  pipe->used = now;
  pipe->tokens = limits_.burst;
  pipe->refilled = now;
  AskHost(*pipe, now);
  pipes_.push_back(std::move(pipe));
  return pipes_.back()->port;
}

void Relay::AskHost(Pipe& pipe, Clock::time_point now) {
  const wire::Bytes open = wire::Open(pipe.token, pipe.port);
  const sockaddr_in to = AddressOf(pipe.host);
  ::sendto(lobby_fd_, open.data(), open.size(), MSG_DONTWAIT,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // Counted whether or not the datagram went out, so a failing send still uses up one of the asks.
  ++pipe.asked;
  pipe.last_asked = now;
}

void Relay::Watch(std::vector<pollfd>& fds) const {
  for (const auto& pipe : pipes_) fds.push_back({pipe->fd, POLLIN, 0});
}

// Takes at most kPerLook datagrams, so that one busy pipe cannot hold up the others; what remains
// waits in the socket for the next call.
void Relay::Carry(Pipe& pipe, Clock::time_point now) {
  std::array<std::uint8_t, 2048> buffer{};
  for (int i = 0; i < kPerLook; ++i) {
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t got = ::recvfrom(pipe.fd, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &size);
    // The socket does not block: an empty queue ends the look here, as an error does.
    if (got < 0) return;
    const Sender sender{from.sin_addr.s_addr, ntohs(from.sin_port)};
    const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(got));
    if (!pipe.open) {
      // Only the host's own datagram, with the pipe's token, from where its
      // entry comes, opens the pipe.
      const auto token = wire::ReadPunch(bytes);
      if (token && *token == pipe.token && Same(sender, pipe.host)) {
        pipe.open = true;
        pipe.used = now;
      }
      // Until the pipe opens, the guest's datagrams are dropped too, not held, so the guest has to
      // send them again.
      continue;
    }
    const bool from_host = Same(sender, pipe.host);
    if (!from_host && !Same(sender, pipe.guest)) continue;  // a stranger: nothing
    if (from_host && wire::ReadPunch(bytes)) continue;      // the host asked again
    // The allowance grows with the time since the last refill, up to the burst. At 400 a second,
    // 10 ms give back 4 datagrams; a full second after a quiet spell still leaves no more than
    // 400. A time earlier than the last refill adds nothing.
    const double seconds = std::chrono::duration<double>(now - pipe.refilled).count();
    pipe.tokens =
        std::min(limits_.burst, pipe.tokens + std::max(seconds, 0.0) * limits_.per_second);
    pipe.refilled = now;
    if (pipe.tokens < 1) continue;
    pipe.tokens -= 1;
    const sockaddr_in to = AddressOf(from_host ? pipe.guest : pipe.host);
    ::sendto(pipe.fd, bytes.data(), bytes.size(), MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&to), sizeof to);
    pipe.used = now;
    ++carried_;
    carried_bytes_ += bytes.size();
  }
}

// Datagrams are read before the host is asked again, so an answer already waiting in the socket
// spares another ask.
void Relay::Service(Clock::time_point now) {
  for (const auto& pipe : pipes_) {
    Carry(*pipe, now);
    if (!pipe->open && pipe->asked < kAsks && now - pipe->last_asked >= kAskAgain) {
      AskHost(*pipe, now);
    }
  }
  // A pipe whose host stays silent goes well before the idle limit: ten asks at least 300 ms apart
  // take 2.7 s, and more than 600 ms must pass after the last, so about 3.3 s at the earliest.
  std::erase_if(pipes_, [&](const auto& pipe) {
    return now - pipe->used > limits_.idle ||
           (!pipe->open && pipe->asked >= kAsks && now - pipe->last_asked > 2 * kAskAgain);
  });
}

}  // namespace platform::net
