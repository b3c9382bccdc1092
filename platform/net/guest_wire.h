// SPDX-License-Identifier: GPL-2.0-or-later
//
// What a guest's connection to its host runs over: ENet in the program, the
// browser's WebSocket in the page. The guest (guest.cpp) is one for both;
// only the wire differs, and what each has of a person to ask.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/message.h"

namespace platform::net {

// Something heard from the host's end.
struct Heard {
  enum class Kind { kOpened, kMessage, kClosed };
  Kind kind = Kind::kMessage;
  std::vector<std::uint8_t> bytes;  // a message's
};

// How a join is going, for whoever shows it (the page's status line).
enum class GuestNews { kJoined, kRefused, kUnreachable, kLeft, kOver };

class GuestWire {
 public:
  virtual ~GuestWire() = default;

  // Ready to reach `address`:`port`; what stands in the way otherwise ("cannot
  // find the host ...").
  virtual std::string Aim(const std::string& address, std::uint16_t port) = 0;
  // One try at a connection, heard later as opened or closed; false when none
  // could even begin.
  virtual bool Open() = 0;
  // The next thing heard, waiting up to `timeout_ms` for it; none by then.
  virtual std::optional<Heard> Next(int timeout_ms) = 0;
  // Queues one message's bytes to the host, in order and whole.
  virtual void Send(const std::vector<std::uint8_t>& bytes) = 0;
  // Sends what is queued.
  virtual void Flush() = 0;
  // Lets the connection go at once, telling the host nothing, hearing nothing
  // more of it.
  virtual void Drop() = 0;
  // Lets it go at once, with word to the host.
  virtual void HangUp() = 0;
  // Closes it once what is queued has gone: it is heard closed.
  virtual void CloseLater() = 0;
  // A pause between tries at the door.
  virtual void Pause(int ms) = 0;
  // The time a message takes there and back, as well as it is known (0 where
  // it is not).
  [[nodiscard]] virtual double RoundTripMs() const = 0;
  // Bytes heard from the host so far.
  [[nodiscard]] virtual std::uint64_t ReceivedBytes() const = 0;

  // A password for a host that wants one (`wrong`: the one given was
  // refused), from a person who is there to ask; none where nobody is asked
  // (the program takes it from its settings alone).
  virtual std::optional<std::string> AskPassword(bool /*wrong*/) { return std::nullopt; }
  // Told how the join goes: `text` in a player's words.
  virtual void Tell(GuestNews /*news*/, const std::string& /*text*/) {}
};

// The wire of this build.
std::unique_ptr<GuestWire> MakeGuestWire();

// The key that `password` gives with the host's `salt` (auth.h), which the
// connection's sealing keys are bound to; none when it cannot be made. The
// page's keeps the key of the last password and salt.
std::optional<crypto::Key> DerivePasswordKey(const std::string& password, const Salt& salt);

}  // namespace platform::net
