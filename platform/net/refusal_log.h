// SPDX-License-Identifier: GPL-2.0-or-later
//
// The host's lines about the connections it turns away, summarised so that
// a flood costs a few lines a minute, not one a packet: the first refusal of
// an address for a reason is told at once, the ones after it within the
// minute are counted and told in one line when the minute is over.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <utility>

namespace platform::net {

class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kWindow = std::chrono::minutes(1);
  // Addresses told apart; past this many, the rest share one line.
  static constexpr std::size_t kMaxAddresses = 256;

  explicit RefusalLog(std::ostream& out) : out_(out) {}

  // `address` was turned away at `now` because `why` ("wrong password").
  void Refused(const std::string& address, const std::string& why, Clock::time_point now);
  // Tells the counts of the minutes that are over.
  void Tell(Clock::time_point now);
  // Tells every count still untold: the host is closing.
  void TellAll();

 private:
  struct Count {
    Clock::time_point since;  // when this address's minute began
    std::size_t untold = 0;
  };
  void Summarise(const std::pair<std::string, std::string>& key, const Count& count);

  std::ostream& out_;
  std::map<std::pair<std::string, std::string>, Count> counts_;  // by address and reason
};

}  // namespace platform::net
