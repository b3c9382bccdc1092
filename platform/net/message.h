// SPDX-License-Identifier: GPL-2.0-or-later
//
// The messages between a host and its guests, one to an ENet packet. Every
// number is little-endian; the first byte says which message it is.
//
//   hello      guest -> host   "WORM", protocol version (2 bytes), the
//                              program's version (length, 1 byte, at most 32,
//                              and its bytes), role (1: plays, 2: watches)
//   challenge  host -> guest   the host's salt (16 bytes) and a challenge
//                              drawn for this connection (32): the host
//                              wants a password (platform/net/auth.h)
//   answer     guest -> host   the keyed hash of the challenge (32 bytes)
//   welcome    host -> guest   protocol version, the generator's seed (4)
//   refusal    host -> guest   why (1: password, 2: version, 3: full, 4: too
//                              many tries), the host's protocol version,
//                              seconds to wait before trying again (2), the
//                              host's program version (as in the hello)
//   keys       host -> guest   count (2 bytes, 1 to 512), then each key's
//                              stamp (8 bytes, not negative, never
//                              decreasing) and code (1 byte)
//   settled    host -> guest   a game clock (8 bytes) and a count of keys (4):
//                              once the first that many keys of the stream
//                              are there, no key stamped earlier than the
//                              clock is still to come
//   typed      guest -> host   count (1 byte, 1 to 32), then the key codes
//   bye        either way      why (0: the match is over, 1: leaving)
//
// The reader takes a message only when it is exactly that long and every
// field is in range; anything else is refused whole.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/keys/recorded_key.h"
#include "platform/net/auth.h"

namespace platform::net {

// A guest and a host play together only with the same protocol version.
// Version 1 sent the password itself in its hello.
inline constexpr std::uint16_t kProtocolVersion = 2;
inline constexpr std::size_t kMaxProgramVersion = 32;
inline constexpr std::size_t kMaxKeysPerMessage = 512;
inline constexpr std::size_t kMaxTypedPerMessage = 32;
// The longest message there is: a keys message full of keys.
inline constexpr std::size_t kMaxMessageSize = 3 + kMaxKeysPerMessage * 9;

enum class Role : std::uint8_t { kPlays = 1, kWatches = 2 };
enum class Refused : std::uint8_t { kPassword = 1, kVersion = 2, kFull = 3, kTooSoon = 4 };
enum class ByeReason : std::uint8_t { kMatchOver = 0, kLeaving = 1 };

struct Hello {
  std::uint16_t version = kProtocolVersion;
  std::string program;  // "1.2.0": the worm that speaks
  Role role = Role::kPlays;
  bool operator==(const Hello&) const = default;
};
struct Challenge {
  Salt salt{};
  ChallengeBytes challenge{};
  bool operator==(const Challenge&) const = default;
};
struct Answer {
  AnswerBytes answer{};
  bool operator==(const Answer&) const = default;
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

using Message = std::variant<Hello, Challenge, Answer, Welcome, Refusal, Keys, Settled, Typed, Bye>;

// The bytes of a message. Its fields must be in range (a program version of
// at most kMaxProgramVersion bytes, 1 to kMaxKeysPerMessage keys with stamps
// in order, 1 to kMaxTypedPerMessage codes); std::invalid_argument
// otherwise.
std::vector<std::uint8_t> Encode(const Message& message);

// The message that `bytes` are, or nothing when they are not exactly one
// well-formed message.
std::optional<Message> Decode(std::span<const std::uint8_t> bytes);

// What a peer that sends `bytes` as its hello speaks, when the bytes begin
// as any version's hello does ("WORM" and a version), whatever follows; with
// its program's version when it follows as in this one's (printable, else
// empty).
struct HelloHead {
  std::uint16_t version = 0;
  std::string program;
};
std::optional<HelloHead> ReadHelloHead(std::span<const std::uint8_t> bytes);

// The refusal of a version as protocol version 1 reads it, for a worm of
// that version to say so in words.
std::vector<std::uint8_t> VersionOneRefusal();

// What the other side is told in words: "wrong password", ...
std::string Describe(const Refusal& refusal);

}  // namespace platform::net
