// SPDX-License-Identifier: GPL-2.0-or-later
//
// The host's TCP side: the game's page, read-only, for a browser to load,
// and WebSocket connections on one path that carry binary messages both
// ways, one message per frame. Nothing runs on its own: the host services it
// from its loop, a little at a time, so that no client can hold up the
// match. Every client is bounded: the size of a message, what waits to be
// sent to it, how many connections there are from one address and one
// network, how long it may take over a request or stay silent. When the
// places are taken, the oldest idle connection of the fullest network
// makes room for a new one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

// Where an installed copy finds the page, when the web build was installed
// with it.
std::string_view InstalledPageDir();

// The page's own files, and the only paths answered with a file: the page
// at "/" and under its name, its script, its code and its icon, the
// script and code of its answer to a password (web/answer.js), its touch
// screen's controls, and its manifest and service worker, which make it an
// app that loads offline.
struct PageFile {
  std::string_view path;  // as asked for
  std::string_view file;  // in the page's directory
  std::string_view type;  // Content-Type
};
inline constexpr PageFile kPageFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/index.html", "index.html", "text/html; charset=utf-8"},
    {"/worm.js", "worm.js", "text/javascript; charset=utf-8"},
    {"/page.js", "page.js", "text/javascript; charset=utf-8"},
    {"/worm.wasm", "worm.wasm", "application/wasm"},
    {"/favicon.png", "favicon.png", "image/png"},
    {"/answer.js", "answer.js", "text/javascript; charset=utf-8"},
    {"/libsodium-sumo.js", "libsodium-sumo.js", "text/javascript; charset=utf-8"},
    {"/libsodium-wrappers.js", "libsodium-wrappers.js", "text/javascript; charset=utf-8"},
    {"/share.js", "share.js", "text/javascript; charset=utf-8"},
    {"/touch.js", "touch.js", "text/javascript; charset=utf-8"},
    {"/sw.js", "sw.js", "text/javascript; charset=utf-8"},
    {"/manifest.webmanifest", "manifest.webmanifest", "application/manifest+json"},
    {"/icon.svg", "icon.svg", "image/svg+xml"},
};

// The page file that answers `path` (already decoded by the server), or
// none: anything else is not the page's.
const PageFile* FindPageFile(std::string_view path);

struct WebLimits {
  // HTTP and WebSocket together: enough that a few slow strangers fill
  // nothing (a process has thousands of descriptors, a slow one costs a few
  // kilobytes); fewer when the system gives fewer descriptors.
  std::size_t max_connections = 1024;
  std::size_t max_per_address = 16;  // of those, from one address
  std::size_t max_per_network = 32;  // from one IPv4 /24 or IPv6 /64
  // New connections from one address: a burst (a page loading, a few
  // players behind one router), then so many a second.
  double connect_burst = 32;
  double connects_per_second = 4;
  std::size_t max_message = 4096;            // one WebSocket message, either way
  std::size_t max_queued = 256 * 1024;       // bytes waiting to go to one peer
  std::size_t max_received_per_look = 64;    // messages from one peer in one Service
  std::chrono::seconds silence{10};          // a peer that answers no ping this long is gone
  std::chrono::seconds request_patience{5};  // between one request and the next
  // For a request's whole head, from when the connection waits for it: a
  // browser sends one in a packet, a stranger who sends a byte a second
  // gets nothing for it.
  std::chrono::milliseconds request_head{3000};
};

// An answer made by the server's owner rather than read from a file: a
// body shared with whoever else is sent it, so that a slow reader holds no
// copy of its own.
struct HttpAnswer {
  unsigned status = 200;
  std::string type;      // Content-Type
  std::string location;  // for a redirection; empty: none
  std::shared_ptr<const std::string> body;
};
using HttpAnswers = std::function<std::optional<HttpAnswer>(std::string_view path)>;

struct WebServerSettings {
  std::uint16_t port = 0;  // 0: any free one
  // The address to listen on; empty: every address.
  std::string address;
  // The page's directory; none: no page, every HTTP request is refused.
  std::optional<std::string> page_dir;
  // The path WebSocket clients connect on; empty: none are taken. With
  // `websocket_below`, the paths below it instead ("/relay/..."), each
  // peer's told with its connection.
  std::string websocket_path;
  bool websocket_below = false;
  // Asked first for every GET and HEAD; none: the page's files as before.
  HttpAnswers answers;
  // The pages besides this server's own that may open it ("https://
  // worm.example.org", for a page served elsewhere or behind a proxy). A
  // browser says which page opens a WebSocket; one from any other site's
  // page is refused, so that no page a player visits can join a host on
  // the player's network. A client that is no browser names none.
  std::vector<std::string> origins;
  // Where the connections turned away are told, summarised; none: nowhere.
  std::ostream* refusals = nullptr;
  WebLimits limits;
};

using PeerId = std::uint64_t;

struct WebEvent {
  enum class Kind { kConnect, kMessage, kDisconnect } kind = Kind::kConnect;
  PeerId peer = 0;
  std::string address;              // "127.0.0.1:50123", with kConnect
  std::string path;                 // what it connected on, with kConnect
  std::vector<std::uint8_t> bytes;  // with kMessage
};

class WebServer {
 public:
  // Listens at once; null with `error` set when the port cannot be had.
  static std::unique_ptr<WebServer> Start(const WebServerSettings& settings, std::string& error);

  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;
  virtual ~WebServer() = default;

  [[nodiscard]] virtual std::uint16_t port() const = 0;

  // Answers what has come in, without waiting, for no longer than `budget`
  // and until at most `max_events` events are in `events` (appended): each
  // peer's connection comes before its messages, and its disconnection
  // after them, once.
  virtual void Service(std::chrono::microseconds budget, std::size_t max_events,
                       std::vector<WebEvent>& events) = 0;

  // Queues one message for `peer`; false when it is gone, or when the
  // message is too large or would put more than the limit waiting for it:
  // such a peer is too slow to follow, and is closed.
  virtual bool Send(PeerId peer, std::span<const std::uint8_t> bytes) = 0;

  // Closes `peer` once what waits for it has gone out.
  virtual void Close(PeerId peer) = 0;

  // How many bytes wait to go to `peer` (0 when it is gone).
  [[nodiscard]] virtual std::size_t Queued(PeerId peer) const = 0;

 protected:
  WebServer() = default;
};

}  // namespace platform::net
