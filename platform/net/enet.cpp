// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/enet.h"

#include <arpa/inet.h>

#include <mutex>

namespace platform::net {
namespace {

std::mutex g_mutex;
int g_users = 0;
bool g_ok = false;

}  // namespace

EnetLibrary::EnetLibrary() {
  const std::lock_guard lock(g_mutex);
  if (g_users++ == 0) g_ok = enet_initialize() == 0;
  ok_ = g_ok;
}

EnetLibrary::~EnetLibrary() {
  const std::lock_guard lock(g_mutex);
  if (--g_users == 0 && g_ok) {
    enet_deinitialize();
    g_ok = false;
  }
}

HostPtr MakeHost(const ENetAddress* address, std::size_t peers) {
  HostPtr host(enet_host_create(address, peers, kChannels, 0, 0));
  if (host) {
    // ENet's own packets add their headers to a message; a little room for
    // them, nothing near its default of 32 MiB.
    host->maximumPacketSize = kMaxSealedSize + 64;
    host->maximumWaitingData = 64 * 1024;
  }
  return host;
}

bool Send(ENetPeer* peer, const Message& message, Delivery delivery) {
  return SendBytes(peer, Encode(message), delivery);
}

bool SendBytes(ENetPeer* peer, std::span<const std::uint8_t> bytes, Delivery delivery) {
  const bool reliable = delivery == Delivery::kReliable;
  ENetPacket* packet =
      enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (packet == nullptr) return false;
  if (enet_peer_send(peer, reliable ? 0 : 1, packet) != 0) {
    enet_packet_destroy(packet);
    return false;
  }
  return true;
}

std::string PeerName(const ENetAddress& address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr in{};
  in.s_addr = address.host;
  if (inet_ntop(AF_INET, &in, text, sizeof text) == nullptr) return "?";
  return std::string(text) + ":" + std::to_string(address.port);
}

void SetTimeouts(ENetPeer* peer) {
  // Gone after 2 to 4 s without an answer, however many tries fit in that.
  enet_peer_timeout(peer, 32, 2000, 4000);
  enet_peer_ping_interval(peer, 250);
}

}  // namespace platform::net
