// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/backend.h"
#include "platform/backends/stop_signals.h"
#include "platform/text/halt.h"

namespace platform {
namespace {

class HeadlessBackend final : public Backend {
 public:
  // A stop asked of a dedicated host (which waits in real time around
  // these) ends the match at the next look.
  void Wait(int, Framebuffer&, KeyQueue&) override { HaltIfStopped(); }
  void Poll(Framebuffer&, KeyQueue&) override { HaltIfStopped(); }
  // There is no keyboard: a key read that finds nothing waiting ends the run.
  void WaitForKey(Framebuffer&, KeyQueue&) override { throw Halt{}; }
  void Flush(Framebuffer&) override {}
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace platform
