// SPDX-License-Identifier: GPL-2.0-or-later
//
// A crowd of strangers at a host's door, as a test or a bench makes it:
// each stranger an address of the loopback's 127/8 of its own, in a /24 of
// its own (127.100.0.1, 127.100.1.1, ...), saying hello and sending a proof
// of no password as fast as the host answers, over ENet or over WebSocket:
// random bytes as sealed messages look, which the host can tell from a
// wrong password's proof only by opening them. Nothing but 127/8 is ever
// reached.
#pragma once

#include <enet/enet.h>
#include <poll.h>

#include <span>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/crypto.h"
#include "platform/net/enet.h"
#include "platform/net/message.h"
#include "tests/guest_protocol.h"
#include "tests/tcp_client.h"
#include "tests/ws_client.h"

namespace platform::net {

// The crowd's `i`th address: a /24 of its own for each of the first 64,000.
inline std::string CrowdAddress(int i) {
  return "127." + std::to_string(100 + i / 250) + "." + std::to_string(i % 250) + ".1";
}

struct CrowdTally {
  std::atomic<long> answers{0};   // wrong answers sent
  std::atomic<long> checked{0};   // refused as the wrong password
  std::atomic<long> waited{0};    // told to wait
  std::atomic<long> refused{0};   // turned away some other way, or let go
};

// A proof of no password: what a stranger who will not spend a key's
// derivation on a guess sends.
inline std::vector<std::uint8_t> MadeUpProof() {
  std::vector<std::uint8_t> proof(48);
  crypto::Random(proof);
  proof[0] = kSealedType;
  return proof;
}

// Whether `bytes` from the host are its key: the time for a proof.
inline bool IsHostKey(std::span<const std::uint8_t> bytes) {
  const std::optional<Message> said = Decode(bytes);
  return said && std::holds_alternative<HostKey>(*said);
}

class Crowd {
 public:
  enum class Over { kEnet, kWebSocket };

  Crowd(Over over, std::uint16_t port, int addresses, int threads = 4) {
    for (int t = 0; t < threads; ++t) {
      std::vector<std::string> mine;
      for (int i = t; i < addresses; i += threads) mine.push_back(CrowdAddress(i));
      threads_.emplace_back([this, over, port, mine] {
        if (over == Over::kEnet) {
          OverEnet(port, mine);
        } else {
          OverWebSocket(port, mine);
        }
      });
    }
  }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;
  ~Crowd() { Stop(); }

  void Stop() {
    on_ = false;
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  [[nodiscard]] const CrowdTally& tally() const { return tally_; }

 private:
  void Heard(const std::optional<Message>& said) {
    const auto* refusal = said ? std::get_if<Refusal>(&*said) : nullptr;
    if (refusal && refusal->why == Refused::kPassword) {
      ++tally_.checked;
    } else if (refusal && refusal->why == Refused::kTooSoon) {
      ++tally_.waited;
    } else {
      ++tally_.refused;
    }
  }

  // One ENet host for each address, all serviced in turn: each connects,
  // says hello, answers wrongly, and connects again once it is refused.
  void OverEnet(std::uint16_t port, const std::vector<std::string>& mine) {
    EnetLibrary library;
    ENetAddress to{};
    enet_address_set_host(&to, "127.0.0.1");
    to.port = port;
    struct Stranger {
      HostPtr host;
      ENetPeer* peer = nullptr;
      GuestProtocol protocol{Role::kPlays};
    };
    std::vector<Stranger> strangers;
    for (const std::string& address : mine) {
      ENetAddress from{};
      enet_address_set_host(&from, address.c_str());
      Stranger stranger{MakeHost(&from, 1)};
      if (!stranger.host) continue;
      stranger.peer = enet_host_connect(stranger.host.get(), &to, kChannels, 0);
      strangers.push_back(std::move(stranger));
    }
    auto send = [](ENetPeer* peer, const Bytes& bytes) {
      ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
      if (enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
    };
    while (on_) {
      for (Stranger& s : strangers) {
        ENetEvent event;
        while (on_ && enet_host_service(s.host.get(), &event, 0) > 0) {
          switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
              send(event.peer, s.protocol.Hello());
              break;
            case ENET_EVENT_TYPE_RECEIVE: {
              const std::span<const std::uint8_t> bytes(event.packet->data,
                                                        event.packet->dataLength);
              const bool key = IsHostKey(bytes);
              const std::optional<Message> said = key ? std::nullopt : Decode(bytes);
              enet_packet_destroy(event.packet);
              if (key) {
                send(event.peer, MadeUpProof());
                ++tally_.answers;
              } else {
                Heard(said);
                enet_peer_disconnect_now(event.peer, 0);
                s.peer = enet_host_connect(s.host.get(), &to, kChannels, 0);
              }
              break;
            }
            case ENET_EVENT_TYPE_DISCONNECT:
              s.peer = enet_host_connect(s.host.get(), &to, kChannels, 0);
              break;
            case ENET_EVENT_TYPE_NONE:
              break;
          }
        }
        enet_host_flush(s.host.get());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Over WebSocket, a stranger at a time from each thread, round its
  // addresses: the upgrade and the hello at once, the wrong answer to the
  // challenge as soon as it comes.
  void OverWebSocket(std::uint16_t port, const std::vector<std::string>& mine) {
    std::vector<GuestProtocol> protocols;
    for (std::size_t i = 0; i < mine.size(); ++i) protocols.emplace_back(Role::kPlays);
    auto frame = [](const Bytes& bytes) {
      return Frame({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    };
    for (std::size_t next = 0; on_; next = (next + 1) % mine.size()) {
      GuestProtocol& protocol = protocols[next];
      Socket socket(port, mine[next].c_str());
      if (!socket.connected()) continue;
      socket.Write(Handshake("/play") + frame(protocol.Hello()));
      bool upgraded = false;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (on_ && std::chrono::steady_clock::now() < until) {
        pollfd one{socket.fd(), POLLIN, 0};
        poll(&one, 1, 5);
        const bool open = socket.Read();
        if (!upgraded) {
          const auto end = socket.in.find("\r\n\r\n");
          if (end == std::string::npos) {
            if (!open) break;
            continue;
          }
          upgraded = socket.in.starts_with("HTTP/1.1 101");
          socket.in.erase(0, end + 4);
          if (!upgraded) break;
        }
        bool done = false;
        for (const ServerFrame& f : TakeFrames(socket.in)) {
          if (f.opcode != 2) continue;
          const std::span<const std::uint8_t> bytes(
              reinterpret_cast<const std::uint8_t*>(f.payload.data()), f.payload.size());
          if (IsHostKey(bytes)) {
            socket.Write(frame(MadeUpProof()));
            ++tally_.answers;
          } else {
            Heard(Decode(bytes));
            done = true;
          }
        }
        if (done || !open) break;
      }
    }
  }

  using Bytes = std::vector<std::uint8_t>;
  std::atomic<bool> on_{true};
  CrowdTally tally_;
  std::vector<std::thread> threads_;
};

// Strangers that hold TCP connections and send a request's head a byte a
// second: `each` connections from each of `addresses` addresses, each
// address in a /24 of its own (from 127.200.0.1 on), opened again as the
// server closes them.
class SlowCrowd {
 public:
  SlowCrowd(std::uint16_t port, int addresses, int each)
      : thread_([this, port, addresses, each] { Hold(port, addresses, each); }) {}
  SlowCrowd(const SlowCrowd&) = delete;
  SlowCrowd& operator=(const SlowCrowd&) = delete;
  ~SlowCrowd() { Stop(); }
  void Stop() {
    on_ = false;
    if (thread_.joinable()) thread_.join();
  }
  // How many connections it has opened in all.
  [[nodiscard]] long opened() const { return opened_; }

 private:
  void Hold(std::uint16_t port, int addresses, int each) {
    static constexpr std::string_view kHead = "GET /worm.wasm HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    struct Held {
      std::string from;
      std::unique_ptr<Socket> socket;
      std::size_t sent = 0;
    };
    std::vector<Held> held;
    for (int a = 0; a < addresses; ++a) {
      const std::string from =
          "127." + std::to_string(200 + a / 250) + "." + std::to_string(a % 250) + ".1";
      for (int i = 0; i < each; ++i) held.push_back({from, nullptr, 0});
    }
    auto next_byte = std::chrono::steady_clock::now();
    while (on_) {
      const bool byte_due = std::chrono::steady_clock::now() >= next_byte;
      if (byte_due) next_byte += std::chrono::seconds(1);
      for (Held& h : held) {
        if (h.socket && !h.socket->Read()) h.socket.reset();
        if (!h.socket) {
          h.socket = std::make_unique<Socket>(port, h.from.c_str());
          h.sent = 0;
          ++opened_;
        }
        if (byte_due && h.sent < kHead.size()) h.socket->Write(kHead.substr(h.sent++, 1));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::atomic<bool> on_{true};
  std::atomic<long> opened_{0};
  std::thread thread_;
};

}  // namespace platform::net
