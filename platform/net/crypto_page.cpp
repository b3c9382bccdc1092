// SPDX-License-Identifier: GPL-2.0-or-later
//
// The page's sealing: libsodium's own JavaScript build, which web/page.js
// loads beside the page and calls. Its functions answer at once once it is
// ready; getting it ready is an await of the page, done at the first call.
#include "platform/backends/page_js.h"
#include "platform/net/crypto.h"

namespace platform::net::crypto {
namespace {

std::optional<SessionKeys> Session(bool guest, const KeyPair& mine, const PublicKey& other) {
  if (!Ready()) return std::nullopt;
  SessionKeys keys;
  if (worm_page_sodium_kx_session(guest ? 1 : 0, mine.public_key.data(), mine.secret_key.data(),
                                  other.data(), keys.receive.data(), keys.send.data()) == 0) {
    return std::nullopt;
  }
  return keys;
}

}  // namespace

bool Ready() {
  // Tried again after a failure: the page may have lost its server only
  // for a moment.
  static bool ready = false;
  if (!ready) ready = worm_page_sodium_ready() != 0;
  return ready;
}

bool Random(std::span<std::uint8_t> bytes) {
  return Ready() && worm_page_sodium_random(bytes.data(), static_cast<int>(bytes.size())) != 0;
}

std::optional<KeyPair> NewKeyPair() {
  if (!Ready()) return std::nullopt;
  KeyPair pair;
  if (worm_page_sodium_kx_keypair(pair.public_key.data(), pair.secret_key.data()) == 0) {
    return std::nullopt;
  }
  return pair;
}

std::optional<SessionKeys> GuestSessionKeys(const KeyPair& guest, const PublicKey& host) {
  return Session(true, guest, host);
}

std::optional<SessionKeys> HostSessionKeys(const KeyPair& host, const PublicKey& guest) {
  return Session(false, host, guest);
}

Hash HashOf(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key) {
  Hash hash{};
  if (Ready()) {
    worm_page_sodium_hash(data.data(), static_cast<int>(data.size()), key.data(),
                          static_cast<int>(key.size()), hash.data());
  }
  return hash;
}

void Seal(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> extra,
          std::span<const std::uint8_t> plain, std::uint8_t* out) {
  worm_page_sodium_seal(key.data(), nonce.data(), extra.data(), static_cast<int>(extra.size()),
                        plain.data(), static_cast<int>(plain.size()), out);
}

bool Open(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> extra,
          std::span<const std::uint8_t> sealed, std::uint8_t* out) {
  if (sealed.size() < kTagSize) return false;
  return worm_page_sodium_open(key.data(), nonce.data(), extra.data(),
                               static_cast<int>(extra.size()), sealed.data(),
                               static_cast<int>(sealed.size()), out) != 0;
}

void Wipe(std::span<std::uint8_t> bytes) {
  // A volatile write each, which the compiler may not leave out.
  volatile std::uint8_t* at = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) at[i] = 0;
}

}  // namespace platform::net::crypto
