// SPDX-License-Identifier: GPL-2.0-or-later
//
// `worm --list-pads`, apart from SDL, so that the session that offers it
// builds where there are no pads (the web page).
#pragma once

#include <iosfwd>
#include <string>

namespace platform {

// `worm --list-pads`: every controller SDL sees, with the number it would
// get, its name, its GUID and whether SDL has a mapping for it. Needs no
// window. The exit status.
int ListPads(std::ostream& out, const std::string& mapping_file);

}  // namespace platform
