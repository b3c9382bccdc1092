// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/refusal_log.h"

#include "platform/text/say.h"

namespace platform::net {
namespace {

// Prints refusals to a stream at a limited rate. A map keyed by address and reason holds when each
// window began and how many refusals in it were counted but not printed. Refused prints the first
// of a key and counts the rest; Tell has to be called regularly, as it alone ends windows while
// the host runs. TellAll prints what is left and empties the map.
const std::string kOthers = "other addresses";

}  // namespace

void RefusalLog::Refused(const std::string& address, const std::string& why,
                         Clock::time_point now) {
  std::pair<std::string, std::string> key{address, why};
  auto it = counts_.find(key);
  if (it == counts_.end()) {
    if (counts_.size() >= kMaxAddresses) {
      // The shared entry still keeps its reason, so the map can grow past the limit by one entry
      // for each distinct reason.
      key.first = kOthers;
      it = counts_.find(key);
    }
    if (it == counts_.end()) {
      text::SayTo(out_, "refused ", key.first, ": ", why);
      counts_.emplace(key, Count{now, 0});
      return;
    }
  }
  ++it->second.untold;
}

void RefusalLog::Summarise(const std::pair<std::string, std::string>& key, const Count& count) {
  text::SayTo(out_, "refused ", key.first, " ", count.untold,
              count.untold == 1 ? " time" : " times", " more in a minute: ", key.second);
}

void RefusalLog::Tell(Clock::time_point now) {
  for (auto it = counts_.begin(); it != counts_.end();) {
    if (now - it->second.since < kWindow) {
      ++it;
      continue;
    }
    if (it->second.untold == 0) {
      // A window with nothing counted is forgotten, which frees its place and lets the key's next
      // refusal print at once.
      it = counts_.erase(it);
      continue;
    }
    Summarise(it->first, it->second);
    it->second = {now, 0};
    ++it;
  }
}

void RefusalLog::TellAll() {
  for (const auto& [key, count] : counts_) {
    if (count.untold > 0) Summarise(key, count);
  }
  counts_.clear();
}

}  // namespace platform::net
