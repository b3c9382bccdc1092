// SPDX-License-Identifier: GPL-2.0-or-later
//
// The screen a headless replay shows at a time of its game clock, as a PNG,
// for the browser tests to hold the page's timeline against:
//
//   worm_screen_at RECORDING MS OUT.png
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/screen/png.h"
#include "tests/screen_at.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: worm_screen_at RECORDING MS OUT.png\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::ostringstream text;
  text << in.rdbuf();
  const platform::Framebuffer screen =
      platform::testing_screen::ScreenAt(text.str(), std::stoll(argv[2]));
  std::string error;
  if (!platform::WritePng(argv[3], screen, error)) {
    std::cerr << argv[3] << ": " << error << '\n';
    return 1;
  }
  return 0;
}
