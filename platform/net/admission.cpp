// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/admission.h"

#include <algorithm>

namespace platform::net {
namespace {

using namespace std::chrono_literals;

// An address that has tried nothing for this long starts afresh.
constexpr Admission::Clock::duration kForgetAfter = 10min;

}  // namespace

// The limit per address is tested before the shared one, so an address that holds 4 places gives
// up one of its own even when all 16 are taken. The displaced entry leaves before the new one is
// added, which keeps pending_ at 16 or fewer.
Admission::Arrival Admission::Arrive(Id id, const std::string& address, Clock::time_point now) {
  Arrival arrival;
  arrival.backing_off = Backoff(address, now) > Clock::duration::zero();
  const auto from_here = static_cast<std::size_t>(std::count_if(
      pending_.begin(), pending_.end(), [&](const Waiting& p) { return p.address == address; }));
  if (from_here >= kPendingPerAddress) {
    arrival.drop = Oldest(&address);
  } else if (pending_.size() >= kPendingInAll) {
    arrival.drop = Oldest(nullptr);
  }
  if (arrival.drop) Leave(*arrival.drop);
  // A connection that must wait still takes a place, but at kRefused, the step that Oldest gives
  // up first.
  pending_.push_back({id, address, arrival.backing_off ? Step::kRefused : Step::kSilent, now, now});
  return arrival;
}

std::optional<Admission::Id> Admission::Oldest(const std::string* address) const {
  const Waiting* oldest = nullptr;
  for (const Waiting& p : pending_) {
    if (address != nullptr && p.address != *address) continue;
    // The step counts before age: a kSilent entry opened at 5 s goes before a kAnswering one
    // opened at 1 s. Age decides only within the same step.
    if (oldest == nullptr || p.step < oldest->step ||
        (p.step == oldest->step && p.opened < oldest->opened)) {
      oldest = &p;
    }
  }
  if (oldest == nullptr) return std::nullopt;
  return oldest->id;
}

void Admission::Reach(Id id, Step step, Clock::time_point now) {
  for (Waiting& p : pending_) {
    if (p.id == id) {
      p.step = step;
      // Only since restarts. opened stays, so progress does not make a connection look younger to
      // Oldest.
      p.since = now;
    }
  }
}

void Admission::Leave(Id id) {
  std::erase_if(pending_, [&](const Waiting& p) { return p.id == id; });
}

Admission::Check Admission::MayCheck(const std::string& address, Clock::time_point now) {
  // An address that is backing off returns here, before the shared allowance is touched, so its
  // tries use up nobody else's checks.
  if (const Clock::duration wait = Backoff(address, now); wait > Clock::duration::zero()) {
    return {false, wait};
  }
  if (refilled_) {
    const double seconds = std::chrono::duration<double>(now - *refilled_).count();
    // With 0.5 checks left, 0.25 s adds 1 and makes 1.5; taking one leaves 0.5 again. The cap of 8
    // stops a quiet spell from saving up more, and a clock reading earlier than the last adds
    // nothing.
    checks_ = std::min(kChecksBurst, checks_ + std::max(seconds, 0.0) * kChecksPerSecond);
  }
  refilled_ = now;
  if (checks_ < 1) {
    // The time until a whole check is there: with 0.4 left, 0.6 / 4 gives 0.15 s.
    const auto wait = std::chrono::duration<double>((1 - checks_) / kChecksPerSecond);
    return {false, std::chrono::duration_cast<Clock::duration>(wait)};
  }
  checks_ -= 1;
  return {true, {}};
}

Admission::Clock::duration Admission::Backoff(const std::string& address,
                                              Clock::time_point now) const {
  const auto it = failures_.find(address);
  if (it == failures_.end() || it->second.until <= now) return Clock::duration::zero();
  return it->second.until - now;
}

void Admission::Failed(const std::string& address, Clock::time_point now) {
  // Room is made only for a new address, as a known one reuses its entry.
  if (failures_.size() >= kRememberedAddresses && !failures_.contains(address)) Forget(now);
  Failures& f = failures_[address];
  if (f.count > 0 && now - f.last > kForgetAfter) f = {};
  ++f.count;
  f.last = now;
  if (f.count >= kFreeFailures) {
    Clock::duration wait = kFirstBackoff;
    // The third failure waits 1 s, the fourth 2 s, the ninth 64 s, cut to 60. Stopping at the
    // limit also keeps a large count from overflowing the duration.
    for (int i = kFreeFailures; i < f.count && wait < kLongestBackoff; ++i) wait *= 2;
    f.until = now + std::min(wait, kLongestBackoff);
  }
}

void Admission::Succeeded(const std::string& address) { failures_.erase(address); }

void Admission::Forget(Clock::time_point now) {
  std::erase_if(failures_, [&](const auto& entry) {
    return entry.second.until <= now && now - entry.second.last > kForgetAfter;
  });
  if (failures_.size() < kRememberedAddresses) return;
  // All of them recent: the one whose last try is oldest goes.
  const auto quietest =
      std::min_element(failures_.begin(), failures_.end(),
                       [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
  failures_.erase(quietest);
}

std::vector<Admission::Id> Admission::Overdue(Clock::time_point now) const {
  std::vector<Id> overdue;
  for (const Waiting& p : pending_) {
    // This only lists them; they stay pending until Leave.
    if (now - p.since > kStepPatience) overdue.push_back(p.id);
  }
  return overdue;
}

}  // namespace platform::net
