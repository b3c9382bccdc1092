// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/backend.h"
#include "platform/session/halt.h"

namespace platform {
namespace {

class HeadlessBackend final : public Backend {
 public:
  void Wait(int, Framebuffer&, KeyQueue&) override {}
  void Poll(Framebuffer&, KeyQueue&) override {}
  // There is no keyboard: a key read that finds nothing waiting ends the run.
  void WaitForKey(Framebuffer&, KeyQueue&) override { throw Halt{}; }
  void Flush(Framebuffer&) override {}
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace platform
