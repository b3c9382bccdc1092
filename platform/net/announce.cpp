// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/announce.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <vector>

#include "platform/net/enet.h"
#include "platform/text/say.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;

// How often the lobby hears from a host: well within its entries'
// lifetime, so that a datagram or two lost costs nothing. A change to the
// match goes sooner, though not more than once a second.
constexpr auto kRefresh = 4s;
constexpr auto kSoonest = 1s;
constexpr auto kLookAgain = 250ms;
// A cookie older than this is asked for again rather than sent.
constexpr auto kCookieAge = 25s;
constexpr double kAnswerBurst = 16;
constexpr double kAnswersPerSecond = 8;

// ENet's intercept has no room for our object: each host's announcer is
// found by its ENet host.
std::mutex g_mutex;
// Guarded by g_mutex. The pointers are not owned; an announcer adds itself when constructed and
// removes itself when destroyed.
std::vector<std::pair<ENetHost*, Announcer*>> g_announcers;

// ENet calls this for each datagram it receives, before reading it as its own. Returning 1 tells
// ENet the datagram is dealt with; 0 lets it carry on. The lock covers only the lookup, so Heard
// sends and prints without holding it.
int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent* /*event*/) {
  Announcer* announcer = nullptr;
  {
    const std::lock_guard lock(g_mutex);
    for (const auto& [enet, it] : g_announcers) {
      if (enet == host) announcer = it;
    }
  }
  if (announcer == nullptr) return 0;
  return announcer->Heard(host->receivedAddress, {host->receivedData, host->receivedDataLength})
             ? 1
             : 0;
}

// Writes straight to the host's socket, past ENet's peers and resending. The result is not looked
// at, so a failed send is the same to callers as a lost datagram.
void SendTo(ENetHost* enet, const ENetAddress& to, const wire::Bytes& bytes) {
  ENetBuffer buffer;
  buffer.data = const_cast<std::uint8_t*>(bytes.data());
  buffer.dataLength = bytes.size();
  enet_socket_send(enet->socket, &to, &buffer, 1);
}

}  // namespace

// Splits at the last colon. Without one, substr(0, npos) takes the whole text as the address and
// the default port stands.
std::optional<Endpoint> ReadEndpoint(std::string_view text, std::uint16_t default_port) {
  Endpoint endpoint;
  const std::size_t colon = text.rfind(':');
  endpoint.address = std::string(text.substr(0, colon));
  endpoint.port = default_port;
  if (colon != std::string_view::npos) {
    const std::string_view port = text.substr(colon + 1);
    unsigned value = 0;
    // from_chars stops at the first character that is no digit, so the end must be checked as
    // well: "80x" is refused, as are "0" and "70000".
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value == 0 ||
        value > 65535) {
      return std::nullopt;
    }
    endpoint.port = static_cast<std::uint16_t>(value);
  }
  if (endpoint.address.empty() || endpoint.address.size() > 253) return std::nullopt;
  return endpoint;
}

// An error returns before the announcer is registered, so Intercept never finds it. Without a
// lobby, `lobby_` and `next_` stay empty: Service and End then do nothing, while probes are still
// answered.
Announcer::Announcer(ENetHost* enet, AnnounceSettings settings, std::string& error)
    : enet_(enet), settings_(std::move(settings)) {
  if (sodium_init() < 0) {
    error = "the network could not start (sodium_init failed)";
    return;
  }
  if (!settings_.lobby.empty()) {
    const auto endpoint = ReadEndpoint(settings_.lobby, kDefaultLobbyPort);
    ENetAddress address{};
    if (!endpoint) {
      error = "bad lobby address '" + settings_.lobby + "': give ADDRESS or ADDRESS:PORT";
      return;
    }
    if (enet_address_set_host(&address, endpoint->address.c_str()) != 0) {
      error = "cannot find the lobby " + endpoint->address;
      return;
    }
    address.port = endpoint->port;
    lobby_ = address;
    lobby_name_ = PeerName(address);
    // The key pair is made anew for each announcer and signs its entries.
    crypto_sign_keypair(key_.data(), secret_.data());
    // Due at once, so the first Service call starts the exchange with the lobby.
    next_ = Clock::now();
  }
  answer_tokens_ = kAnswerBurst;
  answers_refilled_ = Clock::now();
  const std::lock_guard lock(g_mutex);
  g_announcers.emplace_back(enet_, this);
  enet_->intercept = Intercept;
}

Announcer::~Announcer() {
  // sodium_memzero is not optimized away, as a plain memset before the end of an object's life may
  // be.
  sodium_memzero(secret_.data(), secret_.size());
  const std::lock_guard lock(g_mutex);
  std::erase_if(g_announcers, [this](const auto& entry) { return entry.second == this; });
  // The hook belongs to the ENet host, so it stays while another announcer still uses that host.
  if (std::none_of(g_announcers.begin(), g_announcers.end(),
                   [this](const auto& entry) { return entry.first == enet_; })) {
    enet_->intercept = nullptr;
  }
}

// How guests reach this host through its lobby: natively, and the page.
std::string Announcer::RelayedLinks() const {
  // Dereferenced without a test because this runs only on an answer from the lobby, and `lobby_`
  // is set only after the constructor has read the same text successfully.
  const auto endpoint = ReadEndpoint(settings_.lobby, kDefaultLobbyPort);
  const std::string lobby = endpoint->address + ":" + std::to_string(endpoint->port);
  std::string quoted = listed_as_ + "@" + lobby;
  if (quoted.find_first_of(" '\"\\$`!&;|<>()*?[]#~") != std::string::npos) {
    std::string inside;
    // Within single quotes a shell takes everything literally except the quote itself, which must
    // close, be escaped and reopen: Ann's becomes 'Ann'\''s'.
    for (const char c : quoted) inside += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted = "'" + inside + "'";
  }
  std::string encoded;
  // The bytes are read as unsigned so that those above 127 give a valid index into kHex. A space,
  // 0x20, becomes %20.
  for (const unsigned char c : listed_as_) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_') {
      encoded += static_cast<char>(c);
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return "; guests join with --join " + quoted + " or the page http://" + lobby +
         "/index.html?join=" + encoded + "@" + lobby;
}

std::string Announcer::Facts() const {
  MatchFacts facts = settings_.facts ? settings_.facts() : MatchFacts{};
  if (facts.name.empty()) facts.name = MachineHostName();
  // Set last, so the socket's real port replaces whatever the callback gave.
  facts.port = enet_->address.port;
  return EncodeFacts(facts);
}

void Announcer::SendToLobby(const wire::Bytes& bytes) {
  if (lobby_) SendTo(enet_, *lobby_, bytes);
}

// Without a recent cookie only a Hello goes out. The lobby's cookie comes back through Heard,
// which calls this again, and then the entry itself is sent. `count_` rises with each entry so
// that answers can be matched to the latest one.
void Announcer::SendEntry(bool gone) {
  const Clock::time_point now = Clock::now();
  if (!cookie_ || now - cookie_when_ > kCookieAge) {
    cookie_.reset();
    SendToLobby(wire::Hello(key_));
    return;
  }
  last_facts_ = Facts();
  last_sent_ = now;
  SendToLobby(wire::SignedEntry({key_, *cookie_, ++count_, gone, last_facts_}, secret_));
}

// An unchanged match is sent every 4 s. A change is noticed within about 250 ms of calls, but
// waits until 1 s has passed since the last entry.
void Announcer::Service(Clock::time_point now) {
  if (!lobby_ || !next_) return;
  const bool due = now >= *next_;
  // The match's facts are looked at again a few times a second at most.
  if (!due && now < next_look_) return;
  next_look_ = now + kLookAgain;
  // Facts() stands last so that the callback runs only when a change could be sent. Without a
  // cookie there is no early refresh.
  const bool changed = now - last_sent_ >= kSoonest && cookie_ && Facts() != last_facts_;
  if (!due && !changed) return;
  // Moved on before sending, so a lost Hello is tried again after kRefresh and not at every call.
  next_ = now + kRefresh;
  SendEntry(false);
}

void Announcer::End() {
  if (!lobby_ || !next_) return;
  // Cleared first: a second End does nothing, and a cookie arriving late cannot list the match
  // again, since Heard checks `next_`.
  next_.reset();
  if (cookie_) {
    SendToLobby(wire::SignedEntry({key_, *cookie_, ++count_, true, Facts()}, secret_));
  }
}

// Returns true for any datagram of a known kind, even one that is malformed or ignored, so ENet
// does not try to read it. Only Intercept's lookup leads here, with the lobby's answers and probes
// on the same socket.
bool Announcer::Heard(const ENetAddress& from, std::span<const std::uint8_t> bytes) {
  const auto kind = wire::KindOf(bytes);
  if (!kind) return false;
  // Both host and port must match; the lobby's kinds of message are ignored from anywhere else.
  const bool from_lobby = lobby_ && from.host == lobby_->host && from.port == lobby_->port;
  switch (*kind) {
    case wire::Kind::kProbe: {
      const auto nonce = wire::ReadProbe(bytes);
      if (!nonce || !settings_.answers_probes) break;
      const Clock::time_point now = Clock::now();
      const double seconds = std::chrono::duration<double>(now - answers_refilled_).count();
      // Half a second brings back 4 tokens, never beyond 16 in all. Fractions are kept, so
      // frequent probes do not lose the time between them.
      answer_tokens_ = std::min(kAnswerBurst, answer_tokens_ + seconds * kAnswersPerSecond);
      answers_refilled_ = now;
      if (answer_tokens_ < 1) break;
      answer_tokens_ -= 1;
      SendTo(enet_, from, wire::Here(*nonce, Facts()));
      break;
    }
    case wire::Kind::kCookie:
      if (!from_lobby || !next_) break;
      if (const auto cookie = wire::ReadCookie(bytes)) {
        cookie_ = *cookie;
        cookie_when_ = Clock::now();
        // Completes what a Hello began, without waiting for the next refresh.
        SendEntry(false);
      }
      break;
    case wire::Kind::kOkay:
      if (!from_lobby) break;
      // Only the answer to the latest entry counts; one to an earlier entry is ignored. It brings
      // the next cookie, so while answers keep coming the cookie is renewed with each refresh and
      // no new Hello is needed.
      if (const auto okay = wire::ReadOkay(bytes); okay && okay->count == count_) {
        cookie_ = okay->next;
        cookie_when_ = Clock::now();
        said_refused_ = false;
        // Said only when the name is new, as an answer comes with every refresh. The name comes
        // from the network, so it must pass GoodHostName before it is kept and printed.
        if (listed_as_ != okay->name && !okay->name.empty() && GoodHostName(okay->name)) {
          listed_as_ = okay->name;
          text::Say("listed in the lobby at ", lobby_name_, " as ", listed_as_, RelayedLinks());
        }
      }
      break;
    case wire::Kind::kOpen:
      // A guest comes through the lobby: our datagram to its pipe opens the
      // way back through whatever stands before this host.
      if (!from_lobby || !next_) break;
      if (const auto open = wire::ReadOpen(bytes); open && open->port != 0) {
        // The pipe is on the lobby's host at another port, so only the port is replaced.
        ENetAddress pipe = *lobby_;
        pipe.port = open->port;
        SendTo(enet_, pipe, wire::Punch(open->token));
      }
      break;
    case wire::Kind::kNope:
      if (!from_lobby) break;
      if (const auto nope = wire::ReadNope(bytes); nope && nope->count == count_) {
        if (nope->why == wire::Nope::kStale) {
          // Our address or the lobby changed: a fresh cookie, and again.
          cookie_.reset();
          // Asked for at once; the cookie that answers makes Heard send the entry again. After End
          // `next_` is empty and nothing is asked.
          if (next_) SendToLobby(wire::Hello(key_));
        } else if (!said_refused_) {
          // Each refresh may be refused again, so this is said once, until an accepted entry
          // resets the flag.
          said_refused_ = true;
          text::Say("the lobby at ", lobby_name_, " refuses to list this match (",
                    nope->why == wire::Nope::kFull ? "it is full" : "it cannot read it", ")");
        }
      }
      break;
    default:
      break;
  }
  return true;
}

}  // namespace platform::net
