// SPDX-License-Identifier: GPL-2.0-or-later
//
// The host's wire over ENet (UDP): channel 0 reliable and in order, channel
// 1 for what only the latest of matters (enet.h). It lets go of the
// connections that never finish being made.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net/enet.h"
#include "platform/net/host_wire.h"

namespace platform::net {

class EnetHostWire final : public HostWire {
 public:
  using Clock = std::chrono::steady_clock;

  // Listens on every address at `port` (0: any free one), with room for
  // `peers` connections at once, whether made or being made; one still
  // being made after `half_open_patience` is let go; at most
  // `per_address` of them from one address (0: any of them). Null with
  // `error` set when the port cannot be had.
  static std::unique_ptr<EnetHostWire> Open(std::uint16_t port, std::size_t peers,
                                            Clock::duration half_open_patience, std::string& error,
                                            std::size_t per_address = 0);

  [[nodiscard]] std::uint16_t port() const { return enet_->address.port; }
  // The ENet host itself, for what else speaks on its socket (announce.h).
  [[nodiscard]] ENetHost* enet() const { return enet_.get(); }

  int Service(int timeout_ms, std::vector<WireEvent>& heard) override;
  void Flush(std::vector<WireEvent>& heard) override;
  bool Send(ConnectionId id, std::span<const std::uint8_t> bytes, Delivery delivery) override;
  void Hang(ConnectionId id, Hangup how) override;
  // ENet paces what it sends itself, and a latest-only message goes on a
  // channel of its own: nothing waits ahead of the next.
  [[nodiscard]] std::size_t Queued(ConnectionId) const override { return 0; }

 private:
  EnetHostWire(Clock::duration half_open_patience) : half_open_patience_(half_open_patience) {}
  void Take(const ENetEvent& event, std::vector<WireEvent>& heard);
  void ReapHalfOpen(Clock::time_point now);
  ENetPeer* PeerOf(ConnectionId id) const;
  std::optional<ConnectionId> IdOf(const ENetPeer* peer) const;

  EnetLibrary library_;
  HostPtr enet_;
  Clock::duration half_open_patience_;
  std::vector<std::optional<Clock::time_point>> half_open_since_;  // by peer
  std::unordered_map<ConnectionId, ENetPeer*> peers_;
  ConnectionId last_ = 0;
};

}  // namespace platform::net
