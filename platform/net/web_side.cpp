// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/web_side.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>

#include "platform/net/message.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;

// How long one look at the browsers may take, and how long the host waits
// for its guests between looks while it serves a page: a file is sent on in
// pieces at every look, and a request waits no longer than this.
constexpr std::chrono::microseconds kLookBudget = 500us;
constexpr int kLookEveryMs = 2;
constexpr std::size_t kEventsPerLook = 64;

}  // namespace

std::unique_ptr<WebSide> WebSide::Open(std::uint16_t port, const std::string& page_dir,
                                       std::string& error,
                                       const std::vector<std::string>& origins) {
  WebServerSettings settings;
  settings.port = port;
  settings.page_dir = page_dir;
  settings.websocket_path = kGuestPath;
  // Whatever a guest and its host say to each other fits in one message.
  settings.limits.max_message = kMaxSealedSize;
  settings.refusals = &std::cerr;
  settings.origins = origins;
  std::unique_ptr<WebSide> side(new WebSide);
  side->server_ = WebServer::Start(settings, error);
  if (!side->server_) return nullptr;
  return side;
}

std::string WebSide::Said() const {
  return " and TCP port " + std::to_string(server_->port()) +
         "; the page: " + PageLink(server_->port());
}

int WebSide::Service(int timeout_ms, std::vector<WireEvent>& heard) {
  events_.clear();
  server_->Service(kLookBudget, kEventsPerLook, events_);
  for (WebEvent& event : events_) {
    switch (event.kind) {
      case WebEvent::Kind::kConnect: {
        const ConnectionId id = ++last_;
        ids_[event.peer] = id;
        peers_[id] = event.peer;
        heard.push_back({WireEvent::Kind::kArrived, id, std::move(event.address), {}});
        break;
      }
      case WebEvent::Kind::kMessage:
        if (const auto id = ids_.find(event.peer); id != ids_.end()) {
          heard.push_back({WireEvent::Kind::kMessage, id->second, {}, std::move(event.bytes)});
        }
        break;
      case WebEvent::Kind::kDisconnect:
        if (const auto id = ids_.find(event.peer); id != ids_.end()) {
          heard.push_back({WireEvent::Kind::kGone, id->second, {}, {}});
          peers_.erase(id->second);
          ids_.erase(id);
        }
        break;
    }
  }
  return std::min(timeout_ms, kLookEveryMs);
}

bool WebSide::Send(ConnectionId id, std::span<const std::uint8_t> bytes, Delivery) {
  const PeerId peer = PeerOf(id);
  return peer != 0 && server_->Send(peer, bytes);
}

void WebSide::Hang(ConnectionId id, Hangup) {
  if (const PeerId peer = PeerOf(id); peer != 0) server_->Close(peer);
}

std::size_t WebSide::Queued(ConnectionId id) const {
  const PeerId peer = PeerOf(id);
  return peer == 0 ? 0 : server_->Queued(peer);
}

PeerId WebSide::PeerOf(ConnectionId id) const {
  const auto known = peers_.find(id);
  return known == peers_.end() ? 0 : known->second;
}

std::string PageLink(std::uint16_t port) {
  std::string address = "127.0.0.1";
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) == 0) {
    for (const ifaddrs* i = interfaces; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
      std::array<char, INET_ADDRSTRLEN> text{};
      const auto* in4 = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      if (inet_ntop(AF_INET, &in4->sin_addr, text.data(), text.size())) {
        address = text.data();
        break;
      }
    }
    freeifaddrs(interfaces);
  }
  // The link a friend is sent: the page, joining this host.
  const std::string where = address + ":" + std::to_string(port);
  return "http://" + where + "/?join=" + where;
}

}  // namespace platform::net
