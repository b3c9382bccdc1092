// SPDX-License-Identifier: GPL-2.0-or-later
//
// The web build has no PNG library: screenshots are refused, as a file that
// cannot be written is.
#include "platform/screen/png.h"

namespace platform {
namespace {
constexpr const char* kNoPng = "PNG screenshots are not part of this build";
}  // namespace

bool WritePng(std::FILE* /*file*/, const Framebuffer& /*screen*/, std::string& error) {
  error = kNoPng;
  return false;
}

bool WritePng(const std::string& /*path*/, const Framebuffer& /*screen*/, std::string& error) {
  error = kNoPng;
  return false;
}

}  // namespace platform
