// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/session/totals.h"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

// Where the game draws them: the status row under the arena, each worm's
// name in a slot 100 pixels wide, its award 70 pixels into the slot.
constexpr int kStatusRow = 470;
constexpr int kSlot = 100;
constexpr int kAwardInSlot = 70;
// Names are up to 8 characters; a longer text is nobody's name.
constexpr std::size_t kMaxName = 8;

bool IsBanner(std::string_view text) { return text.starts_with("GET READY"); }

// The award of "+N", or nothing.
std::optional<long> Award(std::string_view text) {
  if (text.size() < 2 || text.size() > 6 || text[0] != '+') return std::nullopt;
  long award = 0;
  for (const char c : text.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    award = award * 10 + (c - '0');
  }
  return award;
}

// A name as a terminal may show it: a name typed at the keyboard, or a
// guest's from across the network, may hold any byte, and a control byte
// would be a command to the terminal.
std::string Printable(std::string_view name) {
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte >= 0x20 && byte < 0x7f ? c : '?';
  }
  return shown;
}

}  // namespace

void MatchTotals::GraphicsText(int x, int y, std::string_view text) {
  if (IsBanner(text)) {
    ++rounds_;
    awarded_.fill(false);
    return;
  }
  if (rounds_ == 0 || y != kStatusRow || x < 0) return;
  const int slot = x / kSlot;
  if (slot >= kMaxWorms) return;
  const auto at = static_cast<std::size_t>(slot);
  if (x % kSlot == 0 && text.size() <= kMaxName && !Award(text)) {
    names_[at] = std::string(text);
    worms_ = std::max(worms_, slot + 1);
  } else if (x % kSlot == kAwardInSlot) {
    const auto award = Award(text);
    if (award && !awarded_[at]) {
      awarded_[at] = true;
      totals_[at] += *award;
    }
  }
}

std::vector<MatchTotals::Standing> MatchTotals::Standings() const {
  std::vector<Standing> standings;
  for (int a = 0; a < worms_; ++a) {
    const auto at = static_cast<std::size_t>(a);
    std::string name = Printable(names_[at]);
    if (name.empty()) name = "player " + std::to_string(a + 1);
    standings.push_back({std::move(name), totals_[at], a + 1});
  }
  std::stable_sort(standings.begin(), standings.end(),
                   [](const Standing& p, const Standing& q) { return p.total > q.total; });
  return standings;
}

std::optional<std::string> MatchTotals::Line() const {
  if (rounds_ == 0 || worms_ == 0) return std::nullopt;
  std::string line = "Totals:";
  bool first = true;
  for (const Standing& standing : Standings()) {
    line += (first ? " " : ", ") + standing.name + " " + std::to_string(standing.total);
    first = false;
  }
  return line;
}

}  // namespace platform
