// SPDX-License-Identifier: GPL-2.0-or-later
//
// The messages between a host and its guests, one to an ENet packet. Every
// number is little-endian; the first byte says which message it is.
//
//   hello      guest -> host   "WORM", protocol version (2 bytes), role (1:
//                              plays, 2: watches), password length (1 byte,
//                              at most 64) and its bytes
//   welcome    host -> guest   protocol version, the generator's seed (4)
//   refusal    host -> guest   why (1: password, 2: version, 3: full), the
//                              host's protocol version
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

namespace platform::net {

// A guest and a host play together only with the same protocol version.
inline constexpr std::uint16_t kProtocolVersion = 1;
inline constexpr std::size_t kMaxPassword = 64;
inline constexpr std::size_t kMaxKeysPerMessage = 512;
inline constexpr std::size_t kMaxTypedPerMessage = 32;
// The longest message there is: a keys message full of keys.
inline constexpr std::size_t kMaxMessageSize = 3 + kMaxKeysPerMessage * 9;

enum class Role : std::uint8_t { kPlays = 1, kWatches = 2 };
enum class Refused : std::uint8_t { kPassword = 1, kVersion = 2, kFull = 3 };
enum class ByeReason : std::uint8_t { kMatchOver = 0, kLeaving = 1 };

struct Hello {
  std::uint16_t version = kProtocolVersion;
  Role role = Role::kPlays;
  std::string password;
  bool operator==(const Hello&) const = default;
};
struct Welcome {
  std::uint16_t version = kProtocolVersion;
  std::uint32_t seed = 1;
  bool operator==(const Welcome&) const = default;
};
struct Refusal {
  Refused why = Refused::kPassword;
  std::uint16_t version = kProtocolVersion;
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

using Message = std::variant<Hello, Welcome, Refusal, Keys, Settled, Typed, Bye>;

// The bytes of a message. Its fields must be in range (a password of at most
// kMaxPassword bytes, 1 to kMaxKeysPerMessage keys with stamps in order, 1
// to kMaxTypedPerMessage codes); std::invalid_argument otherwise.
std::vector<std::uint8_t> Encode(const Message& message);

// The message that `bytes` are, or nothing when they are not exactly one
// well-formed message.
std::optional<Message> Decode(std::span<const std::uint8_t> bytes);

// What a peer that sends `bytes` as its hello speaks, when the bytes begin
// as any version's hello does ("WORM" and a version), whatever follows.
std::optional<std::uint16_t> HelloVersion(std::span<const std::uint8_t> bytes);

// What the other side is told in words: "wrong password", ...
std::string Describe(Refused why);

}  // namespace platform::net
