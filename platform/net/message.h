// SPDX-License-Identifier: GPL-2.0-or-later
//
// The messages between a host and its guests, one to an ENet packet or a
// WebSocket frame. Every number is little-endian; the first byte says which
// message it is (its type, in brackets).
//
// The handshake, in the clear:
//
//   hello    [1]  guest -> host   "WORM", protocol version (2 bytes), the
//                                 program's version (length, 1 byte, at most
//                                 32, and its bytes), role (1: plays, 2:
//                                 watches), the guest's public key for this
//                                 connection (32)
//   host key [10] host -> guest   the host's public key (32), whether it
//                                 wants a password (1 byte, 0 or 1), its salt
//                                 (16; zeros without a password), and bytes
//                                 drawn for this connection alone (16), so
//                                 that a hello sent again is answered with
//                                 other keys: from here on both sides have
//                                 the connection's keys (seal.h)
//   refusal  [3]  host -> guest   why (1: password, 2: version, 3: full, 4:
//                                 too many tries; any other: a reason this
//                                 version does not know), the host's protocol
//                                 version (2), seconds to wait before trying
//                                 again (2), the host's program version (as
//                                 in the hello), and the host's sentence
//                                 (length, 1 byte, at most 200, and its
//                                 bytes). Protocol 2's refusal, which ends
//                                 after the program version, reads too.
//
// Sealed (seal.h), each one message below inside:
//
//   sealed        [11] either way  the message sealed, its tag (16)
//   sealed latest [12] either way  its number (8), the message sealed, its tag
//
//   ready    [13] guest -> host   nothing: the first sealed message, which
//                                 opens only with the password's keys
//   welcome  [2]  host -> guest   protocol version, the generator's seed (4)
//   keys     [4]  host -> guest   count (2 bytes, 1 to 512), then each key's
//                                 stamp (8 bytes, not negative, never
//                                 decreasing) and code (1 byte)
//   settled  [5]  host -> guest   a game clock (8 bytes) and a count of keys
//                                 (4): once the first that many keys of the
//                                 stream are there, no key stamped earlier
//                                 than the clock is still to come. Latest
//                                 only: each says more than the one before.
//   typed    [6]  guest -> host   count (1 byte, 1 to 32), then the key codes
//   beat     [14] either way      nothing: sent after a second of silence, so
//                                 that a side hearing nothing for long knows
//                                 the other has stopped
//   bye      [7]  either way      why (0: the match is over, 1: leaving)
//
// The reader takes a message only when it is exactly that long and every
// field is in range; anything else is refused whole. A plain message where
// a sealed one belongs is refused too (guest.cpp, host.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/keys/recorded_key.h"
#include "platform/net/auth.h"
#include "platform/net/crypto.h"

namespace platform::net {

// A guest and a host play together only with the same protocol version.
// Older versions' hellos are read as far as their version and no further.
inline constexpr std::uint16_t kProtocolVersion = 3;
inline constexpr std::size_t kMaxProgramVersion = 32;
inline constexpr std::size_t kMaxRefusalText = 200;
inline constexpr std::size_t kMaxKeysPerMessage = 512;
inline constexpr std::size_t kMaxTypedPerMessage = 32;
// The longest message there is: a keys message full of keys.
inline constexpr std::size_t kMaxMessageSize = 3 + kMaxKeysPerMessage * 9;
// The two kinds of sealed message (seal.h), and the longest of them.
inline constexpr std::uint8_t kSealedType = 11;
inline constexpr std::uint8_t kSealedLatestType = 12;
inline constexpr std::size_t kMaxSealedSize = 1 + 8 + kMaxMessageSize + crypto::kTagSize;

enum class Role : std::uint8_t { kPlays = 1, kWatches = 2 };
// kOther: a reason this version does not know; the host's sentence says it.
enum class Refused : std::uint8_t {
  kOther = 0,
  kPassword = 1,
  kVersion = 2,
  kFull = 3,
  kTooSoon = 4
};
enum class ByeReason : std::uint8_t { kMatchOver = 0, kLeaving = 1 };

struct Hello {
  std::uint16_t version = kProtocolVersion;
  std::string program;  // "1.2.0": the worm that speaks
  Role role = Role::kPlays;
  crypto::PublicKey key{};
  bool operator==(const Hello&) const = default;
};
inline constexpr std::size_t kDrawSize = 16;
using Draw = std::array<std::uint8_t, kDrawSize>;
struct HostKey {
  crypto::PublicKey key{};
  bool password = false;
  Salt salt{};
  Draw draw{};
  bool operator==(const HostKey&) const = default;
};
struct Ready {
  bool operator==(const Ready&) const = default;
};
struct Beat {
  bool operator==(const Beat&) const = default;
};
struct Welcome {
  std::uint16_t version = kProtocolVersion;
  std::uint32_t seed = 1;
  bool operator==(const Welcome&) const = default;
};
struct Refusal {
  Refused why = Refused::kPassword;
  std::uint16_t version = kProtocolVersion;
  std::uint16_t wait_s = 0;  // kTooSoon: how long before another try
  std::string program;       // the host's program version
  std::string text;          // the host's sentence; empty from protocol 2
  bool operator==(const Refusal&) const = default;
};
struct Keys {
  std::vector<RecordedKey> keys;
  bool operator==(const Keys&) const = default;
};
struct Settled {
  std::int64_t clock = 0;
  std::uint32_t keys = 0;  // how many keys the stream had
  bool operator==(const Settled&) const = default;
};
struct Typed {
  std::vector<std::uint8_t> codes;
  bool operator==(const Typed&) const = default;
};
struct Bye {
  ByeReason why = ByeReason::kMatchOver;
  bool operator==(const Bye&) const = default;
};

using Message =
    std::variant<Hello, HostKey, Ready, Welcome, Refusal, Keys, Settled, Typed, Beat, Bye>;

// The bytes of a message. Its fields must be in range (a program version of
// at most kMaxProgramVersion bytes, 1 to kMaxKeysPerMessage keys with stamps
// in order, 1 to kMaxTypedPerMessage codes); std::invalid_argument
// otherwise.
std::vector<std::uint8_t> Encode(const Message& message);

// The message that `bytes` are, or nothing when they are not exactly one
// well-formed message.
std::optional<Message> Decode(std::span<const std::uint8_t> bytes);

// The protocol version of a peer that sends `bytes` as its hello, when they
// begin as any version's hello does ("WORM" and a version), whatever
// follows. Nothing after the version is read: protocol 1's hello went on
// with the password.
std::optional<std::uint16_t> ReadHelloVersion(std::span<const std::uint8_t> bytes);

// The refusal of a version as protocols 1 and 2 read it, for a worm of that
// version to say so in its own words.
std::vector<std::uint8_t> VersionOneRefusal();
std::vector<std::uint8_t> VersionTwoRefusal(const std::string& program);

// What the other side is told in words: the host's sentence, or where it
// sent none, this version's for its reason ("wrong password", ...).
std::string Describe(const Refusal& refusal);

}  // namespace platform::net
