// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/auth.h"

#include <sodium.h>

#include <utility>

#include "platform/net/guest_wire.h"

namespace platform::net {
namespace {

bool SodiumReady() {
  // sodium_init gives 1 when the library was already started, so anything from 0 up is success.
  // The static runs it once and keeps the result, a failure included.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

// Host and guest both derive through here, because a different limit or algorithm on one side
// would give another key and make the right password fail.
std::optional<PasswordKey> PasswordKey::Derive(const std::string& password, const Salt& salt) {
  if (!SodiumReady()) return std::nullopt;
  PasswordKey key;
  // The interactive limits (64 MiB, a few passes): about a tenth of a
  // second once for each side of a join, and the same for every guess made
  // offline from a captured exchange.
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

AnswerBytes PasswordKey::Answer(const ChallengeBytes& challenge) const {
  AnswerBytes answer{};
  crypto_generichash(answer.data(), answer.size(), challenge.data(), challenge.size(), key_.data(),
                     key_.size());
  return answer;
}

bool PasswordKey::Checks(const ChallengeBytes& challenge, const AnswerBytes& answer) const {
  // The expected answer is worked out afresh and compared without stopping at the first differing
  // byte, so the time taken does not tell how much of a guess was right.
  const AnswerBytes want = Answer(challenge);
  return sodium_memcmp(want.data(), answer.data(), want.size()) == 0;
}

bool FillRandom(std::uint8_t* bytes, std::size_t size) {
  if (!SodiumReady()) return false;
  randombytes_buf(bytes, size);
  return true;
}

// An empty password returns before any salt is drawn or key derived.
std::optional<HostSecret> HostSecret::For(const std::string& password) {
  if (password.empty()) return std::nullopt;
  Salt salt{};
  if (!FillRandom(salt.data(), salt.size())) return std::nullopt;
  auto key = PasswordKey::Derive(password, salt);
  if (!key) return std::nullopt;
  return HostSecret{salt, std::move(*key)};
}

// Each call pays for a full derivation; the key is wiped when it goes out of scope here.
std::optional<AnswerBytes> AnswerChallenge(const std::string& password, const Salt& salt,
                                           const ChallengeBytes& challenge) {
  const std::optional<PasswordKey> key = PasswordKey::Derive(password, salt);
  if (!key) return std::nullopt;
  return key->Answer(challenge);
}

}  // namespace platform::net
