// SPDX-License-Identifier: GPL-2.0-or-later
//
// A relay for UDP datagrams between one client and a server on 127.0.0.1,
// that holds each datagram 50 ± 20 ms (so some overtake others) and loses
// one in twenty: a poor network for the tests, bounded in what it holds.
// Given a rewriter, it is one on the path who changes what goes by.
#pragma once

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace platform {

// The reliable messages in one ENet datagram, each one's bytes as they are
// in it (for a rewriter to change in place), with its channel and number.
// A datagram that is not as ENet writes them is left alone.
inline void ForEachReliable(
    std::vector<std::uint8_t>& datagram,
    const std::function<void(std::uint8_t channel, std::uint16_t number, std::uint8_t* bytes,
                             std::size_t size)>& each) {
  // The walk needs the two-byte header word, which carries the peer number and the flags. A
  // datagram too short for it is passed over.
  if (datagram.size() < 2) return;
  const auto peer = static_cast<std::uint16_t>(datagram[0] << 8 | datagram[1]);
  // The commands of a compressed datagram can't be found by walking its bytes.
  if ((peer & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) != 0) return;
  // The header is 4 bytes with a sent time and 2 without. Commands are read straight after it, so
  // this fits hosts that add no checksum.
  std::size_t at = (peer & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0 ? 4 : 2;
  const auto u16 = [&](std::size_t i) {
    return static_cast<std::size_t>(datagram[i] << 8 | datagram[i + 1]);
  };
  // Each turn steps over one command and its data. With a sent time and one reliable message of 10
  // bytes, at is 4, size 6 and data 10: the callback gets bytes 10 to 19, at becomes 20, and the
  // walk ends.
  while (at + sizeof(ENetProtocolCommandHeader) <= datagram.size()) {
    const int command = datagram[at] & ENET_PROTOCOL_COMMAND_MASK;
    std::size_t size = 0, data = 0;
    switch (command) {
      case ENET_PROTOCOL_COMMAND_ACKNOWLEDGE:
        size = sizeof(ENetProtocolAcknowledge);
        break;
      case ENET_PROTOCOL_COMMAND_CONNECT:
        size = sizeof(ENetProtocolConnect);
        break;
      case ENET_PROTOCOL_COMMAND_VERIFY_CONNECT:
        size = sizeof(ENetProtocolVerifyConnect);
        break;
      case ENET_PROTOCOL_COMMAND_DISCONNECT:
        size = sizeof(ENetProtocolDisconnect);
        break;
      case ENET_PROTOCOL_COMMAND_PING:
        size = sizeof(ENetProtocolPing);
        break;
      case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
        size = sizeof(ENetProtocolSendReliable);
        // The length is read only when the whole command is there. Otherwise data stays 0 and the
        // check after the switch ends the walk.
        if (at + size <= datagram.size()) data = u16(at + 4);
        break;
      case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
        size = sizeof(ENetProtocolSendUnreliable);
        if (at + size <= datagram.size()) data = u16(at + 6);
        break;
      case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
        size = sizeof(ENetProtocolSendUnsequenced);
        if (at + size <= datagram.size()) data = u16(at + 6);
        break;
      case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
      case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
        size = sizeof(ENetProtocolSendFragment);
        if (at + size <= datagram.size()) data = u16(at + 6);
        break;
      case ENET_PROTOCOL_COMMAND_BANDWIDTH_LIMIT:
        size = sizeof(ENetProtocolBandwidthLimit);
        break;
      case ENET_PROTOCOL_COMMAND_THROTTLE_CONFIGURE:
        size = sizeof(ENetProtocolThrottleConfigure);
        break;
      default:
        // Without the command's size there is no telling where the next one starts.
        return;
    }
    if (at + size + data > datagram.size()) return;
    if (command == ENET_PROTOCOL_COMMAND_SEND_RELIABLE) {
      // The pointer is into the datagram itself, so a change stays in it, but the message can't
      // grow or shrink.
      each(datagram[at + 1], static_cast<std::uint16_t>(u16(at + 2)), &datagram[at + size], data);
    }
    at += size + data;
  }
}

// One thread does all the relaying and alone touches the held datagrams, the client's address and
// the random draws once it runs. The rewriter is called on that thread too. Callers share only the
// atomic counters and, under its mutex, what was seen.
class UdpRelay {
 public:
  using Clock = std::chrono::steady_clock;
  // Changes a datagram on its way, to the server or from it.
  using Rewriter = std::function<void(std::vector<std::uint8_t>& datagram, bool to_server)>;

  explicit UdpRelay(std::uint16_t server_port,
                    std::chrono::milliseconds delay = std::chrono::milliseconds(50),
                    std::chrono::milliseconds jitter = std::chrono::milliseconds(20),
                    double loss = 0.05, Rewriter rewrite = {})
      : delay_(delay), jitter_(jitter), loss_(loss), rewrite_(std::move(rewrite)) {
    front_ = Bound();
    back_ = Bound();
    server_.sin_family = AF_INET;
    server_.sin_port = htons(server_port);
    server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Started last, since Run() uses both sockets and the server's address at once.
    thread_ = std::thread([this] { Run(); });
  }
  UdpRelay(const UdpRelay&) = delete;
  UdpRelay& operator=(const UdpRelay&) = delete;
  ~UdpRelay() {
    // The thread must have ended before its sockets close, or it could go on using closed
    // descriptors. Datagrams still held are dropped.
    stop_ = true;
    thread_.join();
    close(front_);
    close(back_);
  }

  // Where the client sends to.
  [[nodiscard]] std::uint16_t port() const {
    // Bound() leaves the choice of port to the system, so it is asked for here.
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(front_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }
  // Counts those lost by chance and those dropped because the relay was full.
  [[nodiscard]] std::size_t lost() const { return lost_; }
  // Every byte that came through, both ways, as one on the path sees it
  // (the first few MiB).
  [[nodiscard]] std::vector<std::uint8_t> Seen() const {
    const std::lock_guard lock(seen_mutex_);
    return seen_;
  }
  [[nodiscard]] std::size_t passed() const { return passed_; }

 private:
  struct Held {
    Clock::time_point due;
    bool to_server;
    std::vector<std::uint8_t> bytes;
  };
  static constexpr std::size_t kMaxHeld = 4096;
  static constexpr std::size_t kMaxSeen = std::size_t{4} << 20;

  static int Bound() {
    // Non-blocking, because Take() reads until nothing is left and must then return to Run().
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return sock;
  }

  void Take(int sock, bool to_server) {
    // Larger than any UDP payload over IPv4, so no datagram is cut short.
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t got = recvfrom(sock, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
      if (got < 0) return;
      if (to_server) {
        // Replies go to whoever sent last, so a client that comes back from another port is
        // followed.
        client_ = from;
        have_client_ = true;
      }
      {
        // Noted before the loss and the rewriter, so Seen() also has the datagrams lost here, and
        // each as its sender wrote it. One that would pass the limit is left out whole.
        const std::lock_guard lock(seen_mutex_);
        if (seen_.size() + static_cast<std::size_t>(got) <= kMaxSeen) {
          seen_.insert(seen_.end(), buffer.begin(), buffer.begin() + got);
        }
      }
      // The draw is from 0 up to but not including 1, so a loss of 0 loses none by chance and a
      // loss of 1 loses all.
      if (std::uniform_real_distribution<double>(0, 1)(random_) < loss_ ||
          held_.size() >= kMaxHeld) {
        ++lost_;
        continue;
      }
      const auto spread =
          std::uniform_int_distribution<long>(-jitter_.count(), jitter_.count())(random_);
      std::vector<std::uint8_t> bytes(buffer.begin(), buffer.begin() + got);
      // Rewritten once, on arrival, and only if not lost. It may change the datagram's length as
      // well.
      if (rewrite_) rewrite_(bytes, to_server);
      held_.push_back(
          {Clock::now() + delay_ + std::chrono::milliseconds(spread), to_server, std::move(bytes)});
    }
  }

  // Goes through all that is held, since due times are not in order of arrival. One that came at 0
  // ms with a spread of +20 is due at 70; one that came at 10 ms with -20 is due at 40 and
  // overtakes it.
  void SendDue() {
    const Clock::time_point now = Clock::now();
    for (auto it = held_.begin(); it != held_.end();) {
      if (it->due > now) {
        ++it;
        continue;
      }
      if (it->to_server) {
        sendto(back_, it->bytes.data(), it->bytes.size(), 0,
               reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
      } else if (have_client_) {
        // Sent from the socket the client writes to, so the answer comes from the address it
        // knows.
        sendto(front_, it->bytes.data(), it->bytes.size(), 0,
               reinterpret_cast<const sockaddr*>(&client_), sizeof client_);
      }
      ++passed_;
      it = held_.erase(it);
    }
  }

  void Run() {
    while (!stop_) {
      pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
      // Waits at most 1 ms, so that held datagrams go out near their time and a stop is noticed
      // even when nothing arrives.
      poll(fds, 2, 1);
      Take(front_, true);
      Take(back_, false);
      SendDue();
    }
  }

  std::chrono::milliseconds delay_, jitter_;
  double loss_;
  Rewriter rewrite_;
  int front_ = -1, back_ = -1;
  sockaddr_in server_{}, client_{};
  bool have_client_ = false;
  std::vector<Held> held_;
  mutable std::mutex seen_mutex_;
  std::vector<std::uint8_t> seen_;
  // A fixed seed gives the same series of draws in each run, though which datagram meets which
  // draw still depends on arrival.
  std::mt19937 random_{2024};
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> lost_{0}, passed_{0};
  std::thread thread_;
};

}  // namespace platform
