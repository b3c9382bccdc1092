// SPDX-License-Identifier: GPL-2.0-or-later
//
// Proving the password without sending it. The host draws a salt when it
// starts and derives a key from its password with Argon2id (memory-hard, so
// that a captured exchange is slow to guess from); each connection gets a
// fresh random challenge; the guest derives the same key from the password
// and the salt, and answers with a keyed BLAKE2b hash of the challenge. An
// answer is worth nothing for any other challenge, and checking one costs
// the host a hash, not a derivation. All of it is libsodium's.
//
// Nothing here knows of ENet: the exchange is bytes in, bytes out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::net {

inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kChallengeSize = 32;
inline constexpr std::size_t kAnswerSize = 32;

using Salt = std::array<std::uint8_t, kSaltSize>;
using ChallengeBytes = std::array<std::uint8_t, kChallengeSize>;
using AnswerBytes = std::array<std::uint8_t, kAnswerSize>;

// The key a password gives with a salt. Kept in memory that libsodium
// wipes when it is let go.
class PasswordKey {
 public:
  // Null when libsodium cannot start or the derivation finds no memory.
  static std::optional<PasswordKey> Derive(const std::string& password, const Salt& salt);
  PasswordKey(PasswordKey&& other) noexcept;
  PasswordKey& operator=(PasswordKey&& other) noexcept;
  PasswordKey(const PasswordKey&) = delete;
  PasswordKey& operator=(const PasswordKey&) = delete;
  ~PasswordKey();

  // The answer to `challenge` under this key.
  [[nodiscard]] AnswerBytes Answer(const ChallengeBytes& challenge) const;
  // Whether `answer` is this key's answer to `challenge`, in constant time.
  [[nodiscard]] bool Checks(const ChallengeBytes& challenge, const AnswerBytes& answer) const;

 private:
  PasswordKey() = default;
  std::array<std::uint8_t, 32> key_{};
};

// Random bytes for a salt or a challenge, from the system's generator.
// False when libsodium cannot start.
bool FillRandom(std::uint8_t* bytes, std::size_t size);

// The host's side: its salt and the key of its password, derived once.
struct HostSecret {
  Salt salt{};
  PasswordKey key;
  // Null when the password is empty (the host admits anyone) or libsodium
  // fails.
  static std::optional<HostSecret> For(const std::string& password);
};

}  // namespace platform::net
