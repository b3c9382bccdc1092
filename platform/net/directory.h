// SPDX-License-Identifier: GPL-2.0-or-later
//
// A lobby's list of matches: what the hosts tell it over UDP (lobby_wire.h),
// each entry the host's own under its key, gone when the host says it ends
// or stops keeping it fresh. Everything is bounded whatever the senders do:
// the entries in all and from one address, the datagrams taken from one
// address a second and from everyone, and the cookies, which the lobby keeps
// no record of at all. It reads no clock: the time comes with each call.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net/lobby_wire.h"
#include "platform/net/match_facts.h"

namespace platform::net {

struct DirectoryLimits {
  std::size_t max_entries = 10000;
  std::size_t max_per_address = 8;
  // Datagrams from one address: a burst, then so many a second; and from
  // everyone together so many a second (a signature check each, at most).
  double burst = 20;
  double per_second = 4;
  double all_per_second = 6000;
  // An entry not made fresh for this long is gone; a host refreshes it
  // several times within.
  std::chrono::seconds lifetime{15};
  // A cookie is good in the span it was made in and the next.
  std::chrono::seconds cookie_span{30};
};

// Where a datagram came from.
struct Sender {
  std::uint32_t ip = 0;  // IPv4, in network order
  std::uint16_t port = 0;
};
std::string IpText(std::uint32_t ip);

class Directory {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Directory(DirectoryLimits limits = {});

  // The relay (relay.h): given a guest and the address a host's entry comes
  // from, the port of a pipe between them, or none. Without one, a guest
  // asking for a host is told there is none.
  using Piper =
      std::function<std::optional<std::uint16_t>(const Sender& guest, const Sender& host)>;
  void Pipes(Piper piper) { piper_ = std::move(piper); }
  // Where the entry of the host listed as `name` comes from.
  [[nodiscard]] std::optional<Sender> HostAt(const std::string& name) const;

  // One datagram from `from`: the answer to send it, if any. Anything not
  // a lobby's datagram, or over the sender's share, has none.
  std::optional<wire::Bytes> Heard(std::span<const std::uint8_t> datagram, const Sender& from,
                                   Clock::time_point now);
  // Lets go of the entries not made fresh in time.
  void Sweep(Clock::time_point now);

  // The matches, oldest entry first.
  [[nodiscard]] std::vector<MatchFacts> Matches() const;
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  // Counts the changes to the list.
  [[nodiscard]] std::uint64_t version() const { return version_; }

  // The list as JSON (an array of FactsJson objects) and as FactsLine
  // lines. Made again at most once a second, however often it is asked
  // for: shared, so that a slow reader holds no copy of its own.
  std::shared_ptr<const std::string> Json(Clock::time_point now);
  std::shared_ptr<const std::string> Lines(Clock::time_point now);

  // The cookie the host of `key` at `from` must bring in the span of `now`.
  [[nodiscard]] wire::Cookie CookieOf(const wire::PublicKey& key, const Sender& from,
                                      Clock::time_point now, int spans_ago = 0) const;

 private:
  struct Listed {
    MatchFacts facts;
    std::uint64_t count = 0;
    std::uint32_t ip = 0;
    Sender at;  // where its last change came from
    Clock::time_point fresh;
    std::uint64_t order = 0;  // when first listed
  };
  // A key whose entry went, and the count it had, kept as long as a change
  // it signed could still carry a good cookie.
  struct Gone {
    std::uint64_t count = 0;
    Clock::time_point until;
  };
  struct Bucket {
    double tokens = 0;
    Clock::time_point refilled;
  };
  using KeyText = std::string;

  bool TakeToken(std::uint32_t ip, Clock::time_point now);
  wire::Bytes TakeEntry(const wire::Entry& entry, const Sender& from, Clock::time_point now);
  std::string FreeName(const std::string& wanted, const KeyText& key) const;
  void Remove(std::unordered_map<KeyText, Listed>::iterator entry, Clock::time_point now);

  DirectoryLimits limits_;
  Piper piper_;
  std::array<std::uint8_t, 32> secret_{};  // the cookies' key, this lobby's alone
  std::unordered_map<KeyText, Listed> entries_;
  std::unordered_map<KeyText, Gone> gone_;
  std::unordered_map<std::string, KeyText> names_;  // whose each listed name is
  std::unordered_map<std::uint32_t, std::size_t> per_address_;
  std::unordered_map<std::uint32_t, Bucket> buckets_;
  Bucket all_{};
  std::uint64_t next_order_ = 0;
  Clock::time_point epoch_;
  struct Made {
    std::shared_ptr<const std::string> text;
    Clock::time_point when;
    std::uint64_t version = 0;
  };
  Made json_, lines_;
  std::uint64_t version_ = 1;  // counts the changes to the list
};

}  // namespace platform::net
