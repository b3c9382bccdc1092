// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/door.h"

#include <algorithm>

#include "platform/net/address.h"

namespace platform::net {
namespace {

std::uint16_t WholeSeconds(Door::Clock::duration wait) {
  // Rounded up so that a visitor who waits as told does not come back too early: 1.2 s becomes 2,
  // and 150 ms becomes 1. The upper bound keeps the value within 16 bits.
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(seconds, 1, 0xFFFF));
}

// A refusal with the host's sentence for it, which any guest prints as it
// is, whatever its version knows of the reason.
Refusal Refusing(Refused why, std::uint16_t wait_s = 0) {
  Refusal refusal{why, kProtocolVersion, wait_s, WORM_VERSION, {}};
  if (why == Refused::kVersion) {
    refusal.text = "this host speaks protocol version " + std::to_string(kProtocolVersion) +
                   " (worm " + WORM_VERSION + "): versions that cannot play together";
  } else {
    refusal.text = Describe(refusal);
  }
  return refusal;
}

}  // namespace

// The slow derivation happens here, once, so checking a visitor later costs just a hash.
bool Door::Lock(const std::string& password) {
  secret_ = HostSecret::For(password);
  return secret_.has_value();
}

// The pointer goes into visitors_ and is good only until a visitor is added or erased.
Door::Visitor* Door::Find(Id id) {
  for (Visitor& visitor : visitors_) {
    if (visitor.id == id) return &visitor;
  }
  return nullptr;
}

bool Door::Arrive(Id id, const std::string& name, Clock::time_point now) {
  Visitor visitor;
  visitor.id = id;
  visitor.address = AddressOnly(name);
  const Admission::Arrival arrival = admission_.Arrive(visitor.id, visitor.address, now);
  if (arrival.drop) {
    if (Visitor* older = Find(static_cast<Id>(*arrival.drop))) {
      DropWaiting(*older, "it made room for a newer connection", now);
    }
  }
  visitors_.push_back(std::move(visitor));
  Visitor& here = visitors_.back();
  if (!arrival.backing_off) return true;
  const Clock::duration wait = admission_.Backoff(here.address, now);
  refusals_.Refused(here.address, "it tried again too soon after wrong passwords", now);
  Refuse(here, Refusing(Refused::kTooSoon, WholeSeconds(wait)), now);
  return false;
}

void Door::Receive(Id id, std::span<const std::uint8_t> bytes, Clock::time_point now) {
  Visitor* visitor = Find(id);
  if (visitor == nullptr) return;
  switch (visitor->state) {
    // A refused visitor is just waiting to be hung up, so whatever it still sends is ignored.
    case Visitor::State::kRefused:
      return;
    case Visitor::State::kGreeting:
      // Greet and Check may erase the visitor, so nothing may use it after they return.
      return Greet(*visitor, bytes, now);
    case Visitor::State::kChallenged:
      return Check(*visitor, bytes, now);
  }
}

// The first message: a hello of this protocol, answered with the host's
// key, or a refusal in words. Of another version's hello nothing but its
// version is read: protocol 1's carried the password.
void Door::Greet(Visitor& visitor, std::span<const std::uint8_t> bytes, Clock::time_point now) {
  if (const auto version = ReadHelloVersion(bytes); version && *version != kProtocolVersion) {
    refusals_.Refused(visitor.address,
                      "it speaks protocol version " + std::to_string(*version) + ", this host " +
                          std::to_string(kProtocolVersion) + " (worm " + WORM_VERSION + ")",
                      now);
    // The older versions' refusals, as they read them.
    if (*version == 1 || *version == 2) {
      line_.SendBytes(visitor.id,
                      *version == 1 ? VersionOneRefusal() : VersionTwoRefusal(WORM_VERSION));
      return Refuse(visitor, std::nullopt, now);
    }
    return Refuse(visitor, Refusing(Refused::kVersion), now);
  }
  const std::optional<Message> message = Decode(bytes);
  const Hello* hello = message ? std::get_if<Hello>(&*message) : nullptr;
  if (hello == nullptr) return DropWaiting(visitor, "it sent something other than a hello", now);
  visitor.role = hello->role;
  // The host's key costs it nothing but the message: the pair is shared
  // for a second, and the channel waits until the visitor has earned it.
  visitor.pair = pairs_.Current(now);
  std::optional<std::vector<std::uint8_t>> key;
  if (visitor.pair) {
    key = HostKeyFor(bytes, visitor.pair->public_key, secret_ ? &secret_->salt : nullptr);
  }
  if (!key) return DropWaiting(visitor, "no keys could be made for it", now);
  visitor.hello.assign(bytes.begin(), bytes.end());
  visitor.host_key = std::move(*key);
  line_.SendBytes(visitor.id, visitor.host_key);
  // No password: anyone is in, sealed all the same.
  if (!secret_) return Admit(visitor, now);
  visitor.state = Visitor::State::kChallenged;
  admission_.Reach(visitor.id, Admission::Step::kAnswering, now);
}

// The proof of the password: the visitor's first sealed message, which
// opens only under keys made with the password's key. Looked at only as
// often as the admission allows, so that guessing is slow and a refused
// guess cheap.
void Door::Check(Visitor& visitor, std::span<const std::uint8_t> bytes, Clock::time_point now) {
  if (!Channel::IsSealed(bytes)) {
    return DropWaiting(visitor, "it sent something other than its proof", now);
  }
  const Admission::Check check = admission_.MayCheck(visitor.address, now);
  if (!check.allowed) {
    refusals_.Refused(visitor.address, "it tried too often", now);
    Refusal refusal = Refusing(Refused::kTooSoon, WholeSeconds(check.wait));
    // Not this address's own wrong passwords: more answers than the host
    // checks, from a crowd. A guest told so waits and knocks again.
    if (admission_.Backoff(visitor.address, now) == Clock::duration::zero()) {
      refusal.text = "the host is busy; try again in " + std::to_string(refusal.wait_s) + " s";
    }
    return Refuse(visitor, refusal, now);
  }
  std::optional<Channel> channel = ChannelOf(visitor);
  if (!channel) return DropWaiting(visitor, "no keys could be made for it", now);
  const Channel::Opened opened = channel->Open(bytes);
  const auto* plain = std::get_if<std::vector<std::uint8_t>>(&opened);
  const std::optional<Message> message = plain ? Decode(*plain) : std::nullopt;
  if (!message || !std::holds_alternative<Ready>(*message)) {
    admission_.Failed(visitor.address, now);
    refusals_.Refused(visitor.address, "wrong password", now);
    return Refuse(visitor, Refusing(Refused::kPassword), now);
  }
  admission_.Succeeded(visitor.address);
  Admit(visitor, now, std::move(channel));
}

// In, with its channel (made now when it has none yet), unless the host is
// full.
void Door::Admit(Visitor& visitor, Clock::time_point now, std::optional<Channel> channel) {
  const Places places = line_.Joined(visitor.address);
  const bool plays = visitor.role == Role::kPlays;
  const char* full = nullptr;
  if (plays && places.players >= kMaxGuests) full = "the host is full";
  if (!plays && places.watchers >= kMaxWatchers) full = "the host is full of watchers";
  if (places.from_address >= kPlacesPerAddress) full = "its address holds all the places it may";
  if (full != nullptr) {
    refusals_.Refused(visitor.address, full, now);
    Refusal refusal = Refusing(Refused::kFull);
    if (places.from_address >= kPlacesPerAddress) {
      refusal.text = "this address holds all the places one address may";
    } else if (!plays) {
      refusal.text = "the host has no place left for watchers";
    }
    return Refuse(visitor, refusal, now);
  }
  if (!channel) channel = ChannelOf(visitor);
  if (!channel) return DropWaiting(visitor, "no keys could be made for it", now);
  const Id id = visitor.id;
  const Role role = visitor.role;
  Forget(id);
  line_.Admit(id, role, std::move(*channel));
}

// The channel of a visitor that has earned it, from the makings kept; the
// host's pair is let go with it.
std::optional<Channel> Door::ChannelOf(Visitor& visitor) {
  std::optional<Channel> channel;
  if (visitor.pair) {
    channel = HostChannel(*visitor.pair, visitor.hello, visitor.host_key,
                          secret_ ? &secret_->key.bytes() : nullptr);
  }
  visitor.pair.reset();
  return channel;
}

void Door::LetGoOverdue(Clock::time_point now) {
  // Overdue returns a list of its own, so visitors may be erased while it is walked.
  for (const Admission::Id overdue : admission_.Overdue(now)) {
    Visitor* visitor = Find(static_cast<Id>(overdue));
    if (visitor == nullptr) continue;
    switch (visitor->state) {
      case Visitor::State::kGreeting:
        DropWaiting(*visitor, "it said no hello", now);
        break;
      case Visitor::State::kChallenged:
        DropWaiting(*visitor, "it gave no answer", now);
        break;
      case Visitor::State::kRefused: {
        // Its refusal has had its time to be heard.
        const Id id = visitor->id;
        line_.Hang(id, Hangup::kNow);
        Forget(id);
        break;
      }
    }
  }
}

void Door::Tell(Clock::time_point now) {
  if (now - told_ < kTellInterval) return;
  refusals_.Tell(now);
  told_ = now;
}

// Tells a visitor why it is turned away (unless already told), and lets it
// go once that is heard; until then it holds one of the waiting places.
void Door::Refuse(Visitor& visitor, const std::optional<Refusal>& refusal, Clock::time_point now) {
  if (refusal) line_.Send(visitor.id, *refusal);
  // The refusal is queued before the hangup, which waits for what is queued. The visitor stays
  // listed until LetGoOverdue ends it after its second, a newer connection displaces it, or Forget
  // is called for it.
  line_.Hang(visitor.id, Hangup::kWhenSent);
  visitor.state = Visitor::State::kRefused;
  admission_.Reach(visitor.id, Admission::Step::kRefused, now);
}

// Cuts off one that has not come in, with a summarised line.
void Door::DropWaiting(Visitor& visitor, const std::string& why, Clock::time_point now) {
  // The log line needs the address, so it comes before Forget; the id is copied for Hang, which
  // follows it.
  refusals_.Refused(visitor.address, why, now);
  const Id id = visitor.id;
  Forget(id);
  line_.Hang(id, Hangup::kCutOff);
}

void Door::Forget(Id id) {
  // visitors_ and the admission's pending list must lose the id together, or a vanished connection
  // would go on holding a place. An unknown id changes neither.
  std::erase_if(visitors_, [&](const Visitor& visitor) { return visitor.id == id; });
  admission_.Leave(id);
}

}  // namespace platform::net
