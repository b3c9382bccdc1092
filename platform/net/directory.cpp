// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/directory.h"

#include <arpa/inet.h>
#include <sodium.h>

#include <algorithm>

namespace platform::net {
namespace {

// Buckets of addresses heard from lately; past this many, one whose bucket
// is full again is forgotten, and while none is, newcomers wait.
constexpr std::size_t kMaxBuckets = 4096;
// The most "-2" .. "-9" tried for a name another host already has.
constexpr int kNameSuffixes = 9;

// The key's raw bytes, not printable text, held in a string so that the maps can hash and compare
// them.
std::string KeyTextOf(const wire::PublicKey& key) { return {key.begin(), key.end()}; }

}  // namespace

// `ip` is in network order already, as s_addr wants it, so no bytes are swapped.
std::string IpText(std::uint32_t ip) {
  in_addr address{};
  address.s_addr = ip;
  std::array<char, INET_ADDRSTRLEN> text{};
  inet_ntop(AF_INET, &address, text.data(), text.size());
  return text.data();
}

Directory::Directory(DirectoryLimits limits) : limits_(limits), epoch_(Clock::now()) {
  if (sodium_init() < 0) std::abort();
  // Drawn anew for each Directory, so cookies from an earlier run no longer match.
  randombytes_buf(secret_.data(), secret_.size());
  all_ = {limits_.all_per_second, epoch_};
}

// Nothing is stored: a cookie is checked by making it again from the key, the sender's address and
// port, and the number of the span. With 30 s spans, 70 s after the epoch is span 2, and
// `spans_ago` 1 gives the cookie of span 1.
wire::Cookie Directory::CookieOf(const wire::PublicKey& key, const Sender& from,
                                 Clock::time_point now, int spans_ago) const {
  const auto span = (now - epoch_) / limits_.cookie_span - spans_ago;
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES + 4 + 2 + 8> what{};
  std::copy(key.begin(), key.end(), what.begin());
  std::size_t at = key.size();
  for (int shift = 0; shift < 32; shift += 8)
    what[at++] = static_cast<std::uint8_t>(from.ip >> shift);
  what[at++] = static_cast<std::uint8_t>(from.port >> 8);
  what[at++] = static_cast<std::uint8_t>(from.port);
  for (int shift = 0; shift < 64; shift += 8) {
    what[at++] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(span) >> shift);
  }
  wire::Cookie cookie{};
  crypto_generichash(cookie.data(), cookie.size(), what.data(), what.size(), secret_.data(),
                     secret_.size());
  return cookie;
}

// A token is spent only when both the address and the lobby as a whole have one, so an address
// over its share takes nothing from everyone else's.
bool Directory::TakeToken(std::uint32_t ip, Clock::time_point now) {
  auto refill = [&](Bucket& bucket, double most, double rate) {
    const double seconds = std::chrono::duration<double>(now - bucket.refilled).count();
    // At the default 4 a second, 2 s add 8 tokens, never going past 20. A time earlier than the
    // last refill adds none.
    bucket.tokens = std::min(most, bucket.tokens + std::max(seconds, 0.0) * rate);
    bucket.refilled = now;
  };
  refill(all_, limits_.all_per_second, limits_.all_per_second);
  if (all_.tokens < 1) return false;
  if (buckets_.size() >= kMaxBuckets && !buckets_.contains(ip)) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      refill(it->second, limits_.burst, limits_.per_second);
      // A full bucket is just what a returning address would be given, so forgetting it loses
      // nothing.
      it = it->second.tokens >= limits_.burst ? buckets_.erase(it) : std::next(it);
    }
    if (buckets_.size() >= kMaxBuckets) return false;
  }
  auto [it, fresh] = buckets_.try_emplace(ip, Bucket{limits_.burst, now});
  if (!fresh) refill(it->second, limits_.burst, limits_.per_second);
  if (it->second.tokens < 1) return false;
  it->second.tokens -= 1;
  all_.tokens -= 1;
  return true;
}

std::optional<wire::Bytes> Directory::Heard(std::span<const std::uint8_t> datagram,
                                            const Sender& from, Clock::time_point now) {
  const auto kind = wire::KindOf(datagram);
  // Checked before a token is taken, so other datagrams do not use up the sender's share.
  if (kind != wire::Kind::kHello && kind != wire::Kind::kEntry && kind != wire::Kind::kAsk) {
    return std::nullopt;
  }
  if (!TakeToken(from.ip, now)) return std::nullopt;
  if (kind == wire::Kind::kAsk) {
    const auto asked = wire::ReadAsk(datagram);
    if (!asked) return std::nullopt;
    const auto host = HostAt(asked->name);
    std::optional<std::uint16_t> port;
    if (host && piper_) port = piper_(from, *host);
    // Port 0 tells the guest there is no pipe, whether the name is unlisted, no relay is set or
    // the relay gave none.
    return wire::PipeFor(asked->nonce, port.value_or(0));
  }
  if (kind == wire::Kind::kHello) {
    const auto key = wire::ReadHello(datagram);
    if (!key) return std::nullopt;
    return wire::CookieFor(CookieOf(*key, from, now));
  }
  wire::Nope why{};
  const auto entry = wire::ReadEntry(datagram, why);
  // A datagram whose signature fails may not be the named host's at all:
  // it is told nothing it could not have made up, and nothing larger.
  if (!entry) return wire::NopeFor({0, why});
  // This span's cookie or the last one's will do: made at 29 s it still passes at 59 s, but not at
  // 60 s, when the span is 2.
  if (entry->cookie != CookieOf(entry->key, from, now) &&
      entry->cookie != CookieOf(entry->key, from, now, 1)) {
    return wire::NopeFor({entry->count, wire::Nope::kStale});
  }
  return TakeEntry(*entry, from, now);
}

// Takes an entry whose signature and cookie Heard has already checked. The count is judged before
// anything else, so a replay can neither refresh, change nor end a match.
wire::Bytes Directory::TakeEntry(const wire::Entry& entry, const Sender& from,
                                 Clock::time_point now) {
  const KeyText key = KeyTextOf(entry.key);
  auto listed = entries_.find(key);
  const auto gone = gone_.find(key);
  const std::uint64_t last =
      listed != entries_.end()
          ? listed->second.count
          : (gone != gone_.end() && gone->second.until > now ? gone->second.count : 0);
  const bool known = listed != entries_.end() || (gone != gone_.end() && gone->second.until > now);
  // Counts must rise: after 7, another 7 is refused and 8 is taken. A key not remembered may start
  // at any count.
  if (known && entry.count <= last) return wire::NopeFor({entry.count, wire::Nope::kReplayed});
  if (entry.gone) {
    if (listed != entries_.end()) {
      // Set before Remove, which copies it into gone_; otherwise an entry signed before the
      // farewell could list the match again.
      listed->second.count = entry.count;
      Remove(listed, now);
    }
    return wire::OkayFor({entry.count, CookieOf(entry.key, from, now), {}});
  }
  auto facts = DecodeFacts(entry.facts);
  if (!facts) return wire::NopeFor({entry.count, wire::Nope::kBadFacts});
  if (listed == entries_.end()) {
    // A newcomer, within the lobby's room and its address's share; the
    // keys remembered as gone count too, as each holds a place until its
    // cookies can no longer be good.
    if (entries_.size() + gone_.size() >= limits_.max_entries ||
        per_address_[from.ip] >= limits_.max_per_address) {
      // Looking with [] made an empty share for this address; it is taken out again so that
      // refused newcomers do not fill the map.
      if (per_address_[from.ip] == 0) per_address_.erase(from.ip);
      return wire::NopeFor({entry.count, wire::Nope::kFull});
    }
    if (gone != gone_.end()) gone_.erase(gone);
    Listed fresh;
    fresh.ip = from.ip;
    fresh.order = next_order_++;
    fresh.facts.name = FreeName(facts->name, key);
    if (fresh.facts.name.empty()) return wire::NopeFor({entry.count, wire::Nope::kFull});
    names_[fresh.facts.name] = key;
    listed = entries_.emplace(key, std::move(fresh)).first;
    ++per_address_[from.ip];
  } else if (listed->second.ip != from.ip) {
    // The host moved (its router gave it another address): its share moves
    // with it.
    if (per_address_[from.ip] >= limits_.max_per_address) {
      return wire::NopeFor({entry.count, wire::Nope::kFull});
    }
    if (--per_address_[listed->second.ip] == 0) per_address_.erase(listed->second.ip);
    ++per_address_[from.ip];
    listed->second.ip = from.ip;
  }
  Listed& it = listed->second;
  // The name is sought again at each refresh. A host that asks for "ann" but is listed as "ann-3"
  // moves to "ann" or "ann-2" once free, and otherwise keeps "ann-3", as its own name does not
  // count as taken.
  const std::string name = facts->name == it.facts.name || facts->name.empty()
                               ? it.facts.name
                               : FreeName(facts->name, key);
  facts->name = name.empty() ? it.facts.name : name;
  if (facts->name != it.facts.name) {
    names_.erase(it.facts.name);
    names_[facts->name] = key;
  }
  // The address shown is where the datagram came from, whatever the host's facts say.
  facts->address = IpText(from.ip);
  // A refresh that changes no fact leaves the version alone, so the made texts stay good.
  if (!(it.facts == *facts)) ++version_;
  it.facts = *facts;
  it.count = entry.count;
  it.at = from;
  it.fresh = now;
  return wire::OkayFor({entry.count, CookieOf(entry.key, from, now), it.facts.name});
}

// `wanted`, or with "-2" .. "-9" when another host has it; empty when
// every one is taken.
std::string Directory::FreeName(const std::string& wanted, const KeyText& key) const {
  auto taken = [&](const std::string& name) {
    const auto owner = names_.find(name);
    return owner != names_.end() && owner->second != key;
  };
  if (!taken(wanted)) return wanted;
  for (int n = 2; n <= kNameSuffixes; ++n) {
    const std::string suffix = "-" + std::to_string(n);
    // The name is cut to leave room for the suffix, so the whole stays within kMaxHostName.
    std::string name = wanted.substr(0, kMaxHostName - suffix.size()) + suffix;
    if (!taken(name)) return name;
  }
  return {};
}

void Directory::Remove(std::unordered_map<KeyText, Listed>::iterator entry, Clock::time_point now) {
  // A cookie lives for less than two spans, 60 s by default, so after that no old entry can pass
  // with one and the count may be forgotten.
  gone_[entry->first] = {entry->second.count, now + 2 * limits_.cookie_span};
  names_.erase(entry->second.facts.name);
  if (--per_address_[entry->second.ip] == 0) per_address_.erase(entry->second.ip);
  entries_.erase(entry);
  ++version_;
}

void Directory::Sweep(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.fresh > limits_.lifetime) {
      // Taken first, since Remove erases `it`; erasing leaves the map's other iterators good.
      auto next = std::next(it);
      Remove(it, now);
      it = next;
    } else {
      ++it;
    }
  }
  // Also gives back the places these keys held against max_entries.
  std::erase_if(gone_, [&](const auto& entry) { return entry.second.until <= now; });
}

std::optional<Sender> Directory::HostAt(const std::string& name) const {
  const auto owner = names_.find(name);
  if (owner == names_.end()) return std::nullopt;
  const auto entry = entries_.find(owner->second);
  if (entry == entries_.end()) return std::nullopt;
  return entry->second.at;
}

std::vector<MatchFacts> Directory::Matches() const {
  std::vector<const Listed*> sorted;
  sorted.reserve(entries_.size());
  for (const auto& [key, listed] : entries_) sorted.push_back(&listed);
  // The map has no order of its own. `order` is set once, so a refresh does not move a match in
  // the list.
  std::sort(sorted.begin(), sorted.end(),
            [](const Listed* a, const Listed* b) { return a->order < b->order; });
  std::vector<MatchFacts> matches;
  matches.reserve(sorted.size());
  for (const Listed* listed : sorted) matches.push_back(listed->facts);
  return matches;
}

std::shared_ptr<const std::string> Directory::Json(Clock::time_point now) {
  // An unchanged list is served however old its text is; a changed one may be served up to a
  // second late.
  if (json_.text && (json_.version == version_ || now - json_.when < std::chrono::seconds(1))) {
    return json_.text;
  }
  std::string text = "[";
  for (const MatchFacts& facts : Matches()) {
    if (text.size() > 1) text += ",\n";
    text += FactsJson(facts);
  }
  text += "]\n";
  // Readers still holding the former text keep it alive until they let go.
  json_ = {std::make_shared<const std::string>(std::move(text)), now, version_};
  return json_.text;
}

// Kept apart from the JSON, with its own second. An empty list gives an empty text, which is kept
// like any other.
std::shared_ptr<const std::string> Directory::Lines(Clock::time_point now) {
  if (lines_.text && (lines_.version == version_ || now - lines_.when < std::chrono::seconds(1))) {
    return lines_.text;
  }
  std::string text;
  for (const MatchFacts& facts : Matches()) text += FactsLine(facts) + "\n";
  lines_ = {std::make_shared<const std::string>(std::move(text)), now, version_};
  return lines_.text;
}

}  // namespace platform::net
