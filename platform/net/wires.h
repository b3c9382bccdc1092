// SPDX-License-Identifier: GPL-2.0-or-later
//
// The host's wires side by side, as one: every connection numbered anew,
// so that numbers from different wires never meet, and each call passed to
// the wire that carries the connection.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/net/host_wire.h"

namespace platform::net {

class Wires final : public HostWire {
 public:
  // Serviced in the order added: the one that waits for news on its own
  // goes last, the others looked at without waiting before it.
  void Add(std::unique_ptr<HostWire> wire);

  int Service(int timeout_ms, std::vector<WireEvent>& heard) override;
  void Flush(std::vector<WireEvent>& heard) override;
  bool Send(ConnectionId id, std::span<const std::uint8_t> bytes, Delivery delivery) override;
  void Hang(ConnectionId id, Hangup how) override;
  [[nodiscard]] std::size_t Queued(ConnectionId id) const override;

 private:
  struct Route {
    std::size_t wire;
    ConnectionId id;  // the wire's own number for it
  };
  // `wire`'s news, numbered as the set numbers its connections, into `heard`.
  void Renumber(std::size_t wire, std::vector<WireEvent>& news, std::vector<WireEvent>& heard);
  void Forget(ConnectionId id);

  std::vector<std::unique_ptr<HostWire>> wires_;
  std::unordered_map<ConnectionId, Route> routes_;
  std::vector<std::unordered_map<ConnectionId, ConnectionId>> ours_;  // each wire's, to the set's
  std::vector<WireEvent> news_;
  ConnectionId last_ = 0;
};

}  // namespace platform::net
