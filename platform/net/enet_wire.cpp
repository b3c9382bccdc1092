// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/enet_wire.h"

#include <algorithm>

namespace platform::net {
namespace {

// What one service of the socket may take before the game has its turn
// again: whatever is left waits for the next, so that no flood makes the
// match late.
constexpr int kEventsPerService = 32;
constexpr EnetHostWire::Clock::duration kServiceBudget = std::chrono::milliseconds(1);

}  // namespace

std::unique_ptr<EnetHostWire> EnetHostWire::Open(std::uint16_t port, std::size_t peers,
                                                 Clock::duration half_open_patience,
                                                 std::string& error, std::size_t per_address) {
  std::unique_ptr<EnetHostWire> wire(new EnetHostWire(half_open_patience));
  if (!wire->library_.ok()) {
    error = "the network could not start (enet_initialize failed)";
    return nullptr;
  }
  ENetAddress address{};
  address.host = ENET_HOST_ANY;
  address.port = port;
  wire->enet_ = MakeHost(&address, peers);
  if (!wire->enet_) {
    error = "cannot host on port " + std::to_string(port) + " (is another program using it?)";
    return nullptr;
  }
  // ENet answers no connection when all its peers are taken: no one
  // address may take them. The host's door decides how many of an
  // address's may wait, and how many may be in.
  wire->enet_->duplicatePeers = per_address == 0 ? peers : std::min(per_address, peers);
  wire->half_open_since_.resize(wire->enet_->peerCount);
  return wire;
}

int EnetHostWire::Service(int timeout_ms, std::vector<WireEvent>& heard) {
  ENetEvent event;
  std::optional<Clock::time_point> first;
  for (int events = 0; events < kEventsPerService; ++events) {
    const auto wait = static_cast<enet_uint32>(first ? 0 : std::max(timeout_ms, 0));
    if (enet_host_service(enet_.get(), &event, wait) <= 0) break;
    if (!first) first = Clock::now();
    Take(event, heard);
    if (Clock::now() - *first >= kServiceBudget) break;
  }
  ReapHalfOpen(Clock::now());
  return 0;
}

void EnetHostWire::Take(const ENetEvent& event, std::vector<WireEvent>& heard) {
  switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT: {
      SetTimeouts(event.peer);
      const ConnectionId id = ++last_;
      std::erase_if(peers_, [&](const auto& known) { return known.second == event.peer; });
      peers_[id] = event.peer;
      heard.push_back({WireEvent::Kind::kArrived, id, PeerName(event.peer->address), {}});
      // A message that came hard on the connection's heels is told at
      // once, so that a guest's hello is read before the newer connections
      // of a crowded door ask for its place.
      enet_uint8 channel = 0;
      if (ENetPacket* packet = enet_peer_receive(event.peer, &channel)) {
        heard.push_back(
            {WireEvent::Kind::kMessage, id, {}, {packet->data, packet->data + packet->dataLength}});
        enet_packet_destroy(packet);
      }
      break;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
      if (const auto id = IdOf(event.peer)) {
        heard.push_back({WireEvent::Kind::kMessage,
                         *id,
                         {},
                         {event.packet->data, event.packet->data + event.packet->dataLength}});
      }
      enet_packet_destroy(event.packet);
      break;
    }
    case ENET_EVENT_TYPE_DISCONNECT:
      if (const auto id = IdOf(event.peer)) {
        peers_.erase(*id);
        heard.push_back({WireEvent::Kind::kGone, *id, {}, {}});
      }
      break;
    case ENET_EVENT_TYPE_NONE:
      break;
  }
}

void EnetHostWire::Flush(std::vector<WireEvent>&) { enet_host_flush(enet_.get()); }

bool EnetHostWire::Send(ConnectionId id, std::span<const std::uint8_t> bytes, Delivery delivery) {
  ENetPeer* peer = PeerOf(id);
  return peer != nullptr && SendBytes(peer, bytes, delivery);
}

void EnetHostWire::Hang(ConnectionId id, Hangup how) {
  ENetPeer* peer = PeerOf(id);
  if (peer == nullptr) return;
  switch (how) {
    case Hangup::kWhenSent:
      enet_peer_disconnect_later(peer, 0);
      return;
    case Hangup::kGently:
      enet_peer_disconnect(peer, 0);
      return;
    case Hangup::kCutOff:
      enet_peer_disconnect_now(peer, 0);
      break;
    case Hangup::kNow:
      enet_peer_reset(peer);
      break;
  }
  peers_.erase(id);
}

// ENet holds a place for a connection still being made (its request heard,
// the answer to ours not yet) for up to half a minute: a stranger who never
// finishes one, or noise that reads as one, would fill the places. One that
// takes longer than its patience is let go.
void EnetHostWire::ReapHalfOpen(Clock::time_point now) {
  for (std::size_t i = 0; i < enet_->peerCount; ++i) {
    ENetPeer& peer = enet_->peers[i];
    const bool half_open = peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
                           peer.state == ENET_PEER_STATE_CONNECTION_PENDING;
    auto& since = half_open_since_[i];
    if (!half_open) {
      since.reset();
    } else if (!since) {
      since = now;
    } else if (now - *since > half_open_patience_) {
      enet_peer_reset(&peer);
      since.reset();
    }
  }
}

ENetPeer* EnetHostWire::PeerOf(ConnectionId id) const {
  const auto known = peers_.find(id);
  return known == peers_.end() ? nullptr : known->second;
}

std::optional<ConnectionId> EnetHostWire::IdOf(const ENetPeer* peer) const {
  for (const auto& [id, known] : peers_) {
    if (known == peer) return id;
  }
  return std::nullopt;
}

}  // namespace platform::net
