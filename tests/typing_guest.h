// SPDX-License-Identifier: GPL-2.0-or-later
//
// A guest that types as a person at another machine would: the keys of its
// choice when it likes, over ENet on 127.0.0.1, as the game's own guest
// sends them. It notes when each of the host's "settled" clocks arrives,
// and the keys the host says it took.
#pragma once

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/net/enet.h"
#include "platform/net/message.h"
#include "tests/guest_protocol.h"

namespace platform::net {

// What a guest of the tests notes of its host's news, over any transport.
struct HostNews {
  using Clock = std::chrono::steady_clock;
  struct Heard {
    Clock::time_point at;
    std::int64_t clock;
  };

  void Note(const std::optional<Message>& message) {
    if (!message) return;
    if (std::holds_alternative<Welcome>(*message)) welcomed = true;
    if (std::holds_alternative<Bye>(*message)) gone = true;
    if (const auto* keys = std::get_if<Keys>(&*message)) keys_taken += keys->keys.size();
    if (const auto* heard = std::get_if<Settled>(&*message)) {
      settled.push_back({Clock::now(), heard->clock});
    }
  }

  bool welcomed = false;
  bool gone = false;  // told the match is over
  std::size_t keys_taken = 0;
  std::vector<Heard> settled;  // every "settled" heard, with when
};

class TypingGuest {
 public:
  using Clock = HostNews::Clock;
  using Heard = HostNews::Heard;

  explicit TypingGuest(std::uint16_t port, Role role = Role::kPlays)
      : host_(MakeHost(nullptr, 1)), protocol_(role) {
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    Connect(address);
  }
  // To where `aim` says, once it has said it from the guest's own socket
  // (a lobby's pipe to its host, say); nowhere when it says nothing.
  // From `from` ("127.0.1.2"), when given, rather than any address.
  TypingGuest(const std::function<std::optional<ENetAddress>(ENetHost*)>& aim, Role role,
              const char* from = nullptr)
      : host_(MakeHost(From(from), 1)), protocol_(role) {
    if (const auto address = aim(host_.get())) Connect(*address);
  }
  void Connect(const ENetAddress& address) {
    peer_ = enet_host_connect(host_.get(), &address, kChannels, 0);
    Until([&] { return connected_; }, std::chrono::seconds(3));
    if (connected_) SendBytes(protocol_.Hello());
    Until([&] { return welcomed() || gone(); }, std::chrono::seconds(3));
  }
  static const ENetAddress* From(const char* from) {
    static thread_local ENetAddress address{};
    if (from == nullptr) return nullptr;
    enet_address_set_host(&address, from);
    address.port = 0;
    return &address;
  }
  [[nodiscard]] bool welcomed() const { return news_.welcomed; }
  [[nodiscard]] bool gone() const { return gone_ || news_.gone; }
  // Every "settled" heard, with when.
  [[nodiscard]] const std::vector<Heard>& settled() const { return news_.settled; }
  // Its socket, to wait on with others.
  [[nodiscard]] int fd() const { return static_cast<int>(host_->socket); }
  // How many keys the host has said it took.
  [[nodiscard]] std::size_t keys_taken() const { return news_.keys_taken; }

  void Type(std::string_view codes) {
    while (!codes.empty()) {
      const std::size_t count = std::min(codes.size(), kMaxTypedPerMessage);
      Send(Typed{std::vector<std::uint8_t>(codes.begin(), codes.begin() + count)});
      codes.remove_prefix(count);
    }
  }
  // Services the connection for `time`, or until the host has gone.
  void Pause(Clock::duration time) {
    Until([&] { return gone(); }, time);
  }
  // Takes what has come, without waiting.
  void Drain() {
    ENetEvent event;
    while (enet_host_service(host_.get(), &event, 0) > 0) Take(event);
    if (auto beat = protocol_.Beat()) SendBytes(*beat);
  }

 private:
  void Send(const Message& message) { SendBytes(protocol_.Seal(message)); }
  void SendBytes(const std::vector<std::uint8_t>& bytes) {
    if (peer_ != nullptr) net::SendBytes(peer_, bytes);
    enet_host_flush(host_.get());
  }
  void Until(const std::function<bool()>& done, Clock::duration patience) {
    const auto deadline = Clock::now() + patience;
    ENetEvent event;
    while (!done() && Clock::now() < deadline) {
      // Never past the patience, so that several guests serviced in turn
      // each hear their news when it comes.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      const auto wait = static_cast<enet_uint32>(std::clamp<std::int64_t>(left.count(), 0, 5));
      if (enet_host_service(host_.get(), &event, wait) > 0) Take(event);
      if (auto beat = protocol_.Beat()) SendBytes(*beat);
    }
  }
  void Take(const ENetEvent& event) {
    if (event.type == ENET_EVENT_TYPE_CONNECT) connected_ = true;
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) gone_ = true;
    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      GuestProtocol::Heard heard = protocol_.Hear({event.packet->data, event.packet->dataLength});
      enet_packet_destroy(event.packet);
      if (heard.reply) SendBytes(*heard.reply);
      news_.Note(heard.message);
    }
  }
  EnetLibrary library_;
  HostPtr host_;
  ENetPeer* peer_ = nullptr;
  bool connected_ = false;
  bool gone_ = false;  // disconnected
  GuestProtocol protocol_;
  HostNews news_;
};

}  // namespace platform::net
