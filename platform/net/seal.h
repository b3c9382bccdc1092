// SPDX-License-Identifier: GPL-2.0-or-later
//
// A connection sealed both ways once its handshake is done: every message
// after the host's key (message.h) is encrypted and authenticated, so that
// nobody between a guest and its host reads a match's keys or a guest's
// typing, and nothing changed, added, dropped, replayed or moved on the way
// is taken for the other side's.
//
// Keys: each side draws a key pair for the connection and sends its public
// half in the clear (the guest in its hello, the host in its answer); the
// key exchange gives each direction a key, which is then hashed with both
// handshake messages as sent, keyed with the password's key when the host
// has a password (auth.h). A guest that does not know the password has
// other keys than the host, so its first sealed message does not open
// there: that is its wrong password. Nothing anybody sees of a handshake
// helps to guess the password.
//
// Nonces: each direction counts its messages, on two streams. The in-order
// stream carries everything that must arrive, each message opened only as
// the next one expected (its number is not sent): one dropped, repeated or
// moved does not open, and ends the connection. The latest-only stream
// carries what ENet sends unreliably ("settled"), each message with its
// number: a later one than the last opened opens, an earlier or repeated
// one says nothing new and is let go unread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/net/crypto.h"
#include "platform/net/message.h"

namespace platform::net {

class Channel {
 public:
  // What Open made of a sealed message.
  struct Stale {};  // an authentic latest-only message no newer than the last
  struct Broken {
    std::string why;  // "it sent a message that does not open"
  };
  using Opened = std::variant<std::vector<std::uint8_t>, Stale, Broken>;

  explicit Channel(const crypto::SessionKeys& keys);
  Channel(Channel&& other) noexcept;
  Channel& operator=(Channel&& other) noexcept;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  // `plain` (one message's bytes, message.h) sealed as the next of its
  // stream, ready for the wire.
  std::vector<std::uint8_t> Seal(std::span<const std::uint8_t> plain, bool latest_only = false);
  // The message sealed in `bytes`, or why there is none.
  Opened Open(std::span<const std::uint8_t> bytes);

  // Whether `bytes` are a sealed message at all (of either stream), for
  // whoever must tell them from the handshake's plain messages.
  static bool IsSealed(std::span<const std::uint8_t> bytes);

 private:
  crypto::SessionKeys keys_;
  std::uint64_t sent_ = 0;               // in order: the next one's number
  std::uint64_t sent_latest_ = 0;        // latest-only: the next one's number
  std::uint64_t expected_ = 0;           // in order: the number the next must have
  std::optional<std::uint64_t> latest_;  // latest-only: the last opened
};

// The handshake's two sides. A guest's hello is made with the key pair
// drawn for it; the host answers it with its own key, and each side makes
// the channel from both messages as they went over the wire, with the
// password's key when the host has a password.
struct GuestHello {
  crypto::KeyPair pair;
  std::vector<std::uint8_t> bytes;  // the hello, as sent
};
// None when no key pair can be drawn.
std::optional<GuestHello> MakeHello(const std::string& program, Role role);
// The guest's channel once `host_key` (the host key message's bytes, which
// must decode as one) is heard; none when they are not a host's key.
std::optional<Channel> GuestChannel(const GuestHello& hello, std::span<const std::uint8_t> host_key,
                                    const crypto::Key* password_key);

// The host's side, in two steps, so that a hello costs the host next to
// nothing: its key message for `hello` (whose bytes as heard must decode as
// one), with its public key and, when it wants a password, its salt; then,
// only once the visitor has earned it (its proof to be looked at, or in at
// once), the channel, with the password's key when there is one.
std::optional<std::vector<std::uint8_t>> HostKeyFor(std::span<const std::uint8_t> hello,
                                                    const crypto::PublicKey& host,
                                                    const Salt* salt);
std::optional<Channel> HostChannel(const crypto::KeyPair& host, std::span<const std::uint8_t> hello,
                                   std::span<const std::uint8_t> host_key,
                                   const crypto::Key* password_key);

// Both steps at once, with a key pair drawn for the one connection.
struct HostAnswer {
  Channel channel;
  std::vector<std::uint8_t> bytes;  // the host key message, to be sent
};
std::optional<HostAnswer> AnswerHello(std::span<const std::uint8_t> hello, const Salt* salt,
                                      const crypto::Key* password_key);

// The host's key pair, shared by the connections that arrive within a
// second of its drawing and drawn anew after: a flood of hellos costs one
// drawing a second, and a pair is wiped once the last connection that
// used it has its keys or is gone.
class HostKeyPairs {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kLife = std::chrono::seconds(1);
  // The pair for a connection arriving at `now`; null when none can be
  // drawn.
  std::shared_ptr<const crypto::KeyPair> Current(Clock::time_point now);

 private:
  std::shared_ptr<const crypto::KeyPair> pair_;
  Clock::time_point drawn_;
};

}  // namespace platform::net
