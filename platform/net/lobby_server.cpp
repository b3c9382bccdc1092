// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/lobby_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/backends/stop_signals.h"
#include "platform/net/relay.h"
#include "platform/net/relay_bridge.h"
#include "platform/net/web_server.h"
#include "platform/net/web_side.h"
#include "platform/text/say.h"

namespace platform::net {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long one wait for a host's datagram lasts before the page's
// connections are looked at again.
constexpr int kLookMs = 10;
// Datagrams read in one look, so that a flood of them leaves the page its
// turn.
constexpr int kDatagramsPerLook = 256;

// Both kinds of quotes are replaced as well, so the result can stand in element text and in a
// quoted attribute. Each character is looked at once, so the ampersands written here are not
// escaped again: A&B becomes A&amp;B. Text that has been through here must not go through a second
// time.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Where(const MatchFacts& match) {
  return match.address + ":" + std::to_string(match.port);
}

// The page's link that joins or watches `match` straight: the host's own
// page, as a host takes WebSocket guests only from a page of its own site.
std::string JoinLink(const MatchFacts& match, bool /*own_page*/, bool watch) {
  // The ampersand before watch is already written as an href needs it, so a watching link is fit
  // for HTML only. Quick play puts its link into a redirect, outside HTML, and so asks for it with
  // watch false.
  return "http://" + Where(match) + "/?join=" + Where(match) + (watch ? "&amp;watch" : "");
}

// The front page and quick play's choice, made again when the list has
// changed but at most once a second, however often they are asked for: a
// list of thousands is not written out for every request of a flood.
struct Pages {
  explicit Pages(bool own) : own_page(own) {}

  // With no front page yet, the first call makes one whatever the version says. After that both
  // conditions must hold: if a page was made at 0 s and the list changes at 0.3 s, a request at
  // 0.4 s still gets the old page, and the first one at 1 s or later gets a new one.
  void MakeFor(const Directory& directory, Clock::time_point now) {
    if (front && (directory.version() == version || now - made < 1s)) return;
    const std::vector<MatchFacts> matches = directory.Matches();
    // A new string each time, not an edit of the old one: whoever still holds the earlier pointer
    // keeps a whole, unchanged page.
    front = std::make_shared<const std::string>(FrontPage(matches, own_page));
    std::vector<MatchFacts> web_matches;
    for (const MatchFacts& m : matches) {
      if (m.web) web_matches.push_back(m);
    }
    // The pick is an index into web_matches, not into matches. Hosts without a page are left out
    // beforehand, since the browser is sent to the host's own page.
    const auto pick = QuickPick(web_matches);
    quick = pick ? JoinLink(web_matches[*pick], own_page, false) : std::string();
    version = directory.version();
    made = now;
  }

  bool own_page;
  std::shared_ptr<const std::string> front;
  std::string quick;  // where quick play sends a browser; empty: nowhere
  std::uint64_t version = 0;
  Clock::time_point made;
  const std::shared_ptr<const std::string> joining =
      std::make_shared<const std::string>("joining\n");
  const std::shared_ptr<const std::string> no_quick = std::make_shared<const std::string>(
      "<!doctype html><title>worm: quick play</title><p id=\"none\">No match is waiting for "
      "players right now. <a href=\"/\">The list</a></p>\n");
};

// Owns one descriptor and closes it at the end; a negative one, from a failed socket call, is held
// but not closed. It cannot be copied, as two owners would close the same number twice.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int fd() const { return fd_; }
  // Whoever took the old number from fd() is left with a closed one, so this is called only before
  // the relay is given the descriptor.
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace

// Builds the page as one string, a table row for each match. Names and versions come from the
// hosts, so they go through Escaped before they enter the HTML.
std::string FrontPage(const std::vector<MatchFacts>& matches, bool own_page) {
  std::string html =
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>worm: matches</title>"
      "<style>body{background:#000;color:#aaa;font:16px monospace;margin:2em}"
      "a{color:#5f5}td,th{padding:.2em .8em;text-align:left}</style></head>\n"
      "<body><h1>worm: matches</h1>\n"
      "<p><a id=\"quick\" href=\"/quick\">Quick play</a>: the open match with the most "
      "players.</p>\n";
  // With no rows there are no relay links either, so this short page goes without the script.
  if (matches.empty())
    return html + "<p id=\"none\">No match is listed right now.</p></body></html>\n";
  html +=
      "<table id=\"matches\"><tr><th>host</th><th>players</th><th>mode</th><th>score</th>"
      "<th>password</th><th>watchers</th><th>version</th><th></th></tr>\n";
  for (const MatchFacts& m : matches) {
    html += "<tr><td>" + Escaped(m.name) + "</td><td>" + std::to_string(m.players) + "/" +
            std::to_string(m.seats) + (m.in_play ? " playing" : "") + "</td><td>" +
            std::string(ModeName(m.mode)) + "</td><td>" +
            (m.winning_score > 0 ? std::to_string(m.winning_score) : "?") + "</td><td>" +
            (m.password ? "yes" : "no") + "</td><td>" + std::to_string(m.watchers) + "</td><td>" +
            Escaped(m.version) + "</td><td>";
    if (m.web) {
      html += "<a class=\"join\" href=\"" + JoinLink(m, own_page, false) + "\">Join</a> <a " +
              "class=\"watch\" href=\"" + JoinLink(m, own_page, true) + "\">Watch</a>";
    } else {
      html += "<code>worm --join " + Where(m) + "</code>";
    }
    // Any match, page or none, through the lobby's relay: for the host
    // nobody can reach straight. The lobby's own address is the one the
    // browser came by (the script below).
    if (own_page) {
      // Escaped here for the attribute only. The browser undoes that when the script reads
      // dataset.name, and the script then encodes the name for a link: A&B is written as A&amp;B,
      // read back as A&B and linked as A%26B.
      const std::string name = Escaped(m.name);
      html += " <a class=\"relay\" data-name=\"" + name +
              "\" href=\"/\">Join through the lobby</a> <a class=\"relay watch\" data-name=\"" +
              name + "\" href=\"/\">Watch through the lobby</a>";
    }
    html += "</td></tr>\n";
  }
  html += "</table>\n";
  if (own_page) {
    // Comes after the table, because it runs as soon as it is parsed and finds only the links that
    // stand before it. The browser leaves location.port empty on the default port, so 80 is put in
    // by hand.
    html +=
        "<script>\n"
        "for (const a of document.querySelectorAll('a.relay')) {\n"
        "  const lobby = location.hostname + ':' + (location.port || '80');\n"
        "  a.href = '/index.html?join=' + encodeURIComponent(a.dataset.name) + '@' + lobby +\n"
        "      (a.classList.contains('watch') ? '&watch' : '');\n"
        "}\n"
        "</script>\n";
  }
  return html + "</body></html>\n";
}

// Sets up both sockets on one port number, then serves everything from a single loop until a stop
// signal. Returns 2 when either port cannot be had, 0 after a stop.
int RunLobby(const LobbySettings& settings) {
  CatchStopSignals();
  Directory directory(settings.limits);
  Socket udp(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(settings.port);
  std::unique_ptr<WebServer> web;
  std::string error;
  Pages pages(settings.page_dir.has_value());
  // Any free port (0) is one free on TCP too.
  for (int tries = settings.port == 0 ? 16 : 1; tries > 0 && !web; --tries) {
    // A UDP failure ends the lobby at once, even with tries left; only a TCP failure on a port of
    // the system's choosing leads to another try.
    if (udp.fd() < 0 ||
        ::bind(udp.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      text::Say("cannot run a lobby on UDP port ", settings.port,
                " (is another program using it?)");
      return 2;
    }
    // Reads back the number the system chose when port 0 was asked for, so that the web server can
    // be started on the same one.
    socklen_t size = sizeof address;
    ::getsockname(udp.fd(), reinterpret_cast<sockaddr*>(&address), &size);
    WebServerSettings web_settings;
    web_settings.port = ntohs(address.sin_port);
    web_settings.page_dir = settings.page_dir;
    web_settings.websocket_path = kRelayPath;
    web_settings.websocket_below = true;
    // The answers hold references to the directory and the pages, so they show the state at the
    // time of each request. Only the front page and quick play go through MakeFor; the two lists
    // are asked of the directory directly.
    web_settings.answers = [&directory,
                            &pages](std::string_view path) -> std::optional<HttpAnswer> {
      const Clock::time_point at = Clock::now();
      if (path == "/matches") return HttpAnswer{200, "application/json", {}, directory.Json(at)};
      if (path == "/matches.txt") {
        return HttpAnswer{200, "text/plain; charset=utf-8", {}, directory.Lines(at)};
      }
      if (path != "/" && path != "/quick") return std::nullopt;
      pages.MakeFor(directory, at);
      if (path == "/") return HttpAnswer{200, "text/html; charset=utf-8", {}, pages.front};
      if (!pages.quick.empty()) {
        return HttpAnswer{302, "text/plain; charset=utf-8", pages.quick, pages.joining};
      }
      return HttpAnswer{200, "text/html; charset=utf-8", {}, pages.no_quick};
    };
    web = WebServer::Start(web_settings, error);
    if (!web && settings.port == 0) {
      // Another socket for the next try: this one keeps its number.
      udp.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
      // getsockname wrote the number just tried into the address; without this reset the next bind
      // would ask for that same number again.
      address.sin_port = 0;
    }
  }
  if (!web) {
    text::Say(error);
    return 2;
  }
  // The host's link with no match to join: the lobby's front page.
  std::string link = PageLink(web->port());
  // Cuts the link off before its query. This relies on PageLink giving a link with a question
  // mark: without one, find returns npos and resize throws.
  link.resize(link.find('?'));
  text::Say("lobby on UDP and TCP port ", web->port(), "; players go to ", link);
  std::vector<WebEvent> events;
  // One byte longer than the largest datagram. A longer one is cut to 513 bytes, a size that
  // KindOf turns away; in a buffer of 512 it would look like a whole one.
  std::array<std::uint8_t, wire::kMaxDatagram + 1> buffer{};
  Clock::time_point swept = Clock::now();
  // Made after the loop above, when the UDP socket can no longer be replaced.
  Relay relay(udp.fd(), settings.relay);
  directory.Pipes([&relay](const Sender& guest, const Sender& host) {
    return relay.OpenPipe(guest, host, Clock::now());
  });
  Bridges bridges(relay, directory, *web);
  std::vector<pollfd> fds;
  while (!StopSignal()) {
    // The list is built afresh on each pass: the lobby's own socket first, then whatever the relay
    // and the bridges add.
    fds.assign(1, pollfd{udp.fd(), POLLIN, 0});
    relay.Watch(fds);
    bridges.Watch(fds);
    ::poll(fds.data(), fds.size(), kLookMs);
    const Clock::time_point now = Clock::now();
    relay.Service(now);
    for (int i = 0; i < kDatagramsPerLook; ++i) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t got = ::recvfrom(udp.fd(), buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &size);
      // The socket does not block, so an empty queue ends the look here, as any other error does.
      // A datagram of no bytes gives 0 and is passed on like the rest.
      if (got < 0) break;
      const auto answer = directory.Heard({buffer.data(), static_cast<std::size_t>(got)},
                                          {from.sin_addr.s_addr, ntohs(from.sin_port)}, now);
      // The reply goes to the address the datagram came from. MSG_DONTWAIT and the ignored result
      // mean that a reply which cannot go out now is dropped, and the loop is not held up.
      if (answer) {
        ::sendto(udp.fd(), answer->data(), answer->size(), MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&from), size);
      }
    }
    if (now - swept >= 1s) {
      directory.Sweep(now);
      swept = now;
    }
    events.clear();
    web->Service(2ms, 64, events);
    for (const WebEvent& event : events) bridges.Heard(event, now);
    bridges.Service(now);
  }
  return 0;
}

}  // namespace platform::net
