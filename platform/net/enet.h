// SPDX-License-Identifier: GPL-2.0-or-later
//
// Owners of ENet's objects, and the few calls both ends make.
#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/net/host_wire.h"
#include "platform/net/message.h"

namespace platform::net {

// ENet itself, from enet_initialize to enet_deinitialize; counted, so that
// a host and a guest in one process (the tests) may overlap.
class EnetLibrary {
 public:
  EnetLibrary();
  EnetLibrary(const EnetLibrary&) = delete;
  EnetLibrary& operator=(const EnetLibrary&) = delete;
  ~EnetLibrary();
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

struct HostDeleter {
  void operator()(ENetHost* host) const { enet_host_destroy(host); }
};
using HostPtr = std::unique_ptr<ENetHost, HostDeleter>;

// Channel 0 is reliable and in order, for everything but "settled": a key
// lost or out of order would be another match. Channel 1 carries "settled"
// unreliably, as each one only says more than the one before: a lost one
// costs a tick, not a resend. Its key count keeps it from running ahead of
// the keys on channel 0.
inline constexpr std::size_t kChannels = 2;

// A host that takes nothing larger than the largest message, and lets no
// peer hold more than a little data waiting to be put together.
HostPtr MakeHost(const ENetAddress* address, std::size_t peers);

// Queues `message` to `peer`; false when ENet would not take it.
bool Send(ENetPeer* peer, const Message& message, Delivery delivery = Delivery::kReliable);
// The same for a message's bytes as they are (a sealed one).
bool SendBytes(ENetPeer* peer, std::span<const std::uint8_t> bytes,
               Delivery delivery = Delivery::kReliable);

// "127.0.0.1:7744".
std::string PeerName(const ENetAddress& address);

// How soon a peer that stops answering counts as gone: a few seconds.
void SetTimeouts(ENetPeer* peer);

}  // namespace platform::net
