// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/auth.h"

#include <sodium.h>

#include <utility>

#include "platform/net/guest_wire.h"

namespace platform::net {

std::optional<PasswordKey> PasswordKey::Derive(const std::string& password, const Salt& salt) {
  if (!crypto::Ready()) return std::nullopt;
  PasswordKey key;
  // The interactive limits (64 MiB, a few passes): about a tenth of a
  // second once for each side of a join, and the same for every guess of
  // one who has a guest's first sealed message (docs/hosting.md).
  if (crypto_pwhash(key.key_.data(), key.key_.size(), password.data(), password.size(), salt.data(),
                    crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::nullopt;
  }
  return key;
}

PasswordKey::PasswordKey(PasswordKey&& other) noexcept : key_(other.key_) {
  // Moving an array copies it, so the source is wiped to leave one copy of the key. A moved-from
  // key is all zeros and must not be used to answer.
  sodium_memzero(other.key_.data(), other.key_.size());
}

PasswordKey& PasswordKey::operator=(PasswordKey&& other) noexcept {
  // Without this test, assigning a key to itself would wipe it.
  if (this != &other) {
    key_ = other.key_;
    sodium_memzero(other.key_.data(), other.key_.size());
  }
  return *this;
}

PasswordKey::~PasswordKey() { sodium_memzero(key_.data(), key_.size()); }

std::optional<HostSecret> HostSecret::For(const std::string& password) {
  if (password.empty()) return std::nullopt;
  Salt salt{};
  if (!crypto::Random(salt)) return std::nullopt;
  auto key = PasswordKey::Derive(password, salt);
  if (!key) return std::nullopt;
  return HostSecret{salt, std::move(*key)};
}

std::optional<crypto::Key> DerivePasswordKey(const std::string& password, const Salt& salt) {
  const std::optional<PasswordKey> key = PasswordKey::Derive(password, salt);
  if (!key) return std::nullopt;
  return key->bytes();
}

}  // namespace platform::net
