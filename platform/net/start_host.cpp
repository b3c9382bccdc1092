// SPDX-License-Identifier: GPL-2.0-or-later
//
// The program hosts: on UDP, and on TCP for the page and its guests.
#include <filesystem>

#include "platform/backends/stop_signals.h"
#include "platform/net/admission.h"
#include "platform/net/announce.h"
#include "platform/net/door.h"
#include "platform/net/enet_wire.h"
#include "platform/net/host.h"
#include "platform/net/start.h"
#include "platform/net/web_server.h"
#include "platform/net/web_side.h"
#include "platform/net/wires.h"
#include "platform/text/say.h"

namespace platform::net {
namespace {

// ENet peers: the guests, the connections still proving themselves at the
// door, and room besides for a crowd's, as each stranger holds one from its
// first datagram and ENet answers nobody when they are all taken.
constexpr std::size_t kPeers = 1024;
static_assert(kPeers >= kMaxGuests + kMaxWatchers + 2 * Admission::kPendingInAll);
// ENet's connections from one address: its places, its connections at the
// door and some on their way in or out.
constexpr std::size_t kPeersPerAddress = kPlacesPerAddress + Admission::kPendingPerAddress + 16;
// How many ports the system's choice of a free one is tried on, when the
// page is served on the same number.
constexpr int kAnyPortTries = 16;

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

std::unique_ptr<Link> StartHost(const HostSettings& settings, std::string& error) {
  // Any free port (0) is one where the page's TCP is free too: the number
  // the system gives the game's UDP may be another program's on TCP.
  std::unique_ptr<EnetHostWire> enet;
  std::unique_ptr<WebSide> page;
  const int tries = settings.port == 0 && settings.page_dir ? kAnyPortTries : 1;
  for (int i = 0; i < tries && !enet; ++i) {
    enet = EnetHostWire::Open(settings.port, kPeers, Admission::kStepPatience, error,
                              kPeersPerAddress);
    if (!enet) return nullptr;
    if (settings.page_dir) {
      error.clear();
      page = WebSide::Open(enet->port(), *settings.page_dir, error, settings.page_origins);
      if (!page) enet.reset();
    }
  }
  if (!enet) return nullptr;
  const std::uint16_t port = enet->port();
  const std::string page_said = page ? page->Said() : std::string();
  // Probes and the lobby come to the game's own UDP socket.
  HostSettings announced = settings;
  announced.announcer = std::make_shared<Announcer>(
      enet->enet(), AnnounceSettings{settings.findable, settings.lobby, {}}, error);
  if (!error.empty()) return nullptr;
  // The page's wire is looked at without waiting; ENet's waits for news.
  auto wires = std::make_unique<Wires>();
  if (page) wires->Add(std::move(page));
  wires->Add(std::move(enet));
  std::unique_ptr<Link> host = HostOver(std::move(wires), announced, error);
  if (host) text::Say("hosting on UDP port ", port, page_said);
  return host;
}

GuestStart StartHosting(const NetOptions& options, std::uint32_t seed, const LinkSees& sees) {
  GuestStart start;
  const std::optional<std::string> page = PageToServe(options, start.error);
  if (!start.error.empty()) {
    start.status = kStatusBadStart;
    return start;
  }
  if (options.dedicated) CatchStopSignals();
  HostSettings settings{options.port,      options.password, seed,     sees.headless,
                        sees.asking,       options.dedicated, page,    sees.setup,
                        options.host_name, options.findable,  options.lobby};
  settings.page_origins = options.page_origins;
  // A host listed in a lobby is joined from the lobby's page too.
  if (!options.lobby.empty()) {
    const std::string lobby =
        options.lobby.find(':') == std::string::npos ? options.lobby + ":7743" : options.lobby;
    settings.page_origins.push_back("http://" + lobby);
    settings.page_origins.push_back("https://" + lobby);
  }
  start.link = StartHost(settings, start.error);
  // The port is taken, or the machine has no network at all: as with a bad
  // command line, nothing has run.
  if (!start.link) {
    start.status = kStatusBadStart;
    return start;
  }
  // A friend sent the host's address would find nothing there: the host
  // says so at once, with how to have a page to serve.
  if (!page) {
    text::Say("no web page to serve: browsers cannot join (", InstalledPageDir(),
              " has none; scripts/build-web.sh builds it, then --page build-web/site serves it, "
              "and the package made by scripts/package.sh carries it)");
  }
  return start;
}

}  // namespace platform::net
