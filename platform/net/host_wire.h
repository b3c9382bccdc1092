// SPDX-License-Identifier: GPL-2.0-or-later
//
// What a host's connections run over, as a guest's run over a GuestWire:
// ENet over UDP (enet_wire.h), WebSocket over TCP (web_side.h), and as many
// more as there are ways in, side by side in one set (wires.h). A wire
// moves whole messages as opaque bytes, by connection: it tells of each
// connection that comes, each message it brings and its end; it sends with
// a delivery, hangs up, and says what still waits to go. The host knows no
// more of it than this, so that whatever stands between a wire and the
// host (a wire that seals what another carries) is a wire as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::net {

// A connection, by the number its wire gave it: never 0, never given twice
// by one wire.
using ConnectionId = std::uint32_t;

// How a message must reach its connection: whole and in order with every
// other; or as the latest of its kind, which a later one may overtake or
// replace (a lost one costs nothing, the next says more). A wire that keeps
// everything in order delivers the latest-only ones in order too.
enum class Delivery { kReliable, kLatestOnly };

// How a connection is ended: once what waits for it has gone out; as soon
// as it has said goodbye; at once, with a word that it is; at once, with
// nothing more said. After the last two it is gone: nothing more of it is
// heard.
enum class Hangup { kWhenSent, kGently, kCutOff, kNow };

// Something a wire heard: a connection that came (with its address and
// port, "127.0.0.1:40000"), a message from one, or one's end.
struct WireEvent {
  enum class Kind { kArrived, kMessage, kGone };
  Kind kind = Kind::kMessage;
  ConnectionId id = 0;
  std::string name;                 // with kArrived
  std::vector<std::uint8_t> bytes;  // with kMessage
};

class HostWire {
 public:
  HostWire() = default;
  HostWire(const HostWire&) = delete;
  HostWire& operator=(const HostWire&) = delete;
  virtual ~HostWire() = default;

  // Adds what has come in to `heard`, oldest first: a connection's arrival
  // before its messages, its end after them, once; within a small budget,
  // so that no flood makes the match late (whatever is left waits for the
  // next call). A wire that can wait for news waits up to `timeout_ms` for
  // the first of it. Returns how long the wires looked at after this one
  // may still wait: at most `timeout_ms`, less when this one must be looked
  // at again sooner, 0 once it has done the waiting.
  virtual int Service(int timeout_ms, std::vector<WireEvent>& heard) = 0;
  // Sends what is queued now; what came in meanwhile is added to `heard`.
  virtual void Flush(std::vector<WireEvent>& heard) = 0;
  // Queues one message to `id`; false when it could not be (the connection
  // is gone, or too slow to follow and cut off for it).
  virtual bool Send(ConnectionId id, std::span<const std::uint8_t> bytes, Delivery delivery) = 0;
  virtual void Hang(ConnectionId id, Hangup how) = 0;
  // The bytes sent to `id` that still wait to go out ahead of whatever is
  // sent next; 0 where the wire paces itself and lets a latest-only message
  // overtake what waits.
  [[nodiscard]] virtual std::size_t Queued(ConnectionId id) const = 0;
};

}  // namespace platform::net
