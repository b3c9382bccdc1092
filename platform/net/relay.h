// SPDX-License-Identifier: GPL-2.0-or-later
//
// A lobby's relay, for a host that nobody can reach but its lobby (behind a
// router's NAT or a firewall that drops what it did not ask for). A guest
// asks the lobby for the host by name and is given a port of the lobby's
// own, a pipe: the lobby asks the host, over the way the host's entry
// already keeps open, to send one datagram to that port, which opens the
// way back through the host's firewall; from then on whatever the guest
// sends to the pipe goes to the host and whatever the host sends there goes
// to the guest, as it is. The relay reads nothing of it and changes nothing:
// it knows only who talks to whom, when and how much.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/net/directory.h"
#include "platform/net/lobby_wire.h"

namespace platform::net {

struct RelayLimits {
  std::size_t max_pipes = 256;
  std::size_t per_host = 12;      // a host's guests, and a few at its door
  std::size_t per_guest_ip = 4;   // a few players behind one router
  std::chrono::seconds idle{20};  // a pipe neither end used this long closes
  // Datagrams through one pipe: a burst, then so many a second. A match
  // takes a few dozen a second; a flood through a pipe stops there.
  double burst = 400;
  double per_second = 400;
};

class Relay {
 public:
  using Clock = std::chrono::steady_clock;

  // Speaks to the hosts over `lobby_fd`, the lobby's own UDP socket.
  Relay(int lobby_fd, RelayLimits limits = {});
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;
  ~Relay();

  // A pipe from `guest` to the host at `host`, and the host asked to open
  // the way; its port, or none when there is no room for it.
  std::optional<std::uint16_t> OpenPipe(const Sender& guest, const Sender& host,
                                        Clock::time_point now);

  // The pipes' sockets, to wait on with the lobby's.
  void Watch(std::vector<pollfd>& fds) const;
  // Carries what came through the pipes; asks the hosts again whose way
  // back is not open yet; closes the idle pipes.
  void Service(Clock::time_point now);

  [[nodiscard]] std::size_t size() const { return pipes_.size(); }
  // Datagrams carried, and bytes, since the start.
  [[nodiscard]] std::uint64_t carried() const { return carried_; }
  [[nodiscard]] std::uint64_t carried_bytes() const { return carried_bytes_; }

 private:
  struct Pipe;
  void AskHost(Pipe& pipe, Clock::time_point now);
  void Carry(Pipe& pipe, Clock::time_point now);

  int lobby_fd_;
  RelayLimits limits_;
  std::vector<std::unique_ptr<Pipe>> pipes_;
  std::uint64_t carried_ = 0;
  std::uint64_t carried_bytes_ = 0;
};

}  // namespace platform::net
