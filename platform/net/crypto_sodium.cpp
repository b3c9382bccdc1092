// SPDX-License-Identifier: GPL-2.0-or-later
//
// The program's sealing: libsodium itself.
#include <sodium.h>

#include "platform/net/crypto.h"

namespace platform::net::crypto {

// Puts libsodium behind the small interface of crypto.h, each call handing over the arrays' own
// memory. These checks stop the build if a size there differs from what libsodium reads or writes.
// Ready starts the library; drawing random bytes, a key pair or session keys asks it first, while
// HashOf, Seal and Open do not call it.
static_assert(kKeySize == crypto_kx_SESSIONKEYBYTES);
static_assert(kKeySize == crypto_kx_SECRETKEYBYTES);
static_assert(kPublicKeySize == crypto_kx_PUBLICKEYBYTES);
static_assert(kKeySize == crypto_aead_chacha20poly1305_ietf_KEYBYTES);
static_assert(kNonceSize == crypto_aead_chacha20poly1305_ietf_NPUBBYTES);
static_assert(kTagSize == crypto_aead_chacha20poly1305_ietf_ABYTES);
static_assert(kHashSize >= crypto_generichash_BYTES_MIN &&
              kHashSize <= crypto_generichash_BYTES_MAX);

bool Ready() {
  // Runs once, at the first call, and a failure is kept too. sodium_init gives 1 when already
  // started, which counts as ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool Random(std::span<std::uint8_t> bytes) {
  if (!Ready()) return false;
  randombytes_buf(bytes.data(), bytes.size());
  return true;
}

std::optional<KeyPair> NewKeyPair() {
  if (!Ready()) return std::nullopt;
  KeyPair pair;
  if (crypto_kx_keypair(pair.public_key.data(), pair.secret_key.data()) != 0) return std::nullopt;
  return pair;
}

std::optional<SessionKeys> GuestSessionKeys(const KeyPair& guest, const PublicKey& host) {
  if (!Ready()) return std::nullopt;
  SessionKeys keys;
  // The client's half of crypto_kx: its receive key equals the host's send key. It fails on a
  // public key libsodium cannot accept.
  if (crypto_kx_client_session_keys(keys.receive.data(), keys.send.data(), guest.public_key.data(),
                                    guest.secret_key.data(), host.data()) != 0) {
    return std::nullopt;
  }
  return keys;
}

std::optional<SessionKeys> HostSessionKeys(const KeyPair& host, const PublicKey& guest) {
  if (!Ready()) return std::nullopt;
  SessionKeys keys;
  if (crypto_kx_server_session_keys(keys.receive.data(), keys.send.data(), host.public_key.data(),
                                    host.secret_key.data(), guest.data()) != 0) {
    return std::nullopt;
  }
  return keys;
}

Hash HashOf(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key) {
  Hash hash{};
  // A null key of length 0 asks for the plain, unkeyed hash.
  crypto_generichash(hash.data(), hash.size(), data.data(), data.size(),
                     key.empty() ? nullptr : key.data(), key.size());
  return hash;
}

void Seal(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> extra,
          std::span<const std::uint8_t> plain, std::uint8_t* out) {
  // The tag follows the ciphertext, so 10 plain bytes fill 26 of `out`. A nonce must not serve
  // twice under one key.
  crypto_aead_chacha20poly1305_ietf_encrypt(out, nullptr, plain.data(), plain.size(), extra.data(),
                                            extra.size(), nullptr, nonce.data(), key.data());
}

bool Open(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> extra,
          std::span<const std::uint8_t> sealed, std::uint8_t* out) {
  // Exactly 16 bytes may pass: that is an empty message's tag.
  if (sealed.size() < kTagSize) return false;
  return crypto_aead_chacha20poly1305_ietf_decrypt(out, nullptr, nullptr, sealed.data(),
                                                   sealed.size(), extra.data(), extra.size(),
                                                   nonce.data(), key.data()) == 0;
}

void Wipe(std::span<std::uint8_t> bytes) { sodium_memzero(bytes.data(), bytes.size()); }

}  // namespace platform::net::crypto
