// SPDX-License-Identifier: GPL-2.0-or-later
//
// The benches' percentile: the value at fraction `p` of the sorted values.
#pragma once

#include <algorithm>
#include <vector>

namespace platform {

inline double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(values.size() * p))];
}

}  // namespace platform
