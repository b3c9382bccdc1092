// SPDX-License-Identifier: GPL-2.0-or-later
//
// The page makes its links itself (web/share.js); the program there prints
// none.
#include "platform/session/share.h"
#include "platform/text/halt.h"
#include "platform/text/say.h"

namespace platform {

int PrintShareLink(const std::string& /*file*/, const std::string& /*page_url*/) {
  text::Say("--share is not part of this build: the page's Share gives the link");
  return kStatusBadStart;
}

}  // namespace platform
