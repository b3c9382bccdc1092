// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/lobby_wire.h"

#include <algorithm>

namespace platform::net::wire {
namespace {

// Writes and reads the lobby's datagrams as flat bytes: a mark of four bytes, one byte for the
// kind, then a body of fixed fields with any text at the end. Each writer begins with Start and
// appends its fields in order; its reader goes through Body, which checks mark, kind and size
// before any field is touched, and then takes the fields from the same offsets. The two must
// therefore be changed together. Readers return nothing for a datagram that does not fit, and
// nothing is kept between calls.
constexpr std::array<std::uint8_t, 4> kMark = {0xff, 'W', 'R', 'M'};
// What stands before the facts in the signed part: key 32, cookie 16, count 8 and the gone flag 1,
// so 57 bytes. The flag is at offset 56 and the facts begin at 57.
constexpr std::size_t kSignedHead = crypto_sign_PUBLICKEYBYTES + sizeof(Cookie) + 8 + 1;

Bytes Start(Kind kind) {
  Bytes bytes(kMark.begin(), kMark.end());
  bytes.push_back(static_cast<std::uint8_t>(kind));
  return bytes;
}

// Highest byte first, whatever the machine's own order: 258 is written as six zeros, 1, 2. The
// shift has to be signed, as the loop ends when it falls below 0.
void PutCount(Bytes& bytes, std::uint64_t count) {
  for (int shift = 56; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<std::uint8_t>(count >> shift));
  }
}

// Reads the first eight bytes and ignores what follows; the caller must have made sure that there
// are eight.
std::uint64_t GetCount(std::span<const std::uint8_t> bytes) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < 8; ++i) count = (count << 8) | bytes[i];
  return count;
}

// Writes no length, so the reader must know N from the type of the field.
template <std::size_t N>
void Put(Bytes& bytes, const std::array<std::uint8_t, N>& what) {
  bytes.insert(bytes.end(), what.begin(), what.end());
}

// Copies N bytes from the front without a check of its own; the least size given to Body is what
// keeps it within the datagram.
template <std::size_t N>
std::array<std::uint8_t, N> Get(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, N> what{};
  std::copy_n(bytes.begin(), N, what.begin());
  return what;
}

// The body of a datagram of `kind`, when it is one and of a size within
// `least` and `most`.
std::optional<std::span<const std::uint8_t>> Body(std::span<const std::uint8_t> datagram, Kind kind,
                                                  std::size_t least, std::size_t most) {
  // An empty optional differs from every kind, so this catches foreign datagrams too. The sizes
  // checked below leave out the five bytes of mark and kind: a probe of 300 has a body of 295.
  if (KindOf(datagram) != kind) return std::nullopt;
  const auto body = datagram.subspan(kMarkBytes);
  if (body.size() < least || body.size() > most) return std::nullopt;
  return body;
}

}  // namespace

// The size is checked first, so that the mark and the kind byte are there to be read. A new kind
// must be added to the switch as well; until then Body finds no such datagram and its reader
// returns nothing.
std::optional<Kind> KindOf(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < kMarkBytes || datagram.size() > kMaxDatagram ||
      !std::equal(kMark.begin(), kMark.end(), datagram.begin())) {
    return std::nullopt;
  }
  switch (const auto kind = static_cast<Kind>(datagram[4])) {
    case Kind::kProbe:
    case Kind::kHere:
    case Kind::kHello:
    case Kind::kCookie:
    case Kind::kEntry:
    case Kind::kOkay:
    case Kind::kNope:
    case Kind::kAsk:
    case Kind::kPipe:
    case Kind::kOpen:
    case Kind::kPunch:
      return kind;
  }
  return std::nullopt;
}

Bytes Probe(const Nonce& nonce) {
  Bytes bytes = Start(Kind::kProbe);
  Put(bytes, nonce);
  // Mark, kind and nonce take 13 bytes; 287 zeros fill the rest.
  bytes.resize(kProbeBytes, 0);
  return bytes;
}

std::optional<Nonce> ReadProbe(std::span<const std::uint8_t> datagram) {
  // A probe is as large as any answer to it, so that an answer sent to an
  // address the probe only claimed is no larger than the probe.
  const auto body = Body(datagram, Kind::kProbe, kProbeBytes - kMarkBytes, kMaxDatagram);
  if (!body) return std::nullopt;
  return Get<8>(*body);
}

Bytes Here(const Nonce& nonce, std::string_view facts) {
  Bytes bytes = Start(Kind::kHere);
  Put(bytes, nonce);
  bytes.insert(bytes.end(), facts.begin(), facts.end());
  // Cuts the facts without notice to the 287 bytes that fit after the nonce, so an answer is no
  // longer than the shortest probe ReadProbe takes.
  if (bytes.size() > kProbeBytes) bytes.resize(kProbeBytes);
  return bytes;
}

std::optional<HereHeard> ReadHere(std::span<const std::uint8_t> datagram) {
  const auto body = Body(datagram, Kind::kHere, 8, kProbeBytes - kMarkBytes);
  if (!body) return std::nullopt;
  return HereHeard{Get<8>(*body), std::string(body->begin() + 8, body->end())};
}

Bytes Hello(const PublicKey& key) {
  Bytes bytes = Start(Kind::kHello);
  Put(bytes, key);
  // Pads 37 bytes to 96. The cookie that answers it takes 21.
  bytes.resize(kHelloBytes, 0);
  return bytes;
}

std::optional<PublicKey> ReadHello(std::span<const std::uint8_t> datagram) {
  const auto body = Body(datagram, Kind::kHello, kHelloBytes - kMarkBytes, kMaxDatagram);
  if (!body) return std::nullopt;
  return Get<crypto_sign_PUBLICKEYBYTES>(*body);
}

Bytes CookieFor(const Cookie& cookie) {
  Bytes bytes = Start(Kind::kCookie);
  Put(bytes, cookie);
  return bytes;
}

std::optional<Cookie> ReadCookie(std::span<const std::uint8_t> datagram) {
  const auto body = Body(datagram, Kind::kCookie, sizeof(Cookie), sizeof(Cookie));
  if (!body) return std::nullopt;
  return Get<sizeof(Cookie)>(*body);
}

// The signature covers key, cookie, count, flag and facts, but not the mark and kind in front of
// it. The length is not checked here: with 5 bytes of mark and kind, 64 of signature and 57 of
// head, facts of more than 386 bytes make a datagram above 512, which ReadEntry refuses.
Bytes SignedEntry(const Entry& entry, const SecretKey& secret) {
  Bytes body;
  Put(body, entry.key);
  Put(body, entry.cookie);
  PutCount(body, entry.count);
  body.push_back(entry.gone ? 1 : 0);
  body.insert(body.end(), entry.facts.begin(), entry.facts.end());
  Bytes bytes = Start(Kind::kEntry);
  const std::size_t head = bytes.size();
  // crypto_sign puts the signature in front of a copy of the body, so it needs room for both; the
  // size it reports then sets the final length.
  bytes.resize(head + crypto_sign_BYTES + body.size());
  unsigned long long size = 0;
  crypto_sign(bytes.data() + head, &size, body.data(), body.size(), secret.data());
  bytes.resize(head + size);
  return bytes;
}

std::optional<Entry> ReadEntry(std::span<const std::uint8_t> datagram, Nope& why) {
  // Set before the first check, so each early return but the signature's gives this reason. It
  // stays set on success too, so the caller should look at it only when no entry comes back.
  why = Nope::kBadFacts;
  const auto body =
      Body(datagram, Kind::kEntry, crypto_sign_BYTES + kSignedHead, kMaxDatagram - kMarkBytes);
  if (!body) return std::nullopt;
  // The key is read from the signed part, then the whole checked with it.
  const auto claimed = body->subspan(crypto_sign_BYTES);
  const PublicKey key = Get<crypto_sign_PUBLICKEYBYTES>(claimed);
  std::array<std::uint8_t, kMaxDatagram> opened{};
  unsigned long long size = 0;
  // A good signature shows that the entry was made with the secret half of the key it names, and
  // no more. Whether the cookie is fresh and the count is new is left to the caller.
  if (crypto_sign_open(opened.data(), &size, body->data(), body->size(), key.data()) != 0) {
    why = Nope::kBadSign;
    return std::nullopt;
  }
  const std::span<const std::uint8_t> signed_part(opened.data(), size);
  Entry entry;
  entry.key = key;
  // These offsets need no check: Body asked for at least 64 + 57 bytes, so at least 57 are left
  // once the signature is off.
  entry.cookie = Get<sizeof(Cookie)>(signed_part.subspan(crypto_sign_PUBLICKEYBYTES));
  entry.count = GetCount(signed_part.subspan(crypto_sign_PUBLICKEYBYTES + sizeof(Cookie)));
  const std::uint8_t gone = signed_part[kSignedHead - 1];
  if (gone > 1) return std::nullopt;
  entry.gone = gone == 1;
  entry.facts.assign(signed_part.begin() + kSignedHead, signed_part.end());
  return entry;
}

Bytes OkayFor(const Okay& okay) {
  Bytes bytes = Start(Kind::kOkay);
  PutCount(bytes, okay.count);
  Put(bytes, okay.next);
  bytes.insert(bytes.end(), okay.name.begin(), okay.name.end());
  return bytes;
}

std::optional<Okay> ReadOkay(std::span<const std::uint8_t> datagram) {
  // The name may be empty and at most 40 bytes long. OkayFor does not cut it, so a longer one
  // makes an answer that is refused here.
  const auto body = Body(datagram, Kind::kOkay, 8 + sizeof(Cookie), 8 + sizeof(Cookie) + 40);
  if (!body) return std::nullopt;
  Okay okay;
  okay.count = GetCount(*body);
  okay.next = Get<sizeof(Cookie)>(body->subspan(8));
  okay.name.assign(body->begin() + 8 + sizeof(Cookie), body->end());
  return okay;
}

Bytes NopeFor(const Refused& refused) {
  Bytes bytes = Start(Kind::kNope);
  PutCount(bytes, refused.count);
  bytes.push_back(static_cast<std::uint8_t>(refused.why));
  return bytes;
}

std::optional<Refused> ReadNope(std::span<const std::uint8_t> datagram) {
  const auto body = Body(datagram, Kind::kNope, 9, 9);
  if (!body) return std::nullopt;
  const std::uint8_t why = (*body)[8];
  // Checked before the cast, so that only the named reasons, 1 to 5, get through. The upper end is
  // kBadFacts, so a reason added after it would be refused until this line changes.
  if (why < 1 || why > static_cast<std::uint8_t>(Nope::kBadFacts)) return std::nullopt;
  return Refused{GetCount(*body), static_cast<Nope>(why)};
}

Bytes Ask(const Nonce& nonce, std::string_view name) {
  Bytes bytes = Start(Kind::kAsk);
  Put(bytes, nonce);
  bytes.push_back(static_cast<std::uint8_t>(std::min(name.size(), kAskBytes)));
  bytes.insert(bytes.end(), name.begin(), name.end());
  // Only pads, never cuts: a name of 6 bytes makes 20 bytes and gets 44 zeros. The size byte
  // before the name tells the reader where the padding begins.
  bytes.resize(std::max(bytes.size(), kAskBytes), 0);
  return bytes;
}

std::optional<Asked> ReadAsk(std::span<const std::uint8_t> datagram) {
  const auto body = Body(datagram, Kind::kAsk, kAskBytes - kMarkBytes, kMaxDatagram);
  if (!body) return std::nullopt;
  const std::size_t size = (*body)[8];
  // The size byte comes from the sender and can say up to 255. In the shortest body, 59 bytes, a
  // size of 50 just fits and 51 is refused, so the name is not read past the end.
  if (9 + size > body->size()) return std::nullopt;
  return Asked{Get<8>(*body), std::string(body->begin() + 9,
                                          body->begin() + 9 + static_cast<std::ptrdiff_t>(size))};
}

Bytes PipeFor(const Nonce& nonce, std::uint16_t port) {
  Bytes bytes = Start(Kind::kPipe);
  Put(bytes, nonce);
  // High byte first: port 4000 goes out as 15 and 160, and ReadPipe puts it together as 15 * 256 +
  // 160.
  bytes.push_back(static_cast<std::uint8_t>(port >> 8));
  bytes.push_back(static_cast<std::uint8_t>(port));
  return bytes;
}

std::optional<Piped> ReadPipe(std::span<const std::uint8_t> datagram) {
  const auto body = Body(datagram, Kind::kPipe, 10, 10);
  if (!body) return std::nullopt;
  return Piped{Get<8>(*body), static_cast<std::uint16_t>(((*body)[8] << 8) | (*body)[9])};
}

Bytes Open(const Token& token, std::uint16_t port) {
  Bytes bytes = Start(Kind::kOpen);
  Put(bytes, token);
  bytes.push_back(static_cast<std::uint8_t>(port >> 8));
  bytes.push_back(static_cast<std::uint8_t>(port));
  return bytes;
}

// The body has the same layout as a pipe's, eight bytes and a port, so the kind byte alone tells
// the two apart.
std::optional<Opened> ReadOpen(std::span<const std::uint8_t> datagram) {
  const auto body = Body(datagram, Kind::kOpen, 10, 10);
  if (!body) return std::nullopt;
  return Opened{Get<8>(*body), static_cast<std::uint16_t>(((*body)[8] << 8) | (*body)[9])};
}

Bytes Punch(const Token& token) {
  Bytes bytes = Start(Kind::kPunch);
  Put(bytes, token);
  return bytes;
}

std::optional<Token> ReadPunch(std::span<const std::uint8_t> datagram) {
  // Least and most are the same, so a punch with even one byte after its token is refused.
  const auto body = Body(datagram, Kind::kPunch, 8, 8);
  if (!body) return std::nullopt;
  return Get<8>(*body);
}

}  // namespace platform::net::wire
