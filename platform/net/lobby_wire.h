// SPDX-License-Identifier: GPL-2.0-or-later
//
// The datagrams of finding a match: a probe on the local network and a
// host's answer, and a host keeping its entry in a lobby. They go over UDP,
// the host's on its own game port, so each begins with a mark that no ENet
// packet begins with (an ENet peer number no host has).
//
// A host's entry in a lobby is its own: the host makes a key pair when it
// starts, and every change to its entry is signed with it (libsodium's
// crypto_sign). The lobby first hands the host a cookie bound to the host's
// key, its address and the time, and takes only changes that carry a fresh
// one and a count higher than any before, so that a change heard once
// cannot be played again to bring back or alter an entry. No answer is
// larger than what it answers: nobody can make a host or a lobby send more
// to an address than was sent to it in that address's name.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net::wire {

using Bytes = std::vector<std::uint8_t>;
using Nonce = std::array<std::uint8_t, 8>;
using PublicKey = std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES>;
using SecretKey = std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES>;
using Cookie = std::array<std::uint8_t, 16>;

enum class Kind : std::uint8_t {
  kProbe = 'F',   // who hosts here?   nonce, padding
  kHere = 'H',    // a host answers   nonce, facts
  kHello = 'h',   // host to lobby    key, padding
  kCookie = 'c',  // lobby to host    cookie
  kEntry = 'e',   // host to lobby    signed: key, cookie, count, gone, facts
  kOkay = 'k',    // lobby to host    count, next cookie, name listed under
  kNope = 'n',    // lobby to host    count, why
  // The relay, for a host nobody can reach but its lobby:
  kAsk = 'a',    // guest to lobby   nonce, the host's name, padding
  kPipe = 'P',   // lobby to guest   nonce, the port to connect to (0: none)
  kOpen = 'o',   // lobby to host    token, the port a guest comes through
  kPunch = 'p',  // host to lobby    token, sent to that port: the way back is open
};

// Why a lobby refuses an entry.
enum class Nope : std::uint8_t {
  kStale = 1,  // its cookie is old or not this host's: ask again
  kBadSign,    // not signed by the key it names
  kReplayed,   // its count is not past the last one taken
  kFull,       // the lobby, or this address's share of it, is full
  kBadFacts,   // the facts could not be read
};

inline constexpr std::size_t kMarkBytes = 5;  // 0xff 'W' 'R' 'M' and the kind
inline constexpr std::size_t kProbeBytes = 300;
inline constexpr std::size_t kHelloBytes = 96;
inline constexpr std::size_t kMaxDatagram = 512;

// The kind of a datagram of ours, or none: anything else (ENet's own).
std::optional<Kind> KindOf(std::span<const std::uint8_t> datagram);

Bytes Probe(const Nonce& nonce);
std::optional<Nonce> ReadProbe(std::span<const std::uint8_t> datagram);

Bytes Here(const Nonce& nonce, std::string_view facts);
struct HereHeard {
  Nonce nonce;
  std::string facts;
};
std::optional<HereHeard> ReadHere(std::span<const std::uint8_t> datagram);

Bytes Hello(const PublicKey& key);
std::optional<PublicKey> ReadHello(std::span<const std::uint8_t> datagram);

Bytes CookieFor(const Cookie& cookie);
std::optional<Cookie> ReadCookie(std::span<const std::uint8_t> datagram);

struct Entry {
  PublicKey key{};
  Cookie cookie{};
  std::uint64_t count = 0;
  bool gone = false;  // the host ends: take its entry away
  std::string facts;
};
// Signed with `secret`, the secret half of `entry.key`.
Bytes SignedEntry(const Entry& entry, const SecretKey& secret);
// An entry whose signature holds under the key it names; none otherwise
// (`why` says which).
std::optional<Entry> ReadEntry(std::span<const std::uint8_t> datagram, Nope& why);

struct Okay {
  std::uint64_t count = 0;
  Cookie next{};
  std::string name;  // as the lobby lists it
};
Bytes OkayFor(const Okay& okay);
std::optional<Okay> ReadOkay(std::span<const std::uint8_t> datagram);

struct Refused {
  std::uint64_t count = 0;
  Nope why = Nope::kStale;
};
Bytes NopeFor(const Refused& refused);
std::optional<Refused> ReadNope(std::span<const std::uint8_t> datagram);

using Token = std::array<std::uint8_t, 8>;
inline constexpr std::size_t kAskBytes = 64;

Bytes Ask(const Nonce& nonce, std::string_view name);
struct Asked {
  Nonce nonce{};
  std::string name;
};
std::optional<Asked> ReadAsk(std::span<const std::uint8_t> datagram);

Bytes PipeFor(const Nonce& nonce, std::uint16_t port);
struct Piped {
  Nonce nonce{};
  std::uint16_t port = 0;
};
std::optional<Piped> ReadPipe(std::span<const std::uint8_t> datagram);

Bytes Open(const Token& token, std::uint16_t port);
struct Opened {
  Token token{};
  std::uint16_t port = 0;
};
std::optional<Opened> ReadOpen(std::span<const std::uint8_t> datagram);

Bytes Punch(const Token& token);
std::optional<Token> ReadPunch(std::span<const std::uint8_t> datagram);

}  // namespace platform::net::wire
