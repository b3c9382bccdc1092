// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/web_side.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <chrono>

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

bool WebSide::Start(std::uint16_t port, const std::string& page_dir, std::string& error) {
  WebServerSettings settings;
  settings.port = port;
  settings.page_dir = page_dir;
  settings.websocket_path = kGuestPath;
  // Whatever a guest and its host say to each other fits in one message.
  settings.limits.max_message = kMaxSealedSize;
  server_ = WebServer::Start(settings, error);
  return server_ != nullptr;
}

std::string WebSide::Said() const {
  if (!server_) return {};
  return " and TCP port " + std::to_string(server_->port()) +
         "; the page: " + PageLink(server_->port());
}

int WebSide::Service(int timeout_ms) {
  if (!server_) return timeout_ms;
  events_.clear();
  server_->Service(kLookBudget, kEventsPerLook, events_);
  return std::min(timeout_ms, kLookEveryMs);
}

bool WebSide::Send(PeerId peer, std::span<const std::uint8_t> bytes) {
  return server_ && server_->Send(peer, bytes);
}

void WebSide::Close(PeerId peer) {
  if (server_) server_->Close(peer);
}

std::size_t WebSide::Queued(PeerId peer) const { return server_ ? server_->Queued(peer) : 0; }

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
