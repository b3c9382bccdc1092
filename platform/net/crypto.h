// SPDX-License-Identifier: GPL-2.0-or-later
//
// The few pieces of libsodium that the connection between a host and a
// guest is sealed with (seal.h), behind one small interface: the program
// calls libsodium itself (crypto_sodium.cpp), the page calls libsodium's
// own JavaScript build through web/page.js (crypto_page.cpp). Both give the
// same bytes for the same input, so a page and a program seal alike.
//
// What each piece is, in libsodium's words: a key exchange is crypto_kx
// (X25519 and BLAKE2b-512), a hash is crypto_generichash (BLAKE2b, keyed
// when a key is given), sealing is crypto_aead_chacha20poly1305_ietf.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform::net::crypto {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kPublicKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;
// What sealing adds to a message: its tag.
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kHashSize = 32;

using Key = std::array<std::uint8_t, kKeySize>;
using PublicKey = std::array<std::uint8_t, kPublicKeySize>;
using Nonce = std::array<std::uint8_t, kNonceSize>;
using Hash = std::array<std::uint8_t, kHashSize>;

// One side's key pair for one exchange, drawn fresh for each connection.
struct KeyPair {
  PublicKey public_key{};
  Key secret_key{};
};

// The two keys a key exchange gives one side: `receive` opens what the
// other side sealed with its `send`.
struct SessionKeys {
  Key receive{};
  Key send{};
};

// Whether the library is there and started; everything below fails (or
// gives nothing) when it is not.
bool Ready();

// `bytes` filled from the system's generator; false when there is none.
bool Random(std::span<std::uint8_t> bytes);

std::optional<KeyPair> NewKeyPair();

// The session keys of the side that connected (`guest`) and of the side
// connected to; none when the other's public key is no key at all.
std::optional<SessionKeys> GuestSessionKeys(const KeyPair& guest, const PublicKey& host);
std::optional<SessionKeys> HostSessionKeys(const KeyPair& host, const PublicKey& guest);

// BLAKE2b of `data` to 32 bytes; keyed with `key` when it is not empty.
Hash HashOf(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key = {});

// `plain` sealed under `key` and `nonce`, with `extra` (sent in the clear)
// bound to it: plain.size() + kTagSize bytes into `out`.
void Seal(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> extra,
          std::span<const std::uint8_t> plain, std::uint8_t* out);
// `sealed` opened into `out` (sealed.size() - kTagSize bytes); false, with
// nothing of it trusted, when it was not sealed so.
bool Open(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> extra,
          std::span<const std::uint8_t> sealed, std::uint8_t* out);

// Zeroes `bytes` in a way the compiler keeps.
void Wipe(std::span<std::uint8_t> bytes);

}  // namespace platform::net::crypto
