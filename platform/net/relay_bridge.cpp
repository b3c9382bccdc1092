// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/relay_bridge.h"

#include <arpa/inet.h>

#include <algorithm>
#include <deque>

#include "platform/net/enet.h"
#include "platform/net/match_facts.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;

// A page's messages held while its connection to the host is being made,
// and how long that may take.
constexpr std::size_t kMaxHeld = 32;
constexpr auto kConnectPatience = 10s;
// A bridge the page left waits this long for its goodbye to reach the host.
constexpr auto kLeavePatience = 1s;

std::string_view HostPart(std::string_view name) { return name.substr(0, name.rfind(':')); }

}  // namespace

// Reads two hex digits for each byte of the name, so "416e6e" after the prefix gives "Ann". An odd
// length, an empty name or one past kMaxHostName is refused before decoding, and the decoded bytes
// must still pass GoodHostName.
std::optional<std::string> NameOfRelayPath(std::string_view path) {
  const std::string below = std::string(kRelayPath) + "/";
  if (!path.starts_with(below)) return std::nullopt;
  path.remove_prefix(below.size());
  if (path.empty() || path.size() % 2 != 0 || path.size() > 2 * kMaxHostName) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    // Capital digits are refused, which leaves each name a single spelling.
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string name;
  for (std::size_t i = 0; i < path.size(); i += 2) {
    const int high = digit(path[i]);
    const int low = digit(path[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    name += static_cast<char>(high * 16 + low);
  }
  if (!GoodHostName(name)) return std::nullopt;
  return name;
}

// Ties one page's connection to one ENet connection. It begins unconnected and holds the page's
// messages, then passes them both ways, and ends once `over` is set.
struct Bridges::Bridge {
  // Zero when the page is gone; Service then sends it nothing and closes nothing on its behalf.
  PeerId web = 0;
  std::string address;  // the page's, "ADDRESS:PORT"
  HostPtr enet;
  ENetPeer* peer = nullptr;
  bool connected = false;
  std::deque<std::vector<std::uint8_t>> held;
  Clock::time_point since;
  std::optional<Clock::time_point> leaving;  // the page left
  // Only marks the bridge: Service erases it after its loop, so no bridge vanishes while the list
  // is being walked.
  bool over = false;
};

Bridges::Bridges(Relay& relay, const Directory& directory, WebServer& web)
    : relay_(relay), directory_(directory), web_(web) {}

Bridges::~Bridges() = default;

Bridges::Bridge* Bridges::Find(PeerId peer) {
  for (const auto& bridge : bridges_) {
    if (bridge->web == peer) return bridge.get();
  }
  return nullptr;
}

// The bridge joins the list only when every step has worked. On an earlier return its ENet host
// goes with it, and a pipe already made is left for the relay to time out.
bool Bridges::Open(const WebEvent& event, Clock::time_point now) {
  const auto name = NameOfRelayPath(event.path);
  if (!name || bridges_.size() >= kMaxBridges) return false;
  const auto same = std::count_if(bridges_.begin(), bridges_.end(), [&](const auto& b) {
    return HostPart(b->address) == HostPart(event.address);
  });
  if (static_cast<std::size_t>(same) >= kPerAddress) return false;
  const auto host = directory_.HostAt(*name);
  if (!host) return false;
  auto bridge = std::make_unique<Bridge>();
  ENetAddress own{};
  enet_address_set_host(&own, "127.0.0.1");
  own.port = 0;
  bridge->enet = MakeHost(&own, 1);
  if (!bridge->enet) return false;
  // The relay knows a guest by ip and port, so it is told the loopback address and the port this
  // ENet host is bound to; datagrams from any other port would count as a stranger's.
  const auto pipe =
      relay_.OpenPipe({htonl(INADDR_LOOPBACK), bridge->enet->address.port}, *host, now);
  if (!pipe) return false;
  ENetAddress to{};
  enet_address_set_host(&to, "127.0.0.1");
  to.port = *pipe;
  // This only starts the connection. It completes in Service, which has to keep running for the
  // handshake to go on.
  bridge->peer = enet_host_connect(bridge->enet.get(), &to, kChannels, 0);
  if (bridge->peer == nullptr) return false;
  SetTimeouts(bridge->peer);
  bridge->web = event.peer;
  bridge->address = event.address;
  bridge->since = now;
  bridges_.push_back(std::move(bridge));
  return true;
}

void Bridges::Heard(const WebEvent& event, Clock::time_point now) {
  switch (event.kind) {
    case WebEvent::Kind::kConnect:
      if (!Open(event, now)) web_.Close(event.peer);
      break;
    case WebEvent::Kind::kMessage: {
      Bridge* bridge = Find(event.peer);
      if (bridge == nullptr || bridge->leaving) break;
      if (!bridge->connected) {
        // A page that sends a 33rd message before the host has connected is cut off, which bounds
        // the memory a waiting bridge can take.
        if (bridge->held.size() >= kMaxHeld) {
          web_.Close(event.peer);
          bridge->over = true;
        } else {
          bridge->held.push_back(event.bytes);
        }
        break;
      }
      ENetPacket* packet =
          enet_packet_create(event.bytes.data(), event.bytes.size(), ENET_PACKET_FLAG_RELIABLE);
      // A successful send hands the packet to ENet, which frees it; after a failed one it is still
      // ours to destroy.
      if (packet != nullptr && enet_peer_send(bridge->peer, 0, packet) != 0) {
        enet_packet_destroy(packet);
      }
      break;
    }
    case WebEvent::Kind::kDisconnect:
      if (Bridge* bridge = Find(event.peer)) {
        bridge->leaving = now;
        // Forgetting the page at once keeps Service from writing to a closed connection while the
        // bridge waits to finish.
        bridge->web = 0;
        // The later form of disconnect lets packets already queued go out before the goodbye.
        enet_peer_disconnect_later(bridge->peer, 0);
      }
      break;
  }
}

void Bridges::Service(Clock::time_point now) {
  for (const auto& bridge : bridges_) {
    ENetEvent event;
    // A timeout of zero makes this a poll, so one quiet bridge does not delay the rest. The loop
    // stops as soon as an event ends the bridge.
    while (!bridge->over && enet_host_service(bridge->enet.get(), &event, 0) > 0) {
      switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
          bridge->connected = true;
          // The held messages go out in the order they came, before Heard can send a newer one
          // directly.
          for (const auto& bytes : bridge->held) {
            ENetPacket* packet =
                enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
            if (packet != nullptr && enet_peer_send(bridge->peer, 0, packet) != 0) {
              enet_packet_destroy(packet);
            }
          }
          bridge->held.clear();
          break;
        case ENET_EVENT_TYPE_RECEIVE:
          if (bridge->web != 0 &&
              !web_.Send(bridge->web, {event.packet->data, event.packet->dataLength})) {
            // Too slow to follow: the web server closed it.
            bridge->web = 0;
            bridge->over = true;
          }
          // A received packet belongs to the receiver, so it is destroyed whether or not the page
          // got its bytes.
          enet_packet_destroy(event.packet);
          break;
        case ENET_EVENT_TYPE_DISCONNECT:
          // ENet reports a connection attempt that failed in the same way as a host that left, so
          // both end here.
          if (bridge->web != 0) web_.Close(bridge->web);
          bridge->over = true;
          break;
        case ENET_EVENT_TYPE_NONE:
          break;
      }
    }
    if (!bridge->connected && now - bridge->since > kConnectPatience) {
      if (bridge->web != 0) web_.Close(bridge->web);
      bridge->over = true;
    }
    // The deadline matters when the host does not confirm the goodbye; a confirmed one ends the
    // bridge earlier through the disconnect event.
    if (bridge->leaving && now - *bridge->leaving > kLeavePatience) bridge->over = true;
    // Sends what Heard or the loop above queued now, not at the next call.
    enet_host_flush(bridge->enet.get());
  }
  std::erase_if(bridges_, [](const auto& bridge) { return bridge->over; });
}

void Bridges::Watch(std::vector<pollfd>& fds) const {
  for (const auto& bridge : bridges_) {
    fds.push_back({static_cast<int>(bridge->enet->socket), POLLIN, 0});
  }
}

}  // namespace platform::net
