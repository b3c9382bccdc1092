// SPDX-License-Identifier: GPL-2.0-or-later
//
// The program's guests reach their host over ENet (UDP).
#include <chrono>
#include <thread>

#include "platform/net/enet.h"
#include "platform/net/guest_wire.h"
#include "platform/net/relay_guest.h"

namespace platform::net {
namespace {

// Carries a guest's messages over one ENet host with a single peer slot. Aim must succeed first,
// since it creates the host and fills the address that Open connects to. Open merely starts the
// attempt; its outcome arrives through Next, which turns ENet events into Heard values. The
// sending and closing calls act on the peer Open stored, so they need it non-null.
class EnetWire final : public GuestWire {
 public:
  std::string Aim(const std::string& address, std::uint16_t port) override {
    if (!library_.ok()) return "the network could not start (enet_initialize failed)";
    enet_ = MakeHost(nullptr, 1);
    if (!enet_) return "the network could not start (no socket)";
    // NAME@LOBBY: the way to the host is a pipe through its lobby.
    if (const auto relayed = ReadRelayed(address)) {
      std::string error;
      // Asked through the same ENet host that Open later connects from; the pipe's address
      // replaces address_ whole, port included.
      const auto pipe = AskForPipe(enet_.get(), *relayed, port, error);
      if (!pipe) return error;
      address_ = *pipe;
      return {};
    }
    if (enet_address_set_host(&address_, address.c_str()) != 0) {
      return "cannot find the host " + address;
    }
    address_.port = port;
    return {};
  }

  bool Open() override {
    peer_ = enet_host_connect(enet_.get(), &address_, kChannels, 0);
    return peer_ != nullptr;
  }

  std::optional<Heard> Next(int timeout_ms) override {
    ENetEvent event;
    while (enet_host_service(enet_.get(), &event, timeout_ms) > 0) {
      switch (event.type) {
        case ENET_EVENT_TYPE_RECEIVE: {
          Heard heard{Heard::Kind::kMessage,
                      {event.packet->data, event.packet->data + event.packet->dataLength}};
          // A received packet is the receiver's to free, and its bytes have been copied into heard
          // by now.
          enet_packet_destroy(event.packet);
          return heard;
        }
        // ENet also raises this when a connection attempt times out, so a failed try is heard as
        // kClosed.
        case ENET_EVENT_TYPE_DISCONNECT:
          return Heard{Heard::Kind::kClosed, {}};
        case ENET_EVENT_TYPE_CONNECT:
          SetTimeouts(peer_);
          return Heard{Heard::Kind::kOpened, {}};
        case ENET_EVENT_TYPE_NONE:
          break;
      }
      timeout_ms = 0;
    }
    // Reached on a timeout (0) and a service failure (negative) alike.
    return std::nullopt;
  }

  void Send(const std::vector<std::uint8_t>& bytes) override { net::SendBytes(peer_, bytes); }
  void Flush() override { enet_host_flush(enet_.get()); }
  void Drop() override { enet_peer_reset(peer_); }
  void HangUp() override { enet_peer_disconnect_now(peer_, 0); }
  // The peer stays until its queue drains, so Next must keep running for the close to be heard.
  void CloseLater() override { enet_peer_disconnect_later(peer_, 0); }
  void Pause(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  [[nodiscard]] double RoundTripMs() const override { return peer_->roundTripTime; }
  [[nodiscard]] std::uint64_t ReceivedBytes() const override { return enet_->totalReceivedData; }

 private:
  // Declared before enet_, so it is destroyed after it.
  EnetLibrary library_;
  HostPtr enet_;
  ENetAddress address_{};
  // Points into enet_'s own peer storage; never freed here.
  ENetPeer* peer_ = nullptr;
};

}  // namespace

std::unique_ptr<GuestWire> MakeGuestWire() { return std::make_unique<EnetWire>(); }

}  // namespace platform::net
