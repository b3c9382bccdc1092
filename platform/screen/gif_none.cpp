// SPDX-License-Identifier: GPL-2.0-or-later
//
// The web build has no GIF library: a movie is refused, as a file that
// cannot be written is.
#include "platform/screen/gif.h"

namespace platform {

class GifWriter {};

std::unique_ptr<GifMovie> GifMovie::Start(std::FILE* /*file*/, std::string& error) {
  error = "GIF movies are not part of this build";
  return nullptr;
}

GifMovie::~GifMovie() = default;
bool GifMovie::Show(const Framebuffer& /*screen*/, std::int64_t /*ms*/, bool /*last*/) {
  return false;
}
bool GifMovie::End(std::int64_t /*ms*/) { return false; }

}  // namespace platform
