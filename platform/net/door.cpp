// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/door.h"

#include <algorithm>

namespace platform::net {
namespace {

// The address without its port: what admission and the refusal lines count
// by, as a stranger changes ports for nothing.
std::string AddressOnly(const std::string& name) { return name.substr(0, name.rfind(':')); }

std::uint16_t WholeSeconds(Door::Clock::duration wait) {
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(seconds, 1, 0xFFFF));
}

}  // namespace

bool Door::Lock(const std::string& password) {
  secret_ = HostSecret::For(password);
  return secret_.has_value();
}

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
  Refuse(here, Refusal{Refused::kTooSoon, kProtocolVersion, WholeSeconds(wait), WORM_VERSION}, now);
  return false;
}

void Door::Receive(Id id, std::span<const std::uint8_t> bytes, Clock::time_point now) {
  Visitor* visitor = Find(id);
  if (visitor == nullptr) return;
  switch (visitor->state) {
    case Visitor::State::kRefused:
      return;
    case Visitor::State::kGreeting:
      return Greet(*visitor, bytes, now);
    case Visitor::State::kChallenged:
      return Check(*visitor, bytes, now);
  }
}

// The first message: a hello of this protocol, or a refusal in words.
void Door::Greet(Visitor& visitor, std::span<const std::uint8_t> bytes, Clock::time_point now) {
  if (const auto head = ReadHelloHead(bytes); head && head->version != kProtocolVersion) {
    refusals_.Refused(visitor.address,
                      "it speaks protocol version " + std::to_string(head->version) + " (worm " +
                          (head->program.empty() ? "of another version" : head->program) +
                          "), this host " + std::to_string(kProtocolVersion) + " (worm " +
                          WORM_VERSION + ")",
                      now);
    if (head->version == 1) {
      line_.SendBytes(visitor.id, VersionOneRefusal());
      return Refuse(visitor, std::nullopt, now);
    }
    return Refuse(visitor, Refusal{Refused::kVersion, kProtocolVersion, 0, WORM_VERSION}, now);
  }
  const std::optional<Message> message = Decode(bytes);
  const Hello* hello = message ? std::get_if<Hello>(&*message) : nullptr;
  if (hello == nullptr) return DropWaiting(visitor, "it sent something other than a hello", now);
  visitor.role = hello->role;
  // No password: anyone is in, whatever it would have answered.
  if (!secret_) return Admit(visitor, now);
  if (!FillRandom(visitor.challenge.data(), visitor.challenge.size())) {
    return DropWaiting(visitor, "no challenge could be drawn for it", now);
  }
  line_.Send(visitor.id, Challenge{secret_->salt, visitor.challenge});
  visitor.state = Visitor::State::kChallenged;
  admission_.Reach(visitor.id, Admission::Step::kAnswering, now);
}

// The answer to the challenge: checked only as often as the admission
// allows, so that guessing is slow and a refused guess cheap.
void Door::Check(Visitor& visitor, std::span<const std::uint8_t> bytes, Clock::time_point now) {
  const std::optional<Message> message = Decode(bytes);
  const Answer* answer = message ? std::get_if<Answer>(&*message) : nullptr;
  if (answer == nullptr) return DropWaiting(visitor, "it sent something other than an answer", now);
  const Admission::Check check = admission_.MayCheck(visitor.address, now);
  if (!check.allowed) {
    refusals_.Refused(visitor.address, "it tried too often", now);
    return Refuse(
        visitor,
        Refusal{Refused::kTooSoon, kProtocolVersion, WholeSeconds(check.wait), WORM_VERSION}, now);
  }
  if (!secret_->key.Checks(visitor.challenge, answer->answer)) {
    admission_.Failed(visitor.address, now);
    refusals_.Refused(visitor.address, "wrong password", now);
    return Refuse(visitor, Refusal{Refused::kPassword, kProtocolVersion, 0, WORM_VERSION}, now);
  }
  admission_.Succeeded(visitor.address);
  Admit(visitor, now);
}

void Door::Admit(Visitor& visitor, Clock::time_point now) {
  if (line_.Joined() >= kMaxGuests) {
    refusals_.Refused(visitor.address, "the host is full", now);
    return Refuse(visitor, Refusal{Refused::kFull, kProtocolVersion, 0, WORM_VERSION}, now);
  }
  const Id id = visitor.id;
  const Role role = visitor.role;
  Forget(id);
  line_.Admit(id, role);
}

void Door::LetGoOverdue(Clock::time_point now) {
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
  line_.Hang(visitor.id, Hangup::kWhenSent);
  visitor.state = Visitor::State::kRefused;
  admission_.Reach(visitor.id, Admission::Step::kRefused, now);
}

// Cuts off one that has not come in, with a summarised line.
void Door::DropWaiting(Visitor& visitor, const std::string& why, Clock::time_point now) {
  refusals_.Refused(visitor.address, why, now);
  const Id id = visitor.id;
  Forget(id);
  line_.Hang(id, Hangup::kCutOff);
}

void Door::Forget(Id id) {
  std::erase_if(visitors_, [&](const Visitor& visitor) { return visitor.id == id; });
  admission_.Leave(id);
}

}  // namespace platform::net
