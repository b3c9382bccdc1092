// SPDX-License-Identifier: GPL-2.0-or-later
//
// Proving the password without sending it. The host draws a salt when it
// starts and derives a key from its password with Argon2id (memory-hard, so
// that whoever guesses must pay for each guess); a guest derives the same
// key from the password and the host's salt. Neither sends it: it keys the
// hash that makes a connection's sealing keys (seal.h), so only a guest
// with the same key has the host's keys, and the host learns so when the
// guest's first sealed message opens. Checking that costs the host a
// message's opening, not a derivation. All of it is libsodium's.
//
// Nothing here knows of ENet: the key is bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/crypto.h"

namespace platform::net {

inline constexpr std::size_t kSaltSize = 16;

using Salt = std::array<std::uint8_t, kSaltSize>;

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

  [[nodiscard]] const crypto::Key& bytes() const { return key_; }

 private:
  PasswordKey() = default;
  crypto::Key key_{};
};

// The host's side: its salt and the key of its password, derived once.
struct HostSecret {
  Salt salt{};
  PasswordKey key;
  // Null when the password is empty (the host admits anyone) or libsodium
  // fails.
  static std::optional<HostSecret> For(const std::string& password);
};

}  // namespace platform::net
