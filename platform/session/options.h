// The command line:
//   worm [--scale N] [--fullscreen] [--record FILE] [--replay FILE]
//        [--headless] [--screenshot FILE] [--help] [--version]
//        [--host [--port N] | --join ADDRESS[:PORT] | --watch ADDRESS[:PORT]]
//        [--password WORD]
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// Playing across machines: hosting a match, or following one.
enum class NetRole { kNone, kHost, kJoin, kWatch };

// The port a host listens on, and a guest connects to, unless told.
inline constexpr std::uint16_t kDefaultPort = 7744;

struct NetOptions {
  NetRole role = NetRole::kNone;
  std::string address;  // the host's, for --join and --watch
  std::uint16_t port = kDefaultPort;
  std::string password;
};

struct Options {
  int scale = 0;  // 0: the largest whole scale that fits the display
  bool fullscreen = false;
  bool headless = false;
  bool help = false;
  bool version = false;
  std::string record;
  std::string replay;
  std::string screenshot;
  NetOptions net;
};

inline constexpr int kMaxScale = 16;

// The options, or a one-line message saying what is wrong.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace platform
