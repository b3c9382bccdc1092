// SPDX-License-Identifier: GPL-2.0-or-later
//
// The program hosts: on UDP, and on TCP for the page and its guests.
#include <filesystem>

#include "platform/backends/stop_signals.h"
#include "platform/net/host.h"
#include "platform/net/start.h"
#include "platform/net/web_server.h"

namespace platform::net {
namespace {

bool HasPage(const std::filesystem::path& dir) {
  std::error_code error;
  return std::filesystem::is_regular_file(dir / "index.html", error);
}

// The page a host serves: the one asked for, or else the installed one if
// the web build was installed; none when neither is there. A page asked
// for that is not there is the caller's mistake.
std::optional<std::string> PageToServe(const NetOptions& options, std::string& error) {
  if (!options.page.empty()) {
    if (HasPage(options.page)) return options.page;
    error = "no page to serve in " + options.page + " (it has no index.html)";
    return std::nullopt;
  }
  if (HasPage(InstalledPageDir())) return std::string(InstalledPageDir());
  return std::nullopt;
}

}  // namespace

GuestStart StartHosting(const NetOptions& options, std::uint32_t seed, const LinkSees& sees) {
  GuestStart start;
  const std::optional<std::string> page = PageToServe(options, start.error);
  if (!start.error.empty()) {
    start.status = kStatusBadStart;
    return start;
  }
  if (options.dedicated) CatchStopSignals();
  start.link = StartHost(
      {options.port, options.password, seed, sees.headless, sees.asking, options.dedicated, page,
       sees.setup, options.host_name, options.findable, options.lobby},
      start.error);
  // The port is taken, or the machine has no network at all: as with a bad
  // command line, nothing has run.
  if (!start.link) start.status = kStatusBadStart;
  return start;
}

}  // namespace platform::net
