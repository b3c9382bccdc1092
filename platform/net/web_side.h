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
#include <unordered_map>
#include <vector>

#include "platform/net/host_wire.h"
#include "platform/net/web_server.h"

namespace platform::net {

// The path browsers' guests connect on.
inline constexpr std::string_view kGuestPath = "/play";

class WebSide final : public HostWire {
 public:
  // Serves the page in `page_dir` and takes guests on TCP `port`, opened
  // by this page or one of `origins`; null with `error` set when that port
  // cannot be had.
  static std::unique_ptr<WebSide> Open(std::uint16_t port, const std::string& page_dir,
                                       std::string& error,
                                       const std::vector<std::string>& origins = {});

  // What the host's first line adds: the page's link.
  [[nodiscard]] std::string Said() const;

  // Answers what the browsers have asked, within a small budget, without
  // waiting: the host may then wait for its guests `timeout_ms`, or less
  // while there is a page to serve.
  int Service(int timeout_ms, std::vector<WireEvent>& heard) override;
  void Flush(std::vector<WireEvent>& heard) override { Service(0, heard); }
  // One message a frame; over TCP every message is delivered in order, the
  // latest-only ones too.
  bool Send(ConnectionId id, std::span<const std::uint8_t> bytes, Delivery delivery) override;
  // However it is asked, what is queued goes out first: over TCP it is
  // bounded, and a WebSocket cannot be cut off with a word.
  void Hang(ConnectionId id, Hangup how) override;
  [[nodiscard]] std::size_t Queued(ConnectionId id) const override;

 private:
  WebSide() = default;
  [[nodiscard]] PeerId PeerOf(ConnectionId id) const;

  std::unique_ptr<WebServer> server_;
  std::vector<WebEvent> events_;
  std::unordered_map<PeerId, ConnectionId> ids_;
  std::unordered_map<ConnectionId, PeerId> peers_;
  ConnectionId last_ = 0;
};

// The page's link on this machine: "http://ADDRESS:PORT/", with the first
// address of a network interface that is up and not the loopback, or
// 127.0.0.1 when there is none.
std::string PageLink(std::uint16_t port);

}  // namespace platform::net
