// Ending the program from deep inside a wait: the window was closed, or a
// headless replay ran out at a key read. The session catches it, writes the
// screenshot and leaves with `status`.
#pragma once

namespace platform {

struct Halt {
  int status = 0;
};

}  // namespace platform
