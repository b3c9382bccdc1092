// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/host.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <iostream>
#include <thread>
#include <vector>

#include "platform/backends/pacing.h"
#include "platform/net/admission.h"
#include "platform/net/announce.h"
#include "platform/net/door.h"
#include "platform/net/enet.h"
#include "platform/net/host_guard.h"
#include "platform/net/message.h"
#include "platform/net/web_side.h"
#include "platform/text/say.h"

namespace platform::net {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ENet peers: the guests, the connections still proving themselves, and a
// little room besides.
// How many ports the system's choice of a free one is tried on, when the
// page is served on the same number.
constexpr int kAnyPortTries = 16;
constexpr std::size_t kPeers = kMaxGuests + Admission::kPendingInAll + 4;
// How often a host waiting for a key looks at its window.
constexpr int kKeyWaitLookMs = 25;
// The longest the host waits, at the end, for its goodbyes to be heard.
constexpr Clock::duration kByePatience = 500ms;
// What one service of the sockets may take before the game has its turn
// again: whatever is left waits for the next, so that no flood makes the
// match late.
constexpr int kEventsPerService = 32;
constexpr Clock::duration kServiceBudget = 1ms;

const char* RoleName(Role role) { return role == Role::kPlays ? "plays" : "watches"; }

// What waits to go to a WebSocket guest past which no more of the stream is
// queued for it until it has taken some: a guest joining late is sent the
// match so far a piece at a time rather than all at once.
constexpr std::size_t kWebBacklog = 64 * 1024;

// A peer connected to the host, over ENet or over WebSocket, the same: at
// the door (door.h), a guest in the match, or one that said goodbye and is
// on its way out.
struct Connection {
  ENetPeer* peer = nullptr;  // none: it came over WebSocket, as `web`
  PeerId web = 0;
  std::uint32_t id = 0;  // never 0: 0 marks the keys typed here
  std::string name;      // "127.0.0.1:40000"
  enum class State { kAtDoor, kIn, kLeaving } state = State::kAtDoor;
  Role role = Role::kPlays;
  std::size_t sent = 0;            // how many keys of the stream it has
  std::int64_t settled_sent = -1;  // the last "settled" it was told
  TypingGuard guard{Clock::time_point{}};
};

class Host final : public Link, private DoorLine {
 public:
  Host(const HostSettings& settings, std::string& error)
      : door_(*this, std::cerr),
        seed_(settings.seed),
        paced_(settings.paced),
        dedicated_(settings.dedicated),
        asking_(settings.asking),
        setup_(settings.setup),
        host_name_(settings.host_name.empty() ? MachineHostName() : settings.host_name),
        locked_(!settings.password.empty()) {
    if (!library_.ok()) {
      error = "the network could not start (enet_initialize failed)";
      return;
    }
    if (!settings.password.empty()) {
      if (!door_.Lock(settings.password)) {
        error = "the network could not start (no key could be made from the password)";
        return;
      }
    }
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = settings.port;
    // Any free port (0) is one where the page's TCP is free too: the number
    // the system gives the game's UDP may be another program's on TCP.
    const int tries = settings.port == 0 && settings.page_dir ? kAnyPortTries : 1;
    for (int i = 0; i < tries && !enet_; ++i) {
      enet_ = MakeHost(&address, kPeers);
      if (!enet_) {
        error = "cannot host on port " + std::to_string(settings.port) +
                " (is another program using it?)";
        return;
      }
      if (settings.page_dir) {
        error.clear();
        if (!page_.Start(enet_->address.port, *settings.page_dir, error)) enet_.reset();
      }
    }
    if (!enet_) return;
    // Whoever connects from one address, at most the peers there are: the
    // admission decides how many of them may wait at the door.
    enet_->duplicatePeers = kPeers;
    text::Say("hosting on UDP port ", enet_->address.port, page_.Said());
    announcer_.emplace(
        enet_.get(),
        AnnounceSettings{settings.findable, settings.lobby, [this] { return Facts(); }}, error);
    if (!error.empty()) enet_.reset();
  }

  [[nodiscard]] bool ok() const { return enet_ != nullptr; }

  std::unique_ptr<Backend> Wrap(std::unique_ptr<Backend> backend) override;

  void Taken(const RecordedKey& key) override {
    stream_.push_back(key);
    // The key came off the queue's front (the watcher is told after this)
    // when the queue is one short of its origins; else from a recording.
    SourceGuard::Source from = 0;
    if (queue_ != nullptr && origins_.size() == queue_->Size() + 1) {
      from = origins_.front();
      origins_.pop_front();
    }
    if (asking_) guard_.Taken(key.code, from, asking_());
  }

  void Settled(std::int64_t clock) override { settled_ = std::max(settled_, clock); }

  void End(int) override {
    if (!enet_) return;
    if (announcer_) announcer_->End();
    SendUpdates(true);
    for (Connection& guest : connections_) {
      if (guest.state == Connection::State::kIn) SendTo(guest, Bye{ByeReason::kMatchOver});
      Hang(guest, Hangup::kWhenSent);
    }
    const Clock::time_point until = Clock::now() + kByePatience;
    ENetEvent event;
    while (!connections_.empty() && Clock::now() < until) {
      const int wait = page_.Service(10);
      for (const WebEvent& web : page_.events()) {
        if (web.kind != WebEvent::Kind::kDisconnect) continue;
        if (const Connection* guest = FindWeb(web.peer)) Forget(guest->id);
      }
      if (enet_host_service(enet_.get(), &event, static_cast<enet_uint32>(wait)) <= 0) continue;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        if (const Connection* guest = Find(event.peer)) Forget(guest->id);
      }
    }
    for (Connection& guest : connections_) {
      if (guest.peer != nullptr) enet_peer_reset(guest.peer);
    }
    connections_.clear();
    enet_host_flush(enet_.get());
    door_.Close();
  }

  // Everything a wait does besides waiting: the keys taken since the last
  // time and how far the clock has gone go out to every guest; what the
  // guests sent comes in, their typed keys into `keys`. Waits up to
  // `timeout_ms` for the first news, then takes what came within the
  // service's budget.
  void Service(KeyQueue& keys, int timeout_ms) {
    SyncOrigins(keys);
    timeout_ms = page_.Service(timeout_ms);
    HandleWeb(keys);
    ENetEvent event;
    std::optional<Clock::time_point> first;
    for (int events = 0; events < kEventsPerService; ++events) {
      if (enet_host_service(enet_.get(), &event, first ? 0 : timeout_ms) <= 0) break;
      if (!first) first = Clock::now();
      Handle(event, keys);
      if (Clock::now() - *first >= kServiceBudget) break;
    }
    const Clock::time_point now = Clock::now();
    if (announcer_) announcer_->Service(now);
    door_.LetGoOverdue(now);
    ReapHalfOpen(now);
    door_.Tell(now);
    TurnAway(keys);
    SendUpdates();
    enet_host_flush(enet_.get());
    // Once more, so that what was just queued for the WebSocket guests goes
    // out now rather than at the next look.
    page_.Service(0);
    HandleWeb(keys);
    TurnAway(keys);
  }

  // The keys that `keys` lost from its front since the last look were read
  // by the game (or all dropped); the ones it gained since were typed here.
  void SyncOrigins(KeyQueue& keys) {
    queue_ = &keys;
    while (origins_.size() > keys.Size()) origins_.pop_front();
    while (origins_.size() < keys.Size()) origins_.push_back(0);
    TurnAway(keys);
  }

  // In play, the keys waiting that their source may not type leave the
  // queue before the game can read them.
  void TurnAway(KeyQueue& keys) {
    if (!asking_ || keys.Empty() || !asking_().in_play) return;
    for (std::size_t i = keys.Size(); i-- > 0;) {
      if (!guard_.Allows(keys.CodeAt(i), origins_[i], true)) {
        keys.EraseAt(i);
        origins_.erase(origins_.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }

  // The match as those looking for one see it.
  [[nodiscard]] MatchFacts Facts() const {
    MatchFacts facts;
    facts.name = host_name_;
    facts.port = enet_->address.port;
    for (const Connection& guest : connections_) {
      if (guest.state != Connection::State::kIn) continue;
      ++(guest.role == Role::kPlays ? facts.players : facts.watchers);
    }
    if (!dedicated_) ++facts.players;  // whoever is at the host
    const SetupFacts setup = setup_ ? setup_() : SetupFacts{};
    if (setup.worms > 0) facts.seats = setup.worms;
    facts.mode = setup.mode;
    facts.winning_score = setup.winning_score;
    facts.in_play = setup.in_play;
    facts.password = locked_;
    facts.web = !page_.Said().empty();
    facts.version = WORM_VERSION;
    return facts;
  }

  [[nodiscard]] bool paced() const { return paced_; }
  [[nodiscard]] bool dedicated() const { return dedicated_; }

 private:
  Connection* Find(const ENetPeer* peer) {
    for (Connection& guest : connections_) {
      if (guest.peer == peer) return &guest;
    }
    return nullptr;
  }
  Connection* FindWeb(PeerId web) {
    for (Connection& guest : connections_) {
      if (guest.peer == nullptr && guest.web == web) return &guest;
    }
    return nullptr;
  }
  Connection* FindId(std::uint32_t id) {
    for (Connection& guest : connections_) {
      if (guest.id == id) return &guest;
    }
    return nullptr;
  }

  void Handle(const ENetEvent& event, KeyQueue& keys) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        SetTimeouts(event.peer);
        Connection* here = Arrive(PeerName(event.peer->address), event.peer, 0);
        if (here == nullptr) break;
        // A hello that came hard on the connection's heels is read at once,
        // so that a guest is more than a silent stranger before the newer
        // connections of a crowded door ask for its place.
        enet_uint8 channel = 0;
        if (ENetPacket* packet = enet_peer_receive(event.peer, &channel)) {
          Receive(*here, {packet->data, packet->dataLength}, keys);
          enet_packet_destroy(packet);
        }
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE: {
        const std::span<const std::uint8_t> bytes(event.packet->data, event.packet->dataLength);
        if (Connection* guest = Find(event.peer)) Receive(*guest, bytes, keys);
        enet_packet_destroy(event.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT:
        if (Connection* guest = Find(event.peer)) Left(*guest);
        break;
      case ENET_EVENT_TYPE_NONE:
        break;
    }
  }

  // What the WebSocket guests did since the last look, as their ENet
  // counterparts would have: each one's connection comes before its
  // messages, so its hello is read at once as well.
  void HandleWeb(KeyQueue& keys) {
    for (const WebEvent& event : page_.events()) {
      switch (event.kind) {
        case WebEvent::Kind::kConnect:
          Arrive(event.address, nullptr, event.peer);
          break;
        case WebEvent::Kind::kMessage:
          if (Connection* guest = FindWeb(event.peer)) Receive(*guest, event.bytes, keys);
          break;
        case WebEvent::Kind::kDisconnect:
          if (Connection* guest = FindWeb(event.peer)) Left(*guest);
          break;
      }
    }
  }

  void Left(const Connection& guest) {
    if (guest.state == Connection::State::kIn) {
      text::Say(guest.name, " left (", RoleName(guest.role), ")");
    }
    Forget(guest.id);
  }

  // A new connection, named by its address and port and reached by `peer`
  // or else `web`: at the door, or refused at once (null) when its address
  // must wait.
  Connection* Arrive(const std::string& name, ENetPeer* peer, PeerId web) {
    const Clock::time_point now = Clock::now();
    Connection arrived;
    arrived.peer = peer;
    arrived.web = web;
    arrived.id = ++last_id_;
    arrived.name = name;
    arrived.guard = TypingGuard(now);
    connections_.push_back(std::move(arrived));
    if (!door_.Arrive(last_id_, name, now)) return nullptr;
    return FindId(last_id_);
  }

  void Receive(Connection& guest, std::span<const std::uint8_t> bytes, KeyQueue& keys) {
    switch (guest.state) {
      case Connection::State::kLeaving:
        return;
      case Connection::State::kAtDoor:
        return door_.Receive(guest.id, bytes, Clock::now());
      case Connection::State::kIn:
        break;
    }
    const std::optional<Message> message = Decode(bytes);
    if (!message) return Drop(guest, "sent a malformed message");
    if (const auto* bye = std::get_if<Bye>(&*message); bye) {
      text::Say(guest.name, " left (", RoleName(guest.role), ")");
      Hang(guest, Hangup::kGently);
      guest.state = Connection::State::kLeaving;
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

  // ENet holds a place for a connection still being made (its request
  // heard, the answer to ours not yet) for up to half a minute: a stranger
  // who never finishes one, or noise that reads as one, would fill the
  // places. One that takes more than a step's second is let go.
  void ReapHalfOpen(Clock::time_point now) {
    for (std::size_t i = 0; i < enet_->peerCount; ++i) {
      ENetPeer& peer = enet_->peers[i];
      const bool half_open = peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
                             peer.state == ENET_PEER_STATE_CONNECTION_PENDING;
      auto& since = half_open_since_[i];
      if (!half_open) {
        since.reset();
      } else if (!since) {
        since = now;
      } else if (now - *since > Admission::kStepPatience) {
        enet_peer_reset(&peer);
        since.reset();
      }
    }
  }

  // The door's line: what it does to its visitors, done over whichever
  // transport each came by.
  [[nodiscard]] std::size_t Joined() const override {
    return static_cast<std::size_t>(
        std::count_if(connections_.begin(), connections_.end(),
                      [](const Connection& g) { return g.state == Connection::State::kIn; }));
  }

  bool Send(Id id, const Message& message) override {
    const Connection* visitor = FindId(id);
    return visitor != nullptr && SendTo(*visitor, message);
  }

  void SendBytes(Id id, const std::vector<std::uint8_t>& bytes) override {
    const Connection* visitor = FindId(id);
    if (visitor == nullptr) return;
    if (visitor->peer == nullptr) {
      page_.Send(visitor->web, bytes);
      return;
    }
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet != nullptr && enet_peer_send(visitor->peer, 0, packet) != 0) {
      enet_packet_destroy(packet);
    }
  }

  void Hang(Id id, Hangup how) override {
    if (Connection* visitor = FindId(id)) Hang(*visitor, how);
  }

  void Admit(Id id, Role role) override {
    Connection* guest = FindId(id);
    if (guest == nullptr) return;
    guest->state = Connection::State::kIn;
    guest->role = role;
    SendTo(*guest, Welcome{kProtocolVersion, seed_});
    text::Say(guest->name, " joined (", RoleName(guest->role), ")");
  }

  // One message, one ENet packet or one WebSocket frame; false when it
  // could not be queued. Over TCP every message is delivered in order, the
  // latest-only ones too.
  bool SendTo(const Connection& guest, const Message& message,
              Delivery delivery = Delivery::kReliable) {
    if (guest.peer != nullptr) return net::Send(guest.peer, message, delivery);
    return page_.Send(guest.web, Encode(message));
  }

  // Cut off or hung up at once, a connection is forgotten here with it.
  void Hang(const Connection& guest, Hangup how) {
    const std::uint32_t id = guest.id;
    if (guest.peer == nullptr) {
      // Over TCP what is queued goes out first in any case, and is bounded.
      page_.Close(guest.web);
    } else {
      switch (how) {
        case Hangup::kWhenSent:
          enet_peer_disconnect_later(guest.peer, 0);
          break;
        case Hangup::kGently:
          enet_peer_disconnect(guest.peer, 0);
          break;
        case Hangup::kCutOff:
          enet_peer_disconnect_now(guest.peer, 0);
          break;
        case Hangup::kNow:
          enet_peer_reset(guest.peer);
          break;
      }
    }
    if (how == Hangup::kCutOff || how == Hangup::kNow) {
      std::erase_if(connections_, [&](const Connection& g) { return g.id == id; });
    }
  }

  // Cuts a guest off at once; the game here goes on as if it had never been.
  void Drop(Connection& guest, const char* why) {
    text::Say("dropped ", guest.name, " (", RoleName(guest.role), "): it ", why);
    Hang(guest, Hangup::kCutOff);
  }

  // A connection gone of itself: the door forgets it too.
  void Forget(Id id) {
    std::erase_if(connections_, [&](const Connection& g) { return g.id == id; });
    door_.Forget(id);
  }

  // `final`: the last news of the match, sent so that it cannot be lost.
  void SendUpdates(bool final = false) {
    for (Connection& guest : connections_) {
      if (guest.state != Connection::State::kIn) continue;
      // A WebSocket guest that has not yet taken what it was sent last is
      // told no newer "settled" until it has: over TCP nothing is dropped,
      // so each would only wait behind the others.
      const bool web = guest.peer == nullptr;
      const bool behind = web && page_.Queued(guest.web) > 0;
      while (guest.sent < stream_.size()) {
        if (web && !final && page_.Queued(guest.web) >= kWebBacklog) break;
        const std::size_t count = std::min(kMaxKeysPerMessage, stream_.size() - guest.sent);
        const auto first = stream_.begin() + static_cast<std::ptrdiff_t>(guest.sent);
        Keys keys{std::vector<RecordedKey>(first, first + static_cast<std::ptrdiff_t>(count))};
        if (!SendTo(guest, keys)) break;
        guest.sent += count;
      }
      if ((final || (settled_ > guest.settled_sent && !behind)) &&
          SendTo(guest, net::Settled{settled_, static_cast<std::uint32_t>(stream_.size())},
                 final ? Delivery::kReliable : Delivery::kLatestOnly)) {
        guest.settled_sent = settled_;
      }
    }
  }

  // The transports.
  EnetLibrary library_;
  HostPtr enet_;
  std::array<std::optional<Clock::time_point>, kPeers> half_open_since_{};
  WebSide page_;
  // Who is connected: at the door, in the match, or on the way out.
  Door door_;
  std::vector<Connection> connections_;
  std::uint32_t last_id_ = 0;
  // The match as the guests hear it.
  std::uint32_t seed_;
  bool paced_;
  bool dedicated_;
  std::vector<RecordedKey> stream_;  // every key the game has taken
  std::int64_t settled_ = 0;
  // Whose keys reach the game.
  KeyRoleSource asking_;
  // What those looking for a match are told.
  SetupFactsSource setup_;
  std::string host_name_;
  bool locked_;
  std::optional<Announcer> announcer_;
  SourceGuard guard_;
  KeyQueue* queue_ = nullptr;  // the session's, once a wait has shown it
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
    inner_->Poll(screen, keys);
    // First without waiting, so that the guests hear of the new clock at
    // once rather than after the first news from any of them.
    host_.Service(keys, 0);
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
    if (host_.paced() && !host_.dedicated()) {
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
  // Paused here, the match stands still for everyone: the guests hear of
  // no clock past it, and are still heard (and kept) meanwhile.
  backend->WhileHeld([this] {
    if (queue_ != nullptr) Service(*queue_, 0);
  });
  return std::make_unique<HostBackend>(std::move(backend), *this);
}

}  // namespace

std::unique_ptr<Link> StartHost(const HostSettings& settings, std::string& error) {
  auto host = std::make_unique<Host>(settings, error);
  if (!host->ok()) return nullptr;
  return host;
}

}  // namespace platform::net
