// SPDX-License-Identifier: GPL-2.0-or-later
//
// The host's door: every new connection is a visitor here until it is let
// in or turned away. A visitor says hello in this protocol's version with
// its key, and is answered with the host's: the connection is sealed from
// then on (seal.h). When the host has a password, the visitor's first
// sealed message is its proof (auth.h); each step has its second
// (admission.h), wrong proofs back off, and every refusal is told in the
// host's summarised lines (refusal_log.h) and, in the host's words, to the
// visitor. One let in becomes the host's guest, with its channel, and is
// the door's no more.
//
// The door knows no wire: it reaches its visitors by number through a
// DoorLine, which the host answers over the wire each came by, and it is
// told the time rather than reading it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "platform/net/admission.h"
#include "platform/net/auth.h"
#include "platform/net/host_wire.h"
#include "platform/net/message.h"
#include "platform/net/refusal_log.h"
#include "platform/net/seal.h"

namespace platform::net {

// The places a host has: for guests that play, and apart from them for
// those that watch, so that watching never makes a match full; and of
// either, only a few for any one address, so that no one stranger takes
// them all.
inline constexpr std::size_t kMaxGuests = 8;
inline constexpr std::size_t kMaxWatchers = 32;
inline constexpr std::size_t kPlacesPerAddress = 4;

// The guests in, as the door counts them for the places left.
struct Places {
  std::size_t players = 0;
  std::size_t watchers = 0;
  std::size_t from_address = 0;  // of both, from the address asked about
};

// What the door does to its visitors, over whatever they came by. A
// visitor is a number, never 0, that the host gave its connection.
class DoorLine {
 public:
  using Id = std::uint32_t;
  virtual ~DoorLine() = default;
  // One message to `id`; false when it could not be queued.
  virtual bool Send(Id id, const Message& message) = 0;
  // Bytes as they are to go, for what is not one of this protocol's
  // messages.
  virtual void SendBytes(Id id, const std::vector<std::uint8_t>& bytes) = 0;
  virtual void Hang(Id id, Hangup how) = 0;
  // The guests in, and how many of them came from `address` ("127.0.0.1",
  // without a port).
  [[nodiscard]] virtual Places Joined(const std::string& address) const = 0;
  // `id` is let in, as `role`: the host's guest from now on, every message
  // to and from it through `channel`.
  virtual void Admit(Id id, Role role, Channel channel) = 0;
};

class Door {
 public:
  using Clock = std::chrono::steady_clock;
  using Id = DoorLine::Id;
  // How often the summaries of refusals are looked at.
  static constexpr Clock::duration kTellInterval = std::chrono::seconds(1);

  // Refusals are told on `log`.
  Door(DoorLine& line, std::ostream& log) : line_(line), refusals_(log) {}

  // From now on, only who proves `password` is let in; false when no key
  // could be made from it.
  bool Lock(const std::string& password);

  // A new connection `id`, from `name` ("127.0.0.1:40000"): at the door, or
  // refused at once (false) when its address must wait. An older visitor
  // may be let go to make room for it.
  bool Arrive(Id id, const std::string& name, Clock::time_point now);
  // What visitor `id` sent, while at the door.
  void Receive(Id id, std::span<const std::uint8_t> bytes, Clock::time_point now);
  // Lets go of the visitors whose step has outlasted its second.
  void LetGoOverdue(Clock::time_point now);
  // Tells the summaries of refusals that are due.
  void Tell(Clock::time_point now);
  // Connection `id` is gone, however it went; nothing if it was not here.
  void Forget(Id id);
  // The host is closing: every refusal still untold is told.
  void Close() { refusals_.TellAll(); }

 private:
  struct Visitor {
    Id id = 0;
    std::string address;  // "127.0.0.1": what admission and refusals count by
    enum class State { kGreeting, kChallenged, kRefused } state = State::kGreeting;
    Role role = Role::kPlays;
    // Its hello and the host's key as they went, and the host's pair for
    // it: the makings of its channel, made once it has earned it.
    std::vector<std::uint8_t> hello, host_key;
    std::shared_ptr<const crypto::KeyPair> pair;
  };
  Visitor* Find(Id id);
  void Greet(Visitor& visitor, std::span<const std::uint8_t> bytes, Clock::time_point now);
  void Check(Visitor& visitor, std::span<const std::uint8_t> bytes, Clock::time_point now);
  void Admit(Visitor& visitor, Clock::time_point now, std::optional<Channel> channel = {});
  std::optional<Channel> ChannelOf(Visitor& visitor);
  void Refuse(Visitor& visitor, const std::optional<Refusal>& refusal, Clock::time_point now);
  void DropWaiting(Visitor& visitor, const std::string& why, Clock::time_point now);

  DoorLine& line_;
  std::optional<HostSecret> secret_;  // none: anyone may come in
  HostKeyPairs pairs_;
  Admission admission_;
  RefusalLog refusals_;
  Clock::time_point told_;
  std::vector<Visitor> visitors_;
};

}  // namespace platform::net
