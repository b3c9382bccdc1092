// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/admission.h"

#include <algorithm>
#include <map>

#include "platform/net/address.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;

// An address that has tried nothing for this long starts afresh.
constexpr Admission::Clock::duration kForgetAfter = 10min;

TokenBucket& Made(std::optional<TokenBucket>& bucket, double burst, double per_second,
                  Admission::Clock::time_point now) {
  // The bucket is made at its first use because it needs a starting time. Later calls return it as
  // it stands, whatever burst and rate they pass.
  if (!bucket) bucket.emplace(burst, per_second, now);
  return *bucket;
}

// All of `remembered` recent and as many as may be: the eighth whose last
// try is oldest goes at once, so that a crowd of newcomers costs a sort now
// and then rather than a search each.
template <typename Map>
void ForgetQuietest(Map& remembered, std::size_t most) {
  if (remembered.size() < most) return;
  std::vector<std::pair<Admission::Clock::time_point, typename Map::key_type>> by_age;
  by_age.reserve(remembered.size());
  for (const auto& [key, value] : remembered) by_age.emplace_back(value.last, key);
  // With 4096 entries, 4096 / 8 + 1 = 513 go. The added one keeps `cut - 1` valid when there are
  // fewer than eight entries.
  const auto cut = by_age.begin() + static_cast<std::ptrdiff_t>(by_age.size() / 8 + 1);
  // Only the split matters here: the oldest end up before `cut`, in no particular order, which is
  // cheaper than a full sort. The keys were copied out, so erasing from the map does not disturb
  // the walk.
  std::nth_element(by_age.begin(), cut - 1, by_age.end());
  for (auto it = by_age.begin(); it != cut; ++it) remembered.erase(it->second);
}

}  // namespace

// Counts those already pending before adding the newcomer, so a fifth connection from one address
// pushes out one of its four. The limits are tried from the narrowest to the widest and at most
// one connection is dropped. An address that is backing off still takes a place, but as kRefused,
// which makes it the first to go.
Admission::Arrival Admission::Arrive(Id id, const std::string& address, Clock::time_point now) {
  Arrival arrival;
  arrival.backing_off = Backoff(address, now) > Clock::duration::zero();
  const std::string network = NetworkOf(address);
  std::size_t from_address = 0;
  std::size_t from_network = 0;
  for (const Waiting& p : pending_) {
    if (p.network != network) continue;
    ++from_network;
    if (p.address == address) ++from_address;
  }
  if (from_address >= kPendingPerAddress) {
    arrival.drop = Oldest([&](const Waiting& p) { return p.address == address; });
  } else if (from_network >= kPendingPerNetwork) {
    arrival.drop = Oldest([&](const Waiting& p) { return p.network == network; });
  } else if (pending_.size() >= kPendingInAll) {
    arrival.drop = OldestOfTheFullest();
  }
  // The dropped connection leaves the count here already; if the caller reports it with Leave
  // again, nothing is found and nothing changes.
  if (arrival.drop) Leave(*arrival.drop);
  pending_.push_back({id, address, network, arrival.backing_off ? Step::kRefused : Step::kSilent,
                      now, now});
  return arrival;
}

template <typename Among>
std::optional<Admission::Id> Admission::Oldest(Among among) const {
  const Waiting* oldest = nullptr;
  for (const Waiting& p : pending_) {
    if (!among(p)) continue;
    // The order of Step's values decides: a lower step goes first, whatever its age. Ties go by
    // `opened` and not by `since`, so moving to a step does not make a connection look younger.
    if (oldest == nullptr || p.step < oldest->step ||
        (p.step == oldest->step && p.opened < oldest->opened)) {
      oldest = &p;
    }
  }
  if (oldest == nullptr) return std::nullopt;
  return oldest->id;
}

// Every place taken: the network holding the most gives one up, so that a
// newcomer from a quiet network never costs another quiet one its place.
std::optional<Admission::Id> Admission::OldestOfTheFullest() const {
  std::map<std::string, std::size_t> held;
  for (const Waiting& p : pending_) ++held[p.network];
  const auto fullest = std::max_element(held.begin(), held.end(), [](const auto& a, const auto& b) {
    return a.second < b.second;
  });
  if (fullest == held.end()) return std::nullopt;
  const std::size_t most = fullest->second;
  // Networks that tie for the most are all candidates. If three hold 5, 5 and 2, the choice is
  // among the ten of the first two.
  return Oldest([&](const Waiting& p) { return held.at(p.network) == most; });
}

void Admission::Reach(Id id, Step step, Clock::time_point now) {
  for (Waiting& p : pending_) {
    if (p.id == id) {
      p.step = step;
      p.since = now;
    }
  }
}

void Admission::Leave(Id id) {
  std::erase_if(pending_, [&](const Waiting& p) { return p.id == id; });
}

// Backoff comes first, so an address that must wait spends no token. After that the network's
// record decides which buckets are asked.
Admission::Check Admission::MayCheck(const std::string& address, Clock::time_point now) {
  if (const Clock::duration wait = Backoff(address, now); wait > Clock::duration::zero()) {
    return {false, wait};
  }
  const auto offence = offences_.find(NetworkOf(address));
  // An offence older than kOffenceLasts may still be in the map, as records are cleared only when
  // room is needed. Its age is therefore tested here too, and such a network counts as fresh.
  if (offence == offences_.end() || now - offence->second.last > kOffenceLasts) {
    TokenBucket& fresh = Made(fresh_, kFreshBurst, kFreshPerSecond, now);
    if (!fresh.Take(1, now)) return {false, fresh.Wait(1, now)};
    return {true, {}};
  }
  // A repeat offender: its own network's share, and then the shared one.
  TokenBucket& own = offence->second.checks;
  TokenBucket& shared = Made(offenders_, kOffendersBurst, kOffendersPerSecond, now);
  // The network's own bucket is only looked at here and is charged after the shared one has given.
  // Taking from it first would cost the network a token even when the shared bucket refuses.
  if (own.Level(now) < 1) return {false, own.Wait(1, now)};
  if (!shared.Take(1, now)) return {false, shared.Wait(1, now)};
  own.Take(1, now);
  return {true, {}};
}

Admission::Clock::duration Admission::Backoff(const std::string& address,
                                              Clock::time_point now) const {
  const auto it = failures_.find(address);
  if (it == failures_.end() || it->second.until <= now) return Clock::duration::zero();
  return it->second.until - now;
}

bool Admission::Offends(const std::string& address, Clock::time_point now) const {
  const auto it = offences_.find(NetworkOf(address));
  return it != offences_.end() && now - it->second.last <= kOffenceLasts;
}

void Admission::Failed(const std::string& address, Clock::time_point now) {
  // Room is made only for an address not yet known; another failure of a known one adds no entry.
  if (failures_.size() >= kRememberedAddresses && !failures_.contains(address)) {
    ForgetAddresses(now);
  }
  Failures& f = failures_[address];
  if (f.count > 0 && now - f.last > kForgetAfter) f = {};
  ++f.count;
  f.last = now;
  if (f.count >= kFreeFailures) {
    Clock::duration wait = kFirstBackoff;
    // The third failure waits 1 s, the fourth 2 s, the fifth 4 s, and the ninth would reach 64 s
    // but is cut to 60 s. The loop stops once the limit is reached, so a high count cannot
    // overflow the duration.
    for (int i = kFreeFailures; i < f.count && wait < kLongestBackoff; ++i) wait *= 2;
    f.until = now + std::min(wait, kLongestBackoff);
  }
  const std::string network = NetworkOf(address);
  if (offences_.size() >= kRememberedNetworks && !offences_.contains(network)) {
    ForgetNetworks(now);
  }
  // For a known network only the time moves. Its bucket keeps its level, so failing again does not
  // win back checks already spent.
  auto [offence, fresh] =
      offences_.try_emplace(network, Offence{now, {kOffenderBurst, kOffenderPerSecond, now}});
  if (!fresh) offence->second.last = now;
}

// A right answer clears the address, not its network: the others there
// that answered wrongly are still who they were.
void Admission::Succeeded(const std::string& address) { failures_.erase(address); }

void Admission::ForgetAddresses(Clock::time_point now) {
  // This pass takes only entries that no longer matter. If the map is still full after it,
  // ForgetQuietest may also drop addresses that are still backing off.
  std::erase_if(failures_, [&](const auto& entry) {
    return entry.second.until <= now && now - entry.second.last > kForgetAfter;
  });
  ForgetQuietest(failures_, kRememberedAddresses);
}

void Admission::ForgetNetworks(Clock::time_point now) {
  // The same age test as in MayCheck and Offends, so what goes here already counted as fresh.
  std::erase_if(offences_,
                [&](const auto& entry) { return now - entry.second.last > kOffenceLasts; });
  ForgetQuietest(offences_, kRememberedNetworks);
}

std::vector<Admission::Id> Admission::Overdue(Clock::time_point now) const {
  std::vector<Id> overdue;
  for (const Waiting& p : pending_) {
    // Nothing is removed here: an overdue connection is reported at each call until the caller
    // passes it to Leave or Reach gives it a new start.
    if (now - p.since > kStepPatience) overdue.push_back(p.id);
  }
  return overdue;
}

}  // namespace platform::net
