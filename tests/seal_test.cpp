// SPDX-License-Identifier: GPL-2.0-or-later
//
// The sealed connection on its own: both sides of a handshake, and what
// anyone between them may do to the messages after it. No transport.
#include "platform/net/seal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/net/auth.h"
#include "platform/net/message.h"

namespace platform::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A guest's and a host's channels, made by the handshake as the door and
// the guest make them; the guest's password may be another than the host's.
struct Pair {
  std::optional<Channel> guest;
  std::optional<Channel> host;
};
Pair Handshake(const std::optional<std::string>& host_password,
               const std::optional<std::string>& guest_password) {
  const std::optional<GuestHello> hello = MakeHello("test", Role::kPlays);
  EXPECT_TRUE(hello.has_value());
  Salt salt{};
  salt.fill(3);
  std::optional<PasswordKey> host_key, guest_key;
  if (host_password) host_key = PasswordKey::Derive(*host_password, salt);
  if (guest_password) guest_key = PasswordKey::Derive(*guest_password, salt);
  std::optional<HostAnswer> answer = AnswerHello(hello->bytes, host_password ? &salt : nullptr,
                                                 host_key ? &host_key->bytes() : nullptr);
  EXPECT_TRUE(answer.has_value());
  Pair pair;
  pair.guest = GuestChannel(*hello, answer->bytes, guest_key ? &guest_key->bytes() : nullptr);
  pair.host = std::move(answer->channel);
  return pair;
}

bool Opens(Channel& channel, const Bytes& sealed, const Message& as) {
  Channel::Opened opened = channel.Open(sealed);
  const auto* plain = std::get_if<Bytes>(&opened);
  return plain != nullptr && Decode(*plain) == std::optional<Message>(as);
}

TEST(NetSeal, BothSidesOfAHandshakeShareTheirKeysOnlyWithTheSamePassword) {
  struct Case {
    const char* what;
    std::optional<std::string> host, guest;
    bool shared;
  };
  const Case cases[] = {
      {"no password", std::nullopt, std::nullopt, true},
      {"the same password", "sesame", "sesame", true},
      {"another password", "sesame", "sesam", false},
      {"none where the host has one", "sesame", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair pair = Handshake(c.host, c.guest);
    ASSERT_TRUE(pair.guest && pair.host);
    EXPECT_EQ(Opens(*pair.host, pair.guest->Seal(Encode(Ready{})), Ready{}), c.shared);
    EXPECT_EQ(Opens(*pair.guest, pair.host->Seal(Encode(Welcome{3, 9})), Welcome{3, 9}), c.shared);
  }
}

TEST(NetSeal, AHandshakeChangedOnTheWayMakesOtherKeys) {
  // Whatever is changed of either message in the clear (a role, a
  // password no longer wanted, another key), the two sides' keys differ.
  const std::optional<GuestHello> hello = MakeHello("test", Role::kWatches);
  ASSERT_TRUE(hello.has_value());
  std::optional<HostAnswer> answer = AnswerHello(hello->bytes, nullptr, nullptr);
  ASSERT_TRUE(answer.has_value());
  Bytes changed_hello = hello->bytes;
  changed_hello[changed_hello.size() - 33] = static_cast<std::uint8_t>(Role::kPlays);
  std::optional<HostAnswer> answered_changed = AnswerHello(changed_hello, nullptr, nullptr);
  ASSERT_TRUE(answered_changed.has_value());
  // The guest heard the host's key for the hello it did not send.
  std::optional<Channel> guest = GuestChannel(*hello, answered_changed->bytes, nullptr);
  ASSERT_TRUE(guest.has_value());
  EXPECT_FALSE(Opens(answered_changed->channel, guest->Seal(Encode(Ready{})), Ready{}));
  // Another host key than the host's own.
  Bytes other_key = answer->bytes;
  other_key[5] ^= 1;
  std::optional<Channel> misled = GuestChannel(*hello, other_key, nullptr);
  if (misled) {
    EXPECT_FALSE(Opens(answer->channel, misled->Seal(Encode(Ready{})), Ready{}));
  }
  // And what is not a host's key makes no channel at all.
  EXPECT_FALSE(GuestChannel(*hello, Encode(Welcome{}), nullptr).has_value());
  EXPECT_FALSE(AnswerHello(Encode(Welcome{}), nullptr, nullptr).has_value());
}

// Every way of meddling with the in-order stream: each is refused as it
// comes (and whoever hears it ends the connection).
TEST(NetSeal, InOrderMessagesChangedDroppedRepeatedOrMovedDoNotOpen) {
  struct Case {
    const char* what;
    // From the host's first three sealed keys messages, what arrives.
    std::function<std::vector<Bytes>(const std::vector<Bytes>&)> arrives;
    std::size_t opened;  // how many open before the first that does not
  };
  const auto flip = [](Bytes b, std::size_t at) {
    b[at] ^= 0x01;
    return b;
  };
  const Case cases[] = {
      {"as sent", [](const std::vector<Bytes>& s) { return s; }, 3},
      {"its type changed",
       [&](const std::vector<Bytes>& s) {
         return std::vector<Bytes>{s[0], flip(s[1], 0)};
       },
       1},
      {"a byte of the message changed",
       [&](const std::vector<Bytes>& s) { return std::vector<Bytes>{flip(s[0], 3)}; }, 0},
      {"a byte of the tag changed",
       [&](const std::vector<Bytes>& s) { return std::vector<Bytes>{flip(s[0], s[0].size() - 1)}; },
       0},
      {"cut short",
       [](const std::vector<Bytes>& s) {
         return std::vector<Bytes>{Bytes(s[0].begin(), s[0].end() - 1)};
       },
       0},
      {"only its type",
       [](const std::vector<Bytes>&) { return std::vector<Bytes>{Bytes{kSealedType}}; }, 0},
      {"repeated",
       [](const std::vector<Bytes>& s) {
         return std::vector<Bytes>{s[0], s[0]};
       },
       1},
      {"one dropped",
       [](const std::vector<Bytes>& s) {
         return std::vector<Bytes>{s[0], s[2]};
       },
       1},
      {"two swapped",
       [](const std::vector<Bytes>& s) {
         return std::vector<Bytes>{s[1], s[0]};
       },
       0},
      {"sealed latest-only instead",
       [](const std::vector<Bytes>& s) {
         Bytes b{kSealedLatestType, 0, 0, 0, 0, 0, 0, 0, 0};
         b.insert(b.end(), s[0].begin() + 1, s[0].end());
         return std::vector<Bytes>{b};
       },
       0},
  };
  const Keys keys[] = {Keys{{{1, 'a'}}}, Keys{{{2, 'b'}}}, Keys{{{3, 'c'}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair pair = Handshake("pw", "pw");
    std::vector<Bytes> sent;
    for (const Keys& k : keys) sent.push_back(pair.host->Seal(Encode(k)));
    std::size_t opened = 0;
    for (const Bytes& bytes : c.arrives(sent)) {
      Channel::Opened result = pair.guest->Open(bytes);
      if (!std::holds_alternative<Bytes>(result)) {
        EXPECT_TRUE(std::holds_alternative<Channel::Broken>(result));
        break;
      }
      EXPECT_EQ(Decode(std::get<Bytes>(result)), std::optional<Message>(keys[opened]));
      ++opened;
    }
    EXPECT_EQ(opened, c.opened);
  }
}

TEST(NetSeal, AMessageSentBackToItsSenderDoesNotOpen) {
  Pair pair = Handshake(std::nullopt, std::nullopt);
  const Bytes from_guest = pair.guest->Seal(Encode(Typed{{'a'}}));
  // Reflected: the guest hears its own message as if from the host.
  EXPECT_TRUE(std::holds_alternative<Channel::Broken>(pair.guest->Open(from_guest)));
  // Another connection's message, though from the same host.
  Pair other = Handshake(std::nullopt, std::nullopt);
  EXPECT_TRUE(
      std::holds_alternative<Channel::Broken>(pair.guest->Open(other.host->Seal(Encode(Beat{})))));
}

TEST(NetSeal, LatestOnlyMessagesMayBeLostButNeverGoBack) {
  Pair pair = Handshake(std::nullopt, std::nullopt);
  std::vector<Bytes> sent;
  for (std::uint32_t i = 0; i < 4; ++i) {
    sent.push_back(pair.host->Seal(Encode(Settled{i * 10, i}), true));
  }
  // The first lost, the third before the second, the fourth twice.
  EXPECT_TRUE(Opens(*pair.guest, sent[2], Settled{20, 2}));
  EXPECT_TRUE(std::holds_alternative<Channel::Stale>(pair.guest->Open(sent[1])));
  EXPECT_TRUE(Opens(*pair.guest, sent[3], Settled{30, 3}));
  EXPECT_TRUE(std::holds_alternative<Channel::Stale>(pair.guest->Open(sent[3])));
  // Its number changed: it no longer opens.
  Bytes renumbered = pair.host->Seal(Encode(Settled{40, 4}), true);
  renumbered[1] ^= 0x10;
  EXPECT_TRUE(std::holds_alternative<Channel::Broken>(pair.guest->Open(renumbered)));
  // The in-order stream goes on undisturbed beside it.
  EXPECT_TRUE(Opens(*pair.guest, pair.host->Seal(Encode(Beat{})), Beat{}));
}

}  // namespace
}  // namespace platform::net

namespace platform::net {
namespace {

TEST(NetSeal, TheHostsKeyPairServesTheConnectionsOfASecond) {
  HostKeyPairs pairs;
  const HostKeyPairs::Clock::time_point t0{};
  const auto first = pairs.Current(t0 + std::chrono::seconds(5));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(pairs.Current(t0 + std::chrono::milliseconds(5900)), first);
  const auto next = pairs.Current(t0 + std::chrono::seconds(6));
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next->public_key, first->public_key);
  // Each connection's keys are its own all the same: two hellos answered
  // with one pair make two channels that do not open each other's.
  const GuestHello a = *MakeHello("a", Role::kPlays), b = *MakeHello("b", Role::kPlays);
  const auto key_a = HostKeyFor(a.bytes, next->public_key, nullptr);
  const auto key_b = HostKeyFor(b.bytes, next->public_key, nullptr);
  ASSERT_TRUE(key_a && key_b);
  std::optional<Channel> host_a = HostChannel(*next, a.bytes, *key_a, nullptr);
  std::optional<Channel> guest_a = GuestChannel(a, *key_a, nullptr);
  std::optional<Channel> guest_b = GuestChannel(b, *key_b, nullptr);
  ASSERT_TRUE(host_a && guest_a && guest_b);
  EXPECT_TRUE(Opens(*host_a, guest_a->Seal(Encode(Ready{})), Ready{}));
  EXPECT_FALSE(Opens(*host_a, guest_b->Seal(Encode(Ready{})), Ready{}));
  // A hello sent again within the second, by one who saw it go by, is
  // answered with other keys: what the guest sealed the first time does not
  // open on the second connection.
  const auto again = HostKeyFor(a.bytes, next->public_key, nullptr);
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*again, *key_a);
  std::optional<Channel> replayed = HostChannel(*next, a.bytes, *again, nullptr);
  ASSERT_TRUE(replayed.has_value());
  std::optional<Channel> original = GuestChannel(a, *key_a, nullptr);
  ASSERT_TRUE(original.has_value());
  EXPECT_FALSE(Opens(*replayed, original->Seal(Encode(Ready{})), Ready{}));
}

}  // namespace
}  // namespace platform::net
