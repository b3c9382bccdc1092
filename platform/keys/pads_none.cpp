// SPDX-License-Identifier: GPL-2.0-or-later
//
// The web build reads no gamepads: `--list-pads` says so.
#include <ostream>

#include "platform/keys/pad_list.h"

namespace platform {

int ListPads(std::ostream& out, const std::string& /*mapping_file*/) {
  out << "No gamepads are read in this build.\n";
  return 0;
}

}  // namespace platform
