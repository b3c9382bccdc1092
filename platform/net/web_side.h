// SPDX-License-Identifier: GPL-2.0-or-later
//
// What a host does over TCP, on the same port number as its UDP: serving
// the game's page, so that a link is all a browser needs, and taking guests
// over WebSocket on /play, one message per binary frame, who are guests as
// the ENet ones are. Looked after inside the host's own waits, a little at
// a time.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/net/web_server.h"

namespace platform::net {

// The path browsers' guests connect on.
inline constexpr std::string_view kGuestPath = "/play";

class WebSide {
 public:
  // Serves the page in `page_dir` and takes guests on TCP `port`; false
  // with `error` set when that port cannot be had.
  bool Start(std::uint16_t port, const std::string& page_dir, std::string& error);

  // What the host's first line adds: the page's link, when it serves one.
  [[nodiscard]] std::string Said() const;

  // Answers what the browsers have asked, within a small budget; returns
  // how long the host may then wait for its guests before the next look
  // (`timeout_ms`, or less while there is a page to serve). What the
  // WebSocket guests did meanwhile is in events() until the next look.
  int Service(int timeout_ms);
  [[nodiscard]] const std::vector<WebEvent>& events() const { return events_; }

  // As WebServer's, for a WebSocket guest.
  bool Send(PeerId peer, std::span<const std::uint8_t> bytes);
  void Close(PeerId peer);
  [[nodiscard]] std::size_t Queued(PeerId peer) const;

 private:
  std::unique_ptr<WebServer> server_;
  std::vector<WebEvent> events_;
};

// The page's link on this machine: "http://ADDRESS:PORT/", with the first
// address of a network interface that is up and not the loopback, or
// 127.0.0.1 when there is none.
std::string PageLink(std::uint16_t port);

}  // namespace platform::net
