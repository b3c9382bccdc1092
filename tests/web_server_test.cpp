// SPDX-License-Identifier: GPL-2.0-or-later
//
// The host's TCP side, as a browser and as an attacker see it: real sockets
// on 127.0.0.1 only, against a server this test services itself, every wait
// bounded.
#include "platform/net/web_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_process.h"
#include "tests/tcp_client.h"
#include "tests/ws_client.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// A page directory with every page file, a folder inside it and a secret
// beside it that no request may reach.
struct PageFixture {
  std::filesystem::path root = TempPath("web");
  std::filesystem::path page = root / "page";
  static constexpr std::string_view kSecret = "the secret beside the page";

  PageFixture() {
    std::filesystem::create_directories(page / "inner");
    for (const PageFile& file : kPageFiles) Write(page / file.file, Body(file.file));
    Write(page / "inner" / "index.html", std::string(kSecret));
    Write(page / "notes.txt", std::string(kSecret));
    Write(root / "secret.txt", std::string(kSecret));
  }
  ~PageFixture() { std::filesystem::remove_all(root); }

  static std::string Body(std::string_view file) { return "contents of " + std::string(file); }
  static void Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
};

std::unique_ptr<WebServer> Serve(std::optional<std::string> page, WebLimits limits = {}) {
  WebServerSettings settings;
  settings.address = "127.0.0.1";
  settings.page_dir = std::move(page);
  settings.websocket_path = "/play";
  settings.limits = limits;
  std::string error;
  auto server = WebServer::Start(settings, error);
  EXPECT_TRUE(server) << error;
  return server;
}

// Services `server` until `done` or `patience` runs out; whether it was done.
bool ServeUntil(WebServer& server, const std::function<bool()>& done, Clock::duration patience = 3s,
                std::vector<WebEvent>* events = nullptr) {
  std::vector<WebEvent> scratch;
  const Clock::time_point until = Clock::now() + patience;
  while (Clock::now() < until) {
    server.Service(1ms, 64, events ? *events : scratch);
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

struct Response {
  int status = 0;
  std::string head;  // lower case
  std::string body;
  [[nodiscard]] std::string Header(const std::string& name) const {
    const auto at = head.find("\n" + name + ": ");
    if (at == std::string::npos) return {};
    const auto from = at + name.size() + 3;
    return head.substr(from, head.find('\r', from) - from);
  }
};

// Sends `request` raw and reads the answer: the head, and a body of the
// length it gives (or up to the close).
Response Ask(WebServer& server, const std::string& request) {
  Socket client(server.port());
  EXPECT_TRUE(client.connected());
  client.Write(request);
  Response response;
  auto complete = [&] {
    if (!client.Read() && client.in.empty()) return true;
    const auto end = client.in.find("\r\n\r\n");
    if (end == std::string::npos) return !client.open();
    std::string head = client.in.substr(0, end + 2);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    response.head = head;
    const std::string length = response.Header("content-length");
    const bool is_head = request.starts_with("HEAD ");
    if (!length.empty() && (is_head || client.in.size() >= end + 4 + std::stoul(length))) {
      return true;
    }
    return !client.open();
  };
  ServeUntil(server, complete);
  if (const auto end = client.in.find("\r\n\r\n"); end != std::string::npos) {
    response.body = client.in.substr(end + 4);
    if (client.in.starts_with("HTTP/1.1 ")) response.status = std::stoi(client.in.substr(9, 3));
  }
  return response;
}

std::string Get(const std::string& target, const std::string& method = "GET") {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

TEST(WebPage, ThePagesFilesAnswerWithTheirTypes) {
  PageFixture fixture;
  auto server = Serve(fixture.page.string());
  ASSERT_TRUE(server);
  const struct {
    std::string target;
    std::string file;
    std::string type;
  } cases[] = {
      {"/", "index.html", "text/html; charset=utf-8"},
      {"/?join=127.0.0.1:7744&watch", "index.html", "text/html; charset=utf-8"},
      {"/index.html", "index.html", "text/html; charset=utf-8"},
      {"/worm.js", "worm.js", "text/javascript; charset=utf-8"},
      {"/page.js", "page.js", "text/javascript; charset=utf-8"},
      {"/worm.wasm", "worm.wasm", "application/wasm"},
      {"/favicon.png", "favicon.png", "image/png"},
      {"/answer.js", "answer.js", "text/javascript; charset=utf-8"},
      {"/libsodium-sumo.js", "libsodium-sumo.js", "text/javascript; charset=utf-8"},
      {"/libsodium-wrappers.js", "libsodium-wrappers.js", "text/javascript; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Response got = Ask(*server, Get(c.target));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.Header("content-type"), c.type);
    EXPECT_EQ(got.Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(got.body, PageFixture::Body(c.file));
    const Response head = Ask(*server, Get(c.target, "HEAD"));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("content-type"), c.type);
    EXPECT_EQ(head.body, "");
  }
}

TEST(WebPage, NothingButThePagesFilesIsServed) {
  PageFixture fixture;
  auto server = Serve(fixture.page.string());
  ASSERT_TRUE(server);
  const std::string outside = fixture.root.string() + "/secret.txt";
  const std::string requests[] = {
      Get("/../secret.txt"),
      Get("/inner/../../secret.txt"),
      Get("/%2e%2e/secret.txt"),
      Get("/%2E%2E%2Fsecret.txt"),
      Get("/..%2fsecret.txt"),
      Get("/%252e%252e%252fsecret.txt"),
      Get("/..%5csecret.txt"),
      Get("/index.html%00.png"),
      Get("/worm.js%00"),
      Get(outside),
      Get("/" + outside),
      Get("//" + outside),
      Get("http://127.0.0.1" + outside),
      Get("/etc/passwd"),
      Get("/inner"),
      Get("/inner/"),
      Get("/inner/index.html"),
      Get("/notes.txt"),
      Get("/index.html/"),
      Get("/INDEX.HTML"),
      Get("*"),
      Get("secret.txt"),
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    const Response got = Ask(*server, request);
    EXPECT_NE(got.status, 200);
    EXPECT_EQ(got.body.find(PageFixture::kSecret), std::string::npos);
    EXPECT_EQ(got.body.find("contents of"), std::string::npos);
  }
  // The same server still answers the page after all of them.
  EXPECT_EQ(Ask(*server, Get("/")).status, 200);
}

TEST(WebPage, OnlyGetAndHeadAreAnswered) {
  PageFixture fixture;
  auto server = Serve(fixture.page.string());
  ASSERT_TRUE(server);
  for (const std::string method :
       {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "TRACE", "CONNECT", "PROPFIND", "BREW"}) {
    SCOPED_TRACE(method);
    const std::string request = method +
                                " /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Length: 3\r\nConnection: close\r\n\r\nabc";
    const Response got = Ask(*server, request);
    EXPECT_NE(got.status, 200);
    EXPECT_EQ(got.body.find("contents of"), std::string::npos);
  }
  // A page directory that is not there, or none at all: nothing is a file.
  for (std::optional<std::string> page :
       {std::optional<std::string>{}, std::optional<std::string>{fixture.root / "missing"}}) {
    auto bare = Serve(page);
    ASSERT_TRUE(bare);
    EXPECT_EQ(Ask(*bare, Get("/")).status, 404);
  }
}

// ---------------------------------------------------------------------------
// WebSocket peers, written out by hand as any client could (tests/ws_client.h).

// A client that takes everything the server says as it comes, answering a
// close as any client does; the server's events while it waits go into
// `events`.
class WsClient {
 public:
  WsClient(WebServer& server, const std::string& path) : server_(server), socket_(server.port()) {
    socket_.Write(Handshake(path));
    ServeUntil(
        server_,
        [&] {
          socket_.Read();
          return socket_.in.find("\r\n\r\n") != std::string::npos || !socket_.open();
        },
        3s, &events);
    const auto end = socket_.in.find("\r\n\r\n");
    accepted_ = socket_.in.starts_with("HTTP/1.1 101") && end != std::string::npos;
    if (end != std::string::npos) socket_.in.erase(0, end + 4);
    if (accepted_)
      ServeUntil(
          server_, [&] { return !events.empty(); }, 3s, &events);
  }
  [[nodiscard]] bool accepted() const { return accepted_; }
  [[nodiscard]] PeerId peer() const { return events.empty() ? 0 : events.front().peer; }
  void Send(std::string_view raw) { socket_.Write(raw); }
  // Binary messages from the server until `count` have come or it closed.
  std::vector<std::string> Receive(std::size_t count) {
    std::vector<std::string> messages;
    ServeUntil(
        server_,
        [&] {
          Take(messages);
          return messages.size() >= count || closed_;
        },
        3s, &events);
    return messages;
  }
  // Whether the server closes the connection within `patience`, and says
  // that the peer has gone.
  bool ClosedWithin(Clock::duration patience) {
    std::vector<std::string> ignored;
    return ServeUntil(
        server_,
        [&] {
          Take(ignored);
          return closed_ && !Of(WebEvent::Kind::kDisconnect).empty();
        },
        patience, &events);
  }
  [[nodiscard]] std::vector<WebEvent> Of(WebEvent::Kind kind) const {
    std::vector<WebEvent> of;
    for (const WebEvent& event : events) {
      if (event.kind == kind) of.push_back(event);
    }
    return of;
  }
  Socket& socket() { return socket_; }

  std::vector<WebEvent> events;

 private:
  void Take(std::vector<std::string>& messages) {
    if (closed_) return;
    socket_.Read();
    for (ServerFrame& frame : TakeFrames(socket_.in)) {
      if (frame.opcode == 2) messages.push_back(std::move(frame.payload));
      if (frame.opcode == 8) {
        socket_.Write(Frame(frame.payload, 8));
        closed_ = true;
      }
    }
    if (!socket_.open()) closed_ = true;
  }

  WebServer& server_;
  Socket socket_;
  bool accepted_ = false;
  bool closed_ = false;
};

std::string Text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(WebSocket, BinaryMessagesGoBothWaysOnePerFrame) {
  auto server = Serve(std::nullopt);
  ASSERT_TRUE(server);
  WsClient client(*server, "/play");
  ASSERT_TRUE(client.accepted());
  ASSERT_EQ(client.events.size(), 1u);
  ASSERT_EQ(client.events[0].kind, WebEvent::Kind::kConnect);
  EXPECT_TRUE(client.events[0].address.starts_with("127.0.0.1:")) << client.events[0].address;
  const PeerId peer = client.peer();
  // A message in one frame, one in three pieces, and one of 300 bytes.
  const std::string big(300, 'x');
  client.Send(Frame("hello") + Frame("pie", 2, false) + Frame("ce", 0, false) + Frame("s", 0) +
              Frame(big));
  ASSERT_TRUE(ServeUntil(
      *server, [&] { return client.Of(WebEvent::Kind::kMessage).size() >= 3; }, 3s,
      &client.events));
  const auto messages = client.Of(WebEvent::Kind::kMessage);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(Text(messages[0].bytes), "hello");
  EXPECT_EQ(Text(messages[1].bytes), "pieces");
  EXPECT_EQ(Text(messages[2].bytes), big);
  for (const WebEvent& message : messages) EXPECT_EQ(message.peer, peer);

  const std::vector<std::string> sent = {"one", "two", std::string(1000, 'y')};
  for (const std::string& text : sent)
    EXPECT_TRUE(server->Send(peer, Bytes(text.begin(), text.end())));
  EXPECT_EQ(client.Receive(3), sent);

  // Closed by the server: the last message still arrives, then the close,
  // and the peer is gone once.
  EXPECT_TRUE(server->Send(peer, Bytes{'b', 'y', 'e'}));
  server->Close(peer);
  EXPECT_FALSE(server->Send(peer, Bytes{'x'}));
  EXPECT_EQ(client.Receive(1), std::vector<std::string>{"bye"});
  ASSERT_TRUE(client.ClosedWithin(3s));
  ASSERT_EQ(client.Of(WebEvent::Kind::kDisconnect).size(), 1u);
  EXPECT_EQ(client.Of(WebEvent::Kind::kDisconnect)[0].peer, peer);
  EXPECT_FALSE(server->Send(peer, Bytes{'x'}));
}

TEST(WebSocket, AGuestLeavingIsHeardOnce) {
  auto server = Serve(std::nullopt);
  ASSERT_TRUE(server);
  std::vector<WebEvent> events;
  {
    WsClient client(*server, "/play");
    ASSERT_TRUE(client.accepted());
    client.Send(Frame("last words"));
    ServeUntil(
        *server, [&] { return client.Of(WebEvent::Kind::kMessage).size() == 1; }, 3s,
        &client.events);
    events = client.events;
  }  // its socket closes with no closing frame
  ServeUntil(
      *server, [&] { return events.size() >= 3; }, 3s, &events);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, WebEvent::Kind::kConnect);
  EXPECT_EQ(events[1].kind, WebEvent::Kind::kMessage);
  EXPECT_EQ(events[2].kind, WebEvent::Kind::kDisconnect);
}

TEST(WebSocket, PeersThatBreakTheRulesAreCutOff) {
  WebLimits limits;
  limits.max_message = 512;
  limits.max_received_per_look = 16;
  auto server = Serve(std::nullopt, limits);
  ASSERT_TRUE(server);
  const struct {
    const char* what;
    std::string sent;
  } cases[] = {
      {"a text frame", Frame("hello", 1)},
      {"a message over the limit in one frame", Frame(std::string(513, 'x'))},
      {"a message over the limit in pieces",
       Frame(std::string(300, 'x'), 2, false) + Frame(std::string(300, 'x'), 0)},
      {"a flood of messages",
       [] {
         std::string flood;
         for (int i = 0; i < 400; ++i) flood += Frame("k");
         return flood;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WsClient client(*server, "/play");
    ASSERT_TRUE(client.accepted());
    client.Send(c.sent);
    EXPECT_TRUE(client.ClosedWithin(3s));
    EXPECT_EQ(client.Of(WebEvent::Kind::kDisconnect).size(), 1u);
    EXPECT_LE(client.Of(WebEvent::Kind::kMessage).size(), limits.max_received_per_look);
    for (const WebEvent& message : client.Of(WebEvent::Kind::kMessage)) {
      EXPECT_LE(message.bytes.size(), limits.max_message);
    }
  }
  // Other paths are no WebSocket, and a server that takes none takes none.
  EXPECT_FALSE(WsClient(*server, "/").accepted());
  EXPECT_FALSE(WsClient(*server, "/play/").accepted());
  EXPECT_FALSE(WsClient(*server, "/index.html").accepted());
  WebServerSettings settings;
  settings.address = "127.0.0.1";
  std::string error;
  auto no_sockets = WebServer::Start(settings, error);
  ASSERT_TRUE(no_sockets) << error;
  EXPECT_FALSE(WsClient(*no_sockets, "/play").accepted());
}

TEST(WebSocket, APeerThatReadsNothingIsClosedOnceItsQueueIsFull) {
  WebLimits limits;
  limits.max_queued = 64 * 1024;
  auto server = Serve(std::nullopt, limits);
  ASSERT_TRUE(server);
  WsClient client(*server, "/play");
  ASSERT_TRUE(client.accepted());
  // Its socket takes little, and it never reads.
  int small = 4096;
  setsockopt(client.socket().fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const Bytes message(1000, 7);
  int sent = 0;
  // Far more than the socket buffers and the queue hold together.
  while (sent < 20'000 && server->Send(client.peer(), message)) {
    ++sent;
    server->Service(0us, 64, client.events);
  }
  EXPECT_LT(sent, 20'000);
  ServeUntil(
      *server, [&] { return !client.Of(WebEvent::Kind::kDisconnect).empty(); }, 3s, &client.events);
  EXPECT_EQ(client.Of(WebEvent::Kind::kDisconnect).size(), 1u);
}

TEST(WebSocket, APeerThatAnswersNoPingIsClosed) {
  WebLimits limits;
  limits.silence = 2s;
  auto server = Serve(std::nullopt, limits);
  ASSERT_TRUE(server);
  WsClient client(*server, "/play");
  ASSERT_TRUE(client.accepted());
  EXPECT_TRUE(client.ClosedWithin(8s));
}

// ---------------------------------------------------------------------------
// Many connections at once.

// Connections that hold a place and send nothing from `from`, each with
// half a request's head.
std::vector<std::unique_ptr<Socket>> Silent(WebServer& server,
                                            const std::vector<std::string>& from) {
  std::vector<std::unique_ptr<Socket>> silent;
  for (const std::string& address : from) {
    silent.push_back(std::make_unique<Socket>(server.port(), address.c_str()));
    silent.back()->Write("GET / HTTP/1.1\r\nHost:");  // and no more
    // Each is taken in before the next, so that the oldest is known.
    ServeUntil(
        server, [] { return false; }, 2ms);
  }
  return silent;
}

std::vector<std::string> Repeated(const std::string& address, std::size_t times) {
  return std::vector<std::string>(times, address);
}

std::vector<std::string> Numbered(const std::string& prefix, int first, int count) {
  std::vector<std::string> addresses;
  for (int i = first; i < first + count; ++i) addresses.push_back(prefix + std::to_string(i));
  return addresses;
}

// Whether the server has closed `socket` by the end of `patience`.
bool ClosedBy(WebServer& server, Socket& socket, Clock::duration patience) {
  return ServeUntil(
      server, [&] { return !socket.Read(); }, patience);
}

// What a GET from `from` is answered with while `server` is serviced.
int StatusFrom(WebServer& server, const char* from) {
  Socket client(server.port(), from);
  client.Write(Get("/"));
  ServeUntil(
      server, [&] { return !client.Read() || client.in.find("contents of") != std::string::npos; },
      3s);
  return client.in.starts_with("HTTP/1.1 ") ? std::stoi(client.in.substr(9, 3)) : 0;
}

TEST(WebFlood, PastItsPlacesTheOldestIdleConnectionMakesRoom) {
  PageFixture fixture;
  struct Case {
    const char* what;
    WebLimits limits;
    std::vector<std::string> silent;  // the first is the oldest
    std::vector<std::string> quiet;   // others that hold a place meanwhile
    const char* newcomer;
  };
  WebLimits per_address;
  per_address.max_per_address = 6;
  WebLimits per_network;
  per_network.max_per_network = 8;
  WebLimits in_all;
  in_all.max_connections = 12;
  const Case cases[] = {
      {"an address's places", per_address, Repeated("127.9.0.1", 6), {"127.9.0.2"}, "127.9.0.1"},
      {"a /24's places", per_network, Numbered("127.9.0.", 1, 8), {"127.10.0.1"}, "127.9.0.200"},
      {"the server's places", in_all, Numbered("127.9.0.", 1, 10), {"127.10.0.1", "127.11.0.1"},
       "127.12.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = Serve(fixture.page.string(), c.limits);
    ASSERT_TRUE(server);
    auto silent = Silent(*server, c.silent);
    auto quiet = Silent(*server, c.quiet);
    // The newcomer is answered; the oldest idle of the crowd went for it,
    // and nobody of a quieter network did.
    EXPECT_EQ(StatusFrom(*server, c.newcomer), 200);
    EXPECT_TRUE(ClosedBy(*server, *silent.front(), 1s));
    for (std::size_t i = 1; i < silent.size(); ++i) EXPECT_TRUE(silent[i]->Read()) << i;
    for (auto& socket : quiet) EXPECT_TRUE(socket->Read());
  }
}

TEST(WebFlood, ARequestsWholeHeadHasItsDeadline) {
  PageFixture fixture;
  WebLimits limits;
  limits.request_head = 1s;
  auto server = Serve(fixture.page.string(), limits);
  ASSERT_TRUE(server);
  // A byte every 100 ms: the head never comes whole in time, and nothing
  // is answered for it.
  Socket slow(server->port(), "127.9.0.1");
  const std::string request = Get("/");
  const Clock::time_point began = Clock::now();
  std::size_t sent = 0;
  while (slow.Read() && Clock::now() - began < 3s) {
    if (sent < request.size()) slow.Write(request.substr(sent++, 1));
    ServeUntil(
        *server, [] { return false; }, 100ms);
  }
  EXPECT_FALSE(slow.open());
  EXPECT_EQ(slow.in.find("contents of"), std::string::npos);
  EXPECT_LT(sent, request.size());
  // One that says nothing at all ends the same way; one that asks at once
  // is answered.
  Socket silent(server->port(), "127.9.0.2");
  EXPECT_TRUE(ClosedBy(*server, silent, 3s));
  EXPECT_EQ(StatusFrom(*server, "127.9.0.3"), 200);
}

// Slow strangers from a few addresses, and from many, each holding as many
// connections as it may: the page is still served to someone else.
TEST(WebFlood, SlowStrangersLeaveThePageToEveryoneElse) {
  PageFixture fixture;
  const struct {
    const char* what;
    int addresses;
    std::size_t each;
  } cases[] = {
      {"5 addresses holding 16 each", 5, 16},
      {"60 addresses holding 8 each", 60, 8},
      {"70 addresses holding 16 each: more than the places", 70, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = Serve(fixture.page.string());
    ASSERT_TRUE(server);
    std::vector<std::string> crowd;
    for (int a = 0; a < c.addresses; ++a) {
      const std::string address = "127." + std::to_string(20 + a) + ".0.1";
      for (std::size_t i = 0; i < c.each; ++i) crowd.push_back(address);
    }
    auto silent = Silent(*server, crowd);
    int served = 0;
    for (int i = 0; i < 20; ++i) served += StatusFrom(*server, "127.0.0.1") == 200 ? 1 : 0;
    EXPECT_GE(served, 19);
  }
}

// Only this host's own page, or one the settings name, opens a WebSocket;
// a client that is no browser names no page and is taken.
TEST(WebSocket, OnlyTheHostsOwnPageMayOpenIt) {
  std::ostringstream refusals;
  WebServerSettings settings;
  settings.address = "127.0.0.1";
  settings.websocket_path = "/play";
  settings.origins = {"https://worm.example.org"};
  settings.refusals = &refusals;
  std::string error;
  auto server = WebServer::Start(settings, error);
  ASSERT_TRUE(server) << error;
  const std::string own = "127.0.0.1:" + std::to_string(server->port());
  const struct {
    std::string host;
    std::string origin;  // empty: none
    bool taken;
  } cases[] = {
      {own, "", true},
      {own, "http://" + own, true},
      {own, "HTTP://" + own, true},
      {own, "https://worm.example.org", true},
      {own, "http://evil.example", false},
      {own, "null", false},
      {own, "http://" + own + ".evil.example", false},
      {own, "http://127.0.0.1", false},
      {own, "https://worm.example.org.evil.example", false},
      {"", "http://", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin + " at " + c.host);
    Socket client(server->port());
    std::string request = "GET /play HTTP/1.1\r\n";
    if (!c.host.empty()) request += "Host: " + c.host + "\r\n";
    if (!c.origin.empty()) request += "Origin: " + c.origin + "\r\n";
    request +=
        "Upgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    client.Write(request);
    ServeUntil(
        *server,
        [&] { return !client.Read() || client.in.find("\r\n\r\n") != std::string::npos; }, 3s);
    EXPECT_EQ(client.in.starts_with("HTTP/1.1 101"), c.taken) << client.in;
    if (!c.taken) {
      EXPECT_TRUE(client.in.starts_with("HTTP/1.0 403") || client.in.starts_with("HTTP/1.1 403"))
          << client.in;
    }
  }
  server.reset();  // tells what is left
  EXPECT_NE(refusals.str().find("worm: refused 127.0.0.1: a page of another site opened it "
                                "(http://evil.example)\n"),
            std::string::npos)
      << refusals.str();
}

// HTTP/2 is not spoken here: neither an upgrade to it nor its preface is
// taken for it.
TEST(WebPage, NoHttpTwoEitherWay) {
  PageFixture fixture;
  auto server = Serve(fixture.page.string());
  ASSERT_TRUE(server);
  const std::string requests[] = {
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade, HTTP2-Settings\r\n"
      "Upgrade: h2c\r\nHTTP2-Settings: AAMAAABkAARAAAAAAAIAAAAA\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: h2c\r\n\r\n",
      "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n",
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    Socket client(server->port());
    client.Write(request);
    ServeUntil(
        *server, [&] { return !client.Read(); }, 3s);
    EXPECT_FALSE(client.open());
    EXPECT_EQ(client.in.find("101"), std::string::npos) << client.in;
    // An HTTP/2 server's first frame would be its settings: a frame head
    // of type 4. Whatever came is HTTP/1.1's.
    EXPECT_TRUE(client.in.empty() || client.in.starts_with("HTTP/1.")) << client.in;
  }
  EXPECT_EQ(Ask(*server, Get("/")).status, 200);
}

// A loop that services the server with a budget goes on while clients flood
// it with requests and half-open connections. How late its ticks are under
// the flood is measured in bench/web_flood_bench.cpp; here, only that no
// look at the server ever holds the loop up.
TEST(WebFlood, AFloodNeverHoldsUpALoopThatServicesTheServer) {
  PageFixture fixture;
  auto server = Serve(fixture.page.string());
  ASSERT_TRUE(server);
  const std::uint16_t port = server->port();
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> flooders;
  for (int t = 0; t < 4; ++t) {
    flooders.emplace_back([&, t] {
      std::vector<std::unique_ptr<Socket>> held;
      for (int i = 0; i < 2000 && !stop; ++i) {
        auto socket = std::make_unique<Socket>(port);
        if (t % 2 == 0) {
          socket->Write(Get("/index.html"));
          pollfd one{socket->fd(), POLLIN, 0};
          // A loaded machine (the sanitizers, a parallel suite) may take a
          // while to answer even the first of them.
          if (poll(&one, 1, 250) > 0 && socket->Read() && !socket->in.empty()) ++answered;
        } else {
          socket->Write("GET /worm.wasm HTTP/1.1\r\n");  // half a request, then nothing
          held.push_back(std::move(socket));
          if (held.size() > 200) held.erase(held.begin());
        }
      }
    });
  }
  std::vector<WebEvent> events;
  Clock::duration longest{};
  const Clock::time_point until = Clock::now() + 2s;
  int ticks = 0;
  while (Clock::now() < until) {
    const Clock::time_point start = Clock::now();
    server->Service(1ms, 64, events);
    longest = std::max(longest, Clock::now() - start);
    ++ticks;
    std::this_thread::sleep_for(2ms);
  }
  stop = true;
  for (std::thread& flooder : flooders) flooder.join();
  EXPECT_GT(answered.load(), 0);
  // A look that blocked would take the rest of the flood; one with its
  // budget a millisecond or so.
  EXPECT_LT(longest, 250ms) << "after " << ticks << " looks";
  // Once the flood's address has had a second's worth of new connections
  // again, it is answered.
  ServeUntil(
      *server, [] { return false; }, 1s);
  EXPECT_EQ(Ask(*server, Get("/")).status, 200);
}

TEST(WebFlood, NewConnectionsFromOneAddressPastABurstWaitTheirTurn) {
  PageFixture fixture;
  WebLimits limits;
  limits.connect_burst = 5;
  limits.connects_per_second = 2;
  auto server = Serve(fixture.page.string(), limits);
  ASSERT_TRUE(server);
  std::vector<int> statuses;
  for (int i = 0; i < 8; ++i) statuses.push_back(Ask(*server, Get("/")).status);
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 200, 200, 0, 0, 0}));
  ServeUntil(
      *server, [] { return false; }, 700ms);
  EXPECT_EQ(Ask(*server, Get("/")).status, 200);
}

TEST(WebServerStart, APortInUseIsAnError) {
  auto first = Serve(std::nullopt);
  ASSERT_TRUE(first);
  WebServerSettings settings;
  settings.address = "127.0.0.1";
  settings.port = first->port();
  std::string error;
  EXPECT_FALSE(WebServer::Start(settings, error));
  EXPECT_NE(error.find(std::to_string(first->port())), std::string::npos) << error;
}

}  // namespace
}  // namespace platform::net
