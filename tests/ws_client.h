// SPDX-License-Identifier: GPL-2.0-or-later
//
// WebSocket as any client could write it out by hand, on 127.0.0.1 only:
// the upgrade request, a client's masked frames, the server's frames; and a
// guest of a host over it, as a browser's would be, every wait bounded.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/auth.h"
#include "platform/net/message.h"
#include "tests/child_process.h"
#include "tests/guest_protocol.h"
#include "tests/tcp_client.h"
#include "tests/typing_guest.h"

namespace platform {

inline std::string Handshake(const std::string& path) {
  return "GET " + path +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// One frame as a client sends it: masked, of `opcode` (2 binary, 1 text),
// final unless `more` follows.
inline std::string Frame(std::string_view payload, int opcode = 2, bool final = true) {
  std::string frame;
  frame += static_cast<char>((final ? 0x80 : 0) | opcode);
  if (payload.size() < 126) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xff);
  }
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  frame.append(mask, 4);
  for (std::size_t i = 0; i < payload.size(); ++i)
    frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return frame;
}

struct ServerFrame {
  int opcode = 0;
  std::string payload;
};

// The frames that have come whole from the server, taken out of `in`.
inline std::vector<ServerFrame> TakeFrames(std::string& in) {
  std::vector<ServerFrame> frames;
  for (;;) {
    if (in.size() < 2) break;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
    std::size_t length = byte(1) & 0x7f;
    std::size_t head = 2;
    if (length == 126) {
      if (in.size() < 4) break;
      length = (std::size_t{byte(2)} << 8) | byte(3);
      head = 4;
    }
    if (in.size() < head + length) break;
    frames.push_back({byte(0) & 0x0f, in.substr(head, length)});
    in.erase(0, head + length);
  }
  return frames;
}

// A page for a host to serve (and so take WebSocket guests), gone with
// the test.
struct PageDir {
  PageDir() {
    std::filesystem::create_directories(path);
    std::ofstream(path / "index.html") << "<title>worm</title>";
  }
  PageDir(const PageDir&) = delete;
  PageDir& operator=(const PageDir&) = delete;
  ~PageDir() { std::filesystem::remove_all(path); }
  std::filesystem::path path = TempPath("page");
};

namespace net {

// A guest of a host over WebSocket on /play: the host's messages as they
// come, a ping and a close answered as any client does.
class WsGuest {
 public:
  using Clock = std::chrono::steady_clock;
  using Bytes = std::vector<std::uint8_t>;

  explicit WsGuest(std::uint16_t port) : socket_(port) {
    if (!socket_.connected()) return;
    socket_.Write(Handshake("/play"));
    ServiceUntil([&] { return upgraded_ || gone_; }, std::chrono::seconds(3));
  }
  [[nodiscard]] bool connected() const { return upgraded_; }
  [[nodiscard]] bool gone() const { return gone_ || news_.gone; }
  [[nodiscard]] bool welcomed() const { return news_.welcomed; }
  [[nodiscard]] const std::vector<Bytes>& received() const { return received_; }
  // How many keys the host has said it took.
  [[nodiscard]] std::size_t keys_taken() const { return news_.keys_taken; }
  // Every "settled" clock heard, with when.
  [[nodiscard]] const std::vector<HostNews::Heard>& settled() const { return news_.settled; }
  [[nodiscard]] int fd() const { return socket_.fd(); }
  // Takes what has come, without waiting.
  void Drain() { Take(); }

  // Sealed once the host's key has come.
  void Send(const Message& message) { SendBytes(protocol_.Seal(message)); }
  void SendBytes(const Bytes& bytes) {
    socket_.Write(Frame({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
  }
  void Type(std::string_view codes) {
    while (!codes.empty()) {
      const std::size_t count = std::min(codes.size(), kMaxTypedPerMessage);
      Send(Typed{Bytes(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(count))});
      codes.remove_prefix(count);
    }
  }
  // Takes what comes until `done` says so or patience runs out.
  bool ServiceUntil(const std::function<bool()>& done, Clock::duration patience) {
    const auto deadline = Clock::now() + patience;
    while (!done()) {
      if (Clock::now() >= deadline || gone()) return done();
      pollfd one{socket_.fd(), POLLIN, 0};
      poll(&one, 1, 5);
      Take();
      if (auto beat = protocol_.Beat()) SendBytes(*beat);
    }
    return true;
  }
  void Pause(Clock::duration time) {
    ServiceUntil([] { return false; }, time);
  }

  // The handshake as a guest makes it: a hello, the host's key, and the
  // proof under `password` when it wants one. What the host said last.
  std::optional<Message> Login(const std::string& password, Role role = Role::kPlays) {
    // A refusal may come before any hello: its address must wait.
    if (!said_.empty()) return said_.back();
    protocol_ = GuestProtocol(role, password);
    SendBytes(protocol_.Hello());
    const auto answered = [&] {
      return !said_.empty() && !std::holds_alternative<HostKey>(said_.back());
    };
    ServiceUntil(answered, std::chrono::seconds(5));
    // Its answer: the first thing after the key, whatever followed it.
    for (const Message& message : said_) {
      if (!std::holds_alternative<HostKey>(message)) return message;
    }
    return std::nullopt;
  }
  // Everything the host said, in order, opened.
  [[nodiscard]] const std::vector<Message>& said() const { return said_; }

 private:
  void Take() {
    if (!socket_.Read()) gone_ = true;
    if (!upgraded_) {
      const auto end = socket_.in.find("\r\n\r\n");
      if (end == std::string::npos) return;
      upgraded_ = socket_.in.starts_with("HTTP/1.1 101");
      socket_.in.erase(0, end + 4);
      if (!upgraded_) gone_ = true;
    }
    for (ServerFrame& frame : TakeFrames(socket_.in)) {
      if (frame.opcode == 9) socket_.Write(Frame(frame.payload, 10));
      if (frame.opcode == 8) {
        socket_.Write(Frame(frame.payload, 8));
        gone_ = true;
      }
      if (frame.opcode != 2) continue;
      received_.emplace_back(frame.payload.begin(), frame.payload.end());
      GuestProtocol::Heard heard = protocol_.Hear(received_.back());
      if (heard.reply) SendBytes(*heard.reply);
      if (heard.message) said_.push_back(*heard.message);
      news_.Note(heard.message);
    }
  }

  Socket socket_;
  bool upgraded_ = false;
  bool gone_ = false;  // closed
  std::vector<Bytes> received_;
  std::vector<Message> said_;
  GuestProtocol protocol_;
  HostNews news_;
};

}  // namespace net
}  // namespace platform
