// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/seal.h"

#include <algorithm>
#include <array>

#include "platform/net/message.h"

namespace platform::net {
namespace {

// Which stream a nonce is of: its first byte. The rest is the message's
// number, little-endian, from the fifth byte on.
constexpr std::uint8_t kInOrderStream = 0;
constexpr std::uint8_t kLatestStream = 1;
constexpr std::size_t kNumberSize = 8;

// A nonce must not repeat under one key: the stream byte keeps the two counters apart, and the
// counter keeps a stream's messages apart. Stream 1 with number 258 gives byte 0 = 1, byte 4 = 2
// and byte 5 = 1, and the rest zero.
crypto::Nonce NonceOf(std::uint8_t stream, std::uint64_t number) {
  crypto::Nonce nonce{};
  nonce[0] = stream;
  for (std::size_t i = 0; i < kNumberSize; ++i) {
    nonce[4 + i] = static_cast<std::uint8_t>(number >> (8 * i));
  }
  return nonce;
}

// A direction's key: the key exchange's, hashed with what both sides said in
// the handshake and keyed with the password's key. The label keeps these
// keys apart from any other use of the same exchange.
crypto::Key Bound(const crypto::Key& exchanged, const crypto::Hash& transcript,
                  const crypto::Key* password_key) {
  constexpr std::string_view kLabel = "worm protocol 3 sealed";
  std::vector<std::uint8_t> input(kLabel.begin(), kLabel.end());
  input.insert(input.end(), exchanged.begin(), exchanged.end());
  input.insert(input.end(), transcript.begin(), transcript.end());
  // Without a password the hash is unkeyed. Sides that disagree about the password still each get
  // a key, but not the same one, so the mismatch shows only when the first sealed message fails to
  // open.
  const crypto::Hash hash =
      password_key != nullptr ? crypto::HashOf(input, *password_key) : crypto::HashOf(input);
  crypto::Wipe(input);
  crypto::Key key{};
  // Copies the whole hash, so a Hash must not be longer than a Key.
  std::copy(hash.begin(), hash.end(), key.begin());
  return key;
}

// Both ends come through here with the same two handshake messages, hello first and host key
// second. A byte changed in either on the way gives the ends different transcripts, and so keys
// that do not match.
std::optional<Channel> Made(std::optional<crypto::SessionKeys> keys,
                            std::span<const std::uint8_t> hello,
                            std::span<const std::uint8_t> host_key,
                            const crypto::Key* password_key) {
  if (!keys) return std::nullopt;
  std::vector<std::uint8_t> both(hello.begin(), hello.end());
  both.insert(both.end(), host_key.begin(), host_key.end());
  const crypto::Hash transcript = crypto::HashOf(both);
  crypto::SessionKeys bound{Bound(keys->receive, transcript, password_key),
                            Bound(keys->send, transcript, password_key)};
  crypto::Wipe(keys->receive);
  crypto::Wipe(keys->send);
  // The channel takes its own copy of the keys, so the ones here can be wiped straight after.
  Channel channel(bound);
  crypto::Wipe(bound.receive);
  crypto::Wipe(bound.send);
  return channel;
}

}  // namespace

Channel::Channel(const crypto::SessionKeys& keys) : keys_(keys) {}

// The counters move along with the keys, since starting again from zero under the same keys would
// repeat nonces. The source is left with wiped keys and is not to be used for messages again.
Channel::Channel(Channel&& other) noexcept
    : keys_(other.keys_),
      sent_(other.sent_),
      sent_latest_(other.sent_latest_),
      expected_(other.expected_),
      latest_(other.latest_) {
  crypto::Wipe(other.keys_.receive);
  crypto::Wipe(other.keys_.send);
}

Channel& Channel::operator=(Channel&& other) noexcept {
  // Assigning a channel to itself would otherwise wipe the keys it still needs.
  if (this != &other) {
    keys_ = other.keys_;
    sent_ = other.sent_;
    sent_latest_ = other.sent_latest_;
    expected_ = other.expected_;
    latest_ = other.latest_;
    crypto::Wipe(other.keys_.receive);
    crypto::Wipe(other.keys_.send);
  }
  return *this;
}

Channel::~Channel() {
  crypto::Wipe(keys_.receive);
  crypto::Wipe(keys_.send);
}

// An in-order message is the type byte, the sealed text and the tag; its number is not sent, as
// the receiver counts along. A latest-only message may be lost or overtaken, so it carries its
// number in eight bytes after the type. Ten plain bytes thus become 11 or 19, plus the tag.
std::vector<std::uint8_t> Channel::Seal(std::span<const std::uint8_t> plain, bool latest_only) {
  std::vector<std::uint8_t> bytes;
  crypto::Nonce nonce;
  if (latest_only) {
    bytes.reserve(1 + kNumberSize + plain.size() + crypto::kTagSize);
    bytes.push_back(kSealedLatestType);
    const std::uint64_t number = sent_latest_++;
    for (std::size_t i = 0; i < kNumberSize; ++i) {
      bytes.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    }
    nonce = NonceOf(kLatestStream, number);
  } else {
    bytes.reserve(1 + plain.size() + crypto::kTagSize);
    bytes.push_back(kSealedType);
    nonce = NonceOf(kInOrderStream, sent_++);
  }
  // Everything written so far is the head, which stays readable. It is passed to crypto::Seal
  // beside the plain text, and Open has to pass the same bytes.
  const std::size_t head = bytes.size();
  bytes.resize(head + plain.size() + crypto::kTagSize);
  crypto::Seal(keys_.send, nonce, {bytes.data(), head}, plain, bytes.data() + head);
  return bytes;
}

bool Channel::IsSealed(std::span<const std::uint8_t> bytes) {
  return !bytes.empty() && (bytes[0] == kSealedType || bytes[0] == kSealedLatestType);
}

// Gives the plain bytes, Stale for a latest-only message that has been overtaken, or Broken with
// the reason. The counters change only after a message has opened, so one that fails leaves them
// as they were.
Channel::Opened Channel::Open(std::span<const std::uint8_t> bytes) {
  if (!IsSealed(bytes)) return Broken{"it sent a message that is not sealed"};
  const bool latest = bytes[0] == kSealedLatestType;
  const std::size_t head = latest ? 1 + kNumberSize : 1;
  // The lower bound also keeps the subtraction that sizes `plain` from wrapping below zero. A
  // message with no plain bytes passes.
  if (bytes.size() < head + crypto::kTagSize || bytes.size() > kMaxSealedSize) {
    return Broken{"it sent a sealed message of a wrong length"};
  }
  // An in-order message is tried with the next number expected, so one that is repeated, skipped
  // or swapped meets the wrong nonce and does not open.
  std::uint64_t number = expected_;
  if (latest) {
    number = 0;
    // The number is little-endian, so it is built from its last byte down to its first.
    for (std::size_t i = kNumberSize; i-- > 0;) number = (number << 8) | bytes[1 + i];
  }
  const crypto::Nonce nonce = NonceOf(latest ? kLatestStream : kInOrderStream, number);
  std::vector<std::uint8_t> plain(bytes.size() - head - crypto::kTagSize);
  if (!crypto::Open(keys_.receive, nonce, bytes.first(head), bytes.subspan(head), plain.data())) {
    return Broken{"it sent a message that does not open: changed, out of order or not its own"};
  }
  if (latest) {
    // Checked only once the message has opened, so a made-up number cannot push `latest_` ahead.
    // After number 7, a 5 or a second 7 is stale; a 9 is taken, and an 8 arriving after it is
    // stale.
    if (latest_ && number <= *latest_) return Stale{};
    latest_ = number;
  } else {
    ++expected_;
  }
  return plain;
}

// The encoded bytes are kept with the pair because GuestChannel hashes them: what is sent must be
// exactly these bytes. The local secret key is wiped, but the returned hello still holds one.
std::optional<GuestHello> MakeHello(const std::string& program, Role role) {
  std::optional<crypto::KeyPair> pair = crypto::NewKeyPair();
  if (!pair) return std::nullopt;
  GuestHello hello{*pair, Encode(Hello{kProtocolVersion, program, role, pair->public_key})};
  crypto::Wipe(pair->secret_key);
  return hello;
}

// Takes the host's answer as the raw bytes received, since they go into the transcript as well as
// giving the host's public key. Anything that does not decode to a HostKey gives no channel.
std::optional<Channel> GuestChannel(const GuestHello& hello, std::span<const std::uint8_t> host_key,
                                    const crypto::Key* password_key) {
  const std::optional<Message> message = Decode(host_key);
  const HostKey* key = message ? std::get_if<HostKey>(&*message) : nullptr;
  if (key == nullptr) return std::nullopt;
  return Made(crypto::GuestSessionKeys(hello.pair, key->key), hello.bytes, host_key, password_key);
}

std::optional<std::vector<std::uint8_t>> HostKeyFor(std::span<const std::uint8_t> hello,
                                                    const crypto::PublicKey& host,
                                                    const Salt* salt) {
  const std::optional<Message> message = Decode(hello);
  if (!message || !std::holds_alternative<Hello>(*message)) return std::nullopt;
  // A null salt tells the guest that no password is asked for: the flag is false and the salt
  // field is filled with a default one.
  HostKey key{host, salt != nullptr, salt != nullptr ? *salt : Salt{}, {}};
  // The host's pair serves a second of connections: what is drawn here
  // keeps a hello sent again within it (by anyone who saw it go by) from
  // being answered with the keys of the connection it came from.
  if (!crypto::Random(key.draw)) return std::nullopt;
  return Encode(key);
}

// The host's side of GuestChannel. `host_key` must be the very bytes sent to this guest: a second
// call of HostKeyFor draws anew, and its bytes would lead to other keys.
std::optional<Channel> HostChannel(const crypto::KeyPair& host,
                                   std::span<const std::uint8_t> hello_bytes,
                                   std::span<const std::uint8_t> host_key,
                                   const crypto::Key* password_key) {
  const std::optional<Message> message = Decode(hello_bytes);
  const Hello* hello = message ? std::get_if<Hello>(&*message) : nullptr;
  if (hello == nullptr) return std::nullopt;
  return Made(crypto::HostSessionKeys(host, hello->key), hello_bytes, host_key, password_key);
}

// Does the host's whole half of the handshake with a pair drawn for this one hello, and returns
// the channel together with the bytes the guest needs to reach the same keys.
std::optional<HostAnswer> AnswerHello(std::span<const std::uint8_t> hello, const Salt* salt,
                                      const crypto::Key* password_key) {
  std::optional<crypto::KeyPair> pair = crypto::NewKeyPair();
  if (!pair) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes = HostKeyFor(hello, pair->public_key, salt);
  std::optional<Channel> channel;
  if (bytes) channel = HostChannel(*pair, hello, *bytes, password_key);
  // Comes before the check on the channel, so the secret key is wiped when the hello was refused
  // too.
  crypto::Wipe(pair->secret_key);
  if (!channel) return std::nullopt;
  return HostAnswer{std::move(*channel), std::move(*bytes)};
}

// Callers share ownership of the pair, so one that is still answering a hello keeps its pair after
// a newer one has replaced it here.
std::shared_ptr<const crypto::KeyPair> HostKeyPairs::Current(Clock::time_point now) {
  // A time before the last draw also brings a new pair, as the age could not be told from it. If
  // drawing fails the caller gets null, and the next call tries again.
  if (!pair_ || now - drawn_ >= kLife || now < drawn_) {
    std::optional<crypto::KeyPair> drawn = crypto::NewKeyPair();
    if (!drawn) return nullptr;
    pair_ = std::shared_ptr<const crypto::KeyPair>(
        new crypto::KeyPair(*drawn), [](const crypto::KeyPair* pair) {
          auto* owned = const_cast<crypto::KeyPair*>(pair);
          crypto::Wipe(owned->secret_key);
          delete owned;
        });
    crypto::Wipe(drawn->secret_key);
    drawn_ = now;
  }
  return pair_;
}

}  // namespace platform::net
