// SPDX-License-Identifier: GPL-2.0-or-later
//
// The native side's keys of passwords, for the page's test
// (tests/web/answer_test.mjs) to hold its own against:
//
//   worm_auth_answer < CASES
//
// Each line of standard input is "PASSWORD SALT", each in hex (the password
// as its bytes, so that spaces, '#' and any byte go through as they are);
// each gets a line "KEY" in hex on standard output, the key a guest binds
// its connection's keys to (platform/net/auth.h), or "error" with a reason.
#include <sodium.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net/auth.h"

static_assert(crypto_pwhash_SALTBYTES == platform::net::kSaltSize);

namespace {

std::optional<std::vector<unsigned char>> FromHex(const std::string& hex) {
  std::vector<unsigned char> bytes(hex.size() / 2);
  std::size_t length = 0;
  const char* end = nullptr;
  if (hex.size() % 2 != 0 ||
      sodium_hex2bin(bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, &length, &end) !=
          0 ||
      end != hex.data() + hex.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

template <std::size_t N>
bool Fill(std::array<std::uint8_t, N>& into,
          const std::optional<std::vector<unsigned char>>& from) {
  if (!from || from->size() != N) return false;
  std::copy(from->begin(), from->end(), into.begin());
  return true;
}

}  // namespace

int main() {
  if (sodium_init() < 0) {
    std::cerr << "worm_auth_answer: libsodium cannot start\n";
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream fields(line);
    std::string password_hex, salt_hex;
    fields >> password_hex >> salt_hex;
    const auto password = FromHex(password_hex);
    platform::net::Salt salt{};
    if (!password || !Fill(salt, FromHex(salt_hex))) {
      std::cout << "error: not PASSWORD SALT in hex" << std::endl;
      continue;
    }
    const auto key =
        platform::net::PasswordKey::Derive(std::string(password->begin(), password->end()), salt);
    if (!key) {
      std::cout << "error: no key" << std::endl;
      continue;
    }
    const auto& answer = key->bytes();
    std::string hex(answer.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), answer.data(), answer.size());
    hex.pop_back();
    std::cout << hex << std::endl;
  }
  return 0;
}
