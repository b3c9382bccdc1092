// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/host.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "platform/backends/pacing.h"
#include "platform/net/enet.h"
#include "platform/net/host_guard.h"
#include "platform/net/message.h"
#include "platform/text/say.h"

namespace platform::net {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A peer that has said nothing this long after connecting is no guest.
constexpr Clock::duration kHelloPatience = 3s;
// ENet peers: the guests, and room to answer a few more with "full".
constexpr std::size_t kPeers = kMaxGuests + 4;
// How often a host waiting for a key looks at its window.
constexpr int kKeyWaitLookMs = 25;
// The longest the host waits, at the end, for its goodbyes to be heard.
constexpr Clock::duration kByePatience = 500ms;

const char* RoleName(Role role) { return role == Role::kPlays ? "plays" : "watches"; }

struct Guest {
  ENetPeer* peer = nullptr;
  std::uint32_t id = 0;  // never 0: 0 marks the keys typed here
  std::string name;
  enum class State { kGreeting, kIn, kRefused } state = State::kGreeting;
  Role role = Role::kPlays;
  Clock::time_point since;
  std::size_t sent = 0;            // how many keys of the stream it has
  std::int64_t covered_sent = -1;  // the last "covered" it was told
  TypingGuard guard{Clock::time_point{}};
};

class Host final : public Link {
 public:
  Host(const HostSettings& settings, std::string& error)
      : password_(settings.password), seed_(settings.seed), paced_(settings.paced) {
    if (!library_.ok()) {
      error = "the network could not start (enet_initialize failed)";
      return;
    }
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = settings.port;
    enet_ = MakeHost(&address, kPeers);
    if (!enet_) {
      error = "cannot host on port " + std::to_string(settings.port) +
              " (is another program using it?)";
      return;
    }
    // Whoever connects from one address, at most the peers there are.
    enet_->duplicatePeers = kPeers;
    text::Say("hosting on UDP port ", enet_->address.port);
  }

  [[nodiscard]] bool ok() const { return enet_ != nullptr; }

  std::unique_ptr<Backend> Wrap(std::unique_ptr<Backend> backend) override;

  void Taken(const RecordedKey& key) override { stream_.push_back(key); }

  void Covered(std::int64_t clock) override { covered_ = std::max(covered_, clock); }

  void End(int) override {
    if (!enet_) return;
    SendUpdates(true);
    for (Guest& guest : guests_) {
      if (guest.state == Guest::State::kIn) Send(guest.peer, Bye{ByeReason::kMatchOver});
      enet_peer_disconnect_later(guest.peer, 0);
    }
    const Clock::time_point until = Clock::now() + kByePatience;
    ENetEvent event;
    while (!guests_.empty() && Clock::now() < until) {
      if (enet_host_service(enet_.get(), &event, 10) <= 0) continue;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) Forget(event.peer);
    }
    for (Guest& guest : guests_) enet_peer_reset(guest.peer);
    guests_.clear();
    enet_host_flush(enet_.get());
  }

  // Everything a wait does besides waiting: the keys taken since the last
  // time and how far the clock has gone go out to every guest; what the
  // guests sent comes in, their typed keys into `keys`. Waits up to
  // `timeout_ms` for the first news.
  void Service(KeyQueue& keys, int timeout_ms) {
    SyncOrigins(keys);
    ENetEvent event;
    for (int waited = 0; enet_host_service(enet_.get(), &event, waited ? 0 : timeout_ms) > 0;
         waited = 1) {
      Handle(event, keys);
    }
    const Clock::time_point now = Clock::now();
    for (std::size_t i = guests_.size(); i-- > 0;) {
      if (guests_[i].state == Guest::State::kGreeting && now - guests_[i].since > kHelloPatience) {
        Drop(guests_[i], "said no hello");
      }
    }
    SendUpdates();
    enet_host_flush(enet_.get());
  }

  // The keys that `keys` lost from its front since the last look were read
  // by the game (or all dropped); the ones it gained since were typed here.
  void SyncOrigins(const KeyQueue& keys) {
    while (origins_.size() > keys.Size()) origins_.pop_front();
    while (origins_.size() < keys.Size()) origins_.push_back(0);
  }

  [[nodiscard]] bool paced() const { return paced_; }

 private:
  Guest* Find(const ENetPeer* peer) {
    for (Guest& guest : guests_) {
      if (guest.peer == peer) return &guest;
    }
    return nullptr;
  }

  void Handle(const ENetEvent& event, KeyQueue& keys) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        SetTimeouts(event.peer);
        Guest guest;
        guest.peer = event.peer;
        guest.id = ++last_id_;
        guest.name = PeerName(event.peer->address);
        guest.since = Clock::now();
        guest.guard = TypingGuard(guest.since);
        guests_.push_back(std::move(guest));
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE: {
        const std::span<const std::uint8_t> bytes(event.packet->data, event.packet->dataLength);
        if (Guest* guest = Find(event.peer)) Receive(*guest, bytes, keys);
        enet_packet_destroy(event.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT:
        if (Guest* guest = Find(event.peer); guest && guest->state == Guest::State::kIn) {
          text::Say(guest->name, " left (", RoleName(guest->role), ")");
        }
        Forget(event.peer);
        break;
      case ENET_EVENT_TYPE_NONE:
        break;
    }
  }

  void Receive(Guest& guest, std::span<const std::uint8_t> bytes, KeyQueue& keys) {
    if (guest.state == Guest::State::kRefused) return;
    const std::optional<Message> message = Decode(bytes);
    if (guest.state == Guest::State::kGreeting) {
      const std::optional<std::uint16_t> version = HelloVersion(bytes);
      if (version && *version != kProtocolVersion) {
        text::Say("refused ", guest.name, ": it speaks protocol version ", *version, ", this host ",
                  kProtocolVersion);
        return Refuse(guest, Refused::kVersion);
      }
      const Hello* hello = message ? std::get_if<Hello>(&*message) : nullptr;
      if (hello == nullptr) return Drop(guest, "sent something other than a hello");
      guest.role = hello->role;
      if (hello->password != password_) {
        text::Say("refused ", guest.name, ": wrong password");
        return Refuse(guest, Refused::kPassword);
      }
      if (Joined() >= kMaxGuests) {
        text::Say("refused ", guest.name, ": the host is full");
        return Refuse(guest, Refused::kFull);
      }
      guest.state = Guest::State::kIn;
      Send(guest.peer, Welcome{kProtocolVersion, seed_});
      text::Say(guest.name, " joined (", RoleName(guest.role), ")");
      return;
    }
    if (!message) return Drop(guest, "sent a malformed message");
    if (const auto* bye = std::get_if<Bye>(&*message); bye) {
      text::Say(guest.name, " left (", RoleName(guest.role), ")");
      enet_peer_disconnect(guest.peer, 0);
      guest.state = Guest::State::kRefused;
      return;
    }
    const auto* typed = std::get_if<Typed>(&*message);
    if (typed == nullptr) return Drop(guest, "sent a message a guest does not send");
    if (guest.role != Role::kPlays) return Drop(guest, "typed keys, but only watches");
    const auto waiting =
        static_cast<std::size_t>(std::count(origins_.begin(), origins_.end(), guest.id));
    if (!guest.guard.Allow(typed->codes.size(), waiting, Clock::now())) {
      return Drop(guest, "sent keys faster than anyone types");
    }
    for (const std::uint8_t code : typed->codes) {
      keys.Push(code);
      origins_.push_back(guest.id);
    }
  }

  [[nodiscard]] std::size_t Joined() const {
    return static_cast<std::size_t>(
        std::count_if(guests_.begin(), guests_.end(),
                      [](const Guest& g) { return g.state == Guest::State::kIn; }));
  }

  void Refuse(Guest& guest, Refused why) {
    Send(guest.peer, Refusal{why, kProtocolVersion});
    enet_peer_disconnect_later(guest.peer, 0);
    guest.state = Guest::State::kRefused;
  }

  // Cuts a guest off at once; the game here goes on as if it had never been.
  void Drop(Guest& guest, const char* why) {
    const std::string role =
        guest.state == Guest::State::kIn ? " (" + std::string(RoleName(guest.role)) + ")" : "";
    text::Say("dropped ", guest.name, role, ": it ", why);
    ENetPeer* peer = guest.peer;
    Forget(peer);
    enet_peer_disconnect_now(peer, 0);
  }

  void Forget(const ENetPeer* peer) {
    guests_.erase(std::remove_if(guests_.begin(), guests_.end(),
                                 [&](const Guest& g) { return g.peer == peer; }),
                  guests_.end());
  }

  // `final`: the last news of the match, sent so that it cannot be lost.
  void SendUpdates(bool final = false) {
    for (Guest& guest : guests_) {
      if (guest.state != Guest::State::kIn) continue;
      while (guest.sent < stream_.size()) {
        const std::size_t count = std::min(kMaxKeysPerMessage, stream_.size() - guest.sent);
        const auto first = stream_.begin() + static_cast<std::ptrdiff_t>(guest.sent);
        Keys keys{std::vector<RecordedKey>(first, first + static_cast<std::ptrdiff_t>(count))};
        if (!Send(guest.peer, keys)) break;
        guest.sent += count;
      }
      if ((final || covered_ > guest.covered_sent) &&
          Send(guest.peer, net::Covered{covered_, static_cast<std::uint32_t>(stream_.size())},
               final ? Delivery::kReliable : Delivery::kLatestOnly)) {
        guest.covered_sent = covered_;
      }
    }
  }

  EnetLibrary library_;
  HostPtr enet_;
  std::string password_;
  std::uint32_t seed_;
  bool paced_;
  std::vector<RecordedKey> stream_;  // every key the game has taken
  std::int64_t covered_ = 0;
  std::vector<Guest> guests_;
  std::uint32_t last_id_ = 0;
  // Whose each key waiting in the game's queue is, oldest first (0: typed
  // here), so that each guest's waiting keys are known.
  std::deque<std::uint32_t> origins_;
};

// The backend's waits with the host's connections kept going inside them;
// without a window, the host itself waits out every delay in real time.
class HostBackend final : public Backend {
 public:
  HostBackend(std::unique_ptr<Backend> inner, Host& host) : inner_(std::move(inner)), host_(host) {}

  void Wait(int ms, Framebuffer& screen, KeyQueue& keys) override {
    if (!host_.paced()) {
      // First, so that the guests hear of the new clock at once.
      host_.Service(keys, 0);
      inner_->Wait(ms, screen, keys);
      host_.SyncOrigins(keys);
      return;
    }
    const Clock::time_point deadline = pacing::NextDeadline(deadline_, Clock::now(), ms);
    deadline_ = deadline;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      host_.Service(keys, static_cast<int>(std::clamp<std::int64_t>(left.count() - 1, 0, 10)));
      if (left <= 1ms) break;
    }
    std::this_thread::sleep_until(deadline);
  }

  void Poll(Framebuffer& screen, KeyQueue& keys) override {
    host_.SyncOrigins(keys);
    inner_->Poll(screen, keys);
    host_.Service(keys, 0);
  }

  void WaitForKey(Framebuffer& screen, KeyQueue& keys) override {
    const std::size_t before = keys.Size();
    host_.SyncOrigins(keys);
    if (host_.paced()) {
      // No keyboard here: what a guest has typed already, or the end.
      host_.Service(keys, 0);
      if (keys.Size() == before) inner_->WaitForKey(screen, keys);
      return;
    }
    // Between looks at the window, the wait is for the guests' news: a key
    // typed here is taken within that, and a look costs processor time.
    while (keys.Size() == before) {
      inner_->Poll(screen, keys);
      host_.Service(keys, kKeyWaitLookMs);
    }
  }

  void Flush(Framebuffer& screen) override { inner_->Flush(screen); }

 private:
  std::unique_ptr<Backend> inner_;
  Host& host_;
  std::optional<Clock::time_point> deadline_;
};

std::unique_ptr<Backend> Host::Wrap(std::unique_ptr<Backend> backend) {
  return std::make_unique<HostBackend>(std::move(backend), *this);
}

}  // namespace

std::unique_ptr<Link> StartHost(const HostSettings& settings, std::string& error) {
  auto host = std::make_unique<Host>(settings, error);
  if (!host->ok()) return nullptr;
  return host;
}

}  // namespace platform::net
