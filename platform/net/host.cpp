// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/host.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "platform/backends/pacing.h"
#include "platform/net/address.h"
#include "platform/net/announce.h"
#include "platform/net/door.h"
#include "platform/net/host_guard.h"
#include "platform/net/message.h"
#include "platform/net/seal.h"
#include "platform/text/say.h"

namespace platform::net {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a host waiting for a key looks at its window.
constexpr int kKeyWaitLookMs = 25;
// How long a dedicated host with nothing else to look at waits for news at
// a key wait: a stop signal is noticed within it.
constexpr int kDedicatedLookMs = 250;
// The longest the host waits, at the end, for its goodbyes to be heard.
constexpr Clock::duration kByePatience = 500ms;
// The host says something to each guest at least this often, paused or
// waiting for a key, and lets go of a guest it has heard nothing from for
// kSilenceLimit (a guest beats as often).
constexpr Clock::duration kBeatInterval = 1s;
constexpr Clock::duration kSilenceLimit = 5s;

const char* RoleName(Role role) { return role == Role::kPlays ? "plays" : "watches"; }

// Whose a key is for the guard: a guest's, or else this machine's. Its
// keyboard, pads, computer players and a recording it plays are one source,
// so that a person here may still press a key of a computer's worm.
SourceGuard::Source SourceOf(KeyFrom from) {
  return from.kind == KeyFrom::Kind::kGuest ? from.guest : 0;
}

// What waits to go to a guest, over a wire that keeps what it is sent in
// order (TCP), past which no more of the stream is queued for it until it
// has taken some: a guest joining late is sent the match so far a piece at
// a time rather than all at once.
constexpr std::size_t kBacklog = 64 * 1024;

// A connection to the host: at the door (door.h), a guest in the match, or
// one that said goodbye and is on its way out.
struct Connection {
  ConnectionId id = 0;  // the wire's: never 0
  std::string name;     // "127.0.0.1:40000"
  enum class State { kAtDoor, kIn, kLeaving } state = State::kAtDoor;
  Role role = Role::kPlays;
  std::optional<Channel> channel;  // once in: every message sealed
  Clock::time_point heard_at;      // the last message from it that opened
  Clock::time_point said_at;       // the last message to it
  std::size_t sent = 0;            // how many keys of the stream it has
  std::int64_t settled_sent = -1;  // the last "settled" it was told
  TypingGuard guard{Clock::time_point{}};
};

class Host final : public Link, private DoorLine {
 public:
  Host(const HostSettings& settings, std::unique_ptr<HostWire> wire, std::string& error)
      : wire_(std::move(wire)),
        door_(*this, std::cerr),
        seed_(settings.seed),
        paced_(settings.paced),
        dedicated_(settings.dedicated),
        asking_(settings.asking),
        guard_(!settings.dedicated),
        setup_(settings.setup),
        host_name_(settings.host_name.empty() ? MachineHostName() : settings.host_name),
        locked_(!settings.password.empty()),
        web_(settings.page_dir.has_value()),
        announcer_(settings.announcer) {
    if (!settings.password.empty() && !door_.Lock(settings.password)) {
      error = "the network could not start (no key could be made from the password)";
      wire_.reset();
    }
    if (announcer_) announcer_->Tell([this] { return Facts(); });
  }

  [[nodiscard]] bool ok() const { return wire_ != nullptr; }

  std::unique_ptr<Backend> Wrap(std::unique_ptr<Backend> backend) override;

  void Taken(const RecordedKey& key, KeyFrom from) override {
    stream_.push_back(key);
    if (asking_) guard_.Taken(key.code, SourceOf(from), asking_());
  }

  void Settled(std::int64_t clock) override { settled_ = std::max(settled_, clock); }

  void End(int) override {
    if (!wire_) return;
    if (announcer_) announcer_->End();
    SendUpdates(true);
    for (Connection& guest : connections_) {
      if (guest.state == Connection::State::kIn) SendTo(guest, Bye{ByeReason::kMatchOver});
      wire_->Hang(guest.id, Hangup::kWhenSent);
    }
    const Clock::time_point until = Clock::now() + kByePatience;
    while (!connections_.empty() && Clock::now() < until) {
      heard_.clear();
      wire_->Service(10, heard_);
      for (const WireEvent& event : heard_) {
        if (event.kind == WireEvent::Kind::kGone) Forget(event.id);
      }
    }
    for (const Connection& guest : connections_) wire_->Hang(guest.id, Hangup::kNow);
    connections_.clear();
    heard_.clear();
    wire_->Flush(heard_);
    door_.Close();
  }

  // Everything a wait does besides waiting: the keys taken since the last
  // time and how far the clock has gone go out to every guest; what the
  // guests sent comes in, their typed keys into `keys`. Waits up to
  // `timeout_ms` for the first news, then takes what came within the
  // service's budget.
  void Service(KeyQueue& keys, int timeout_ms) {
    TurnAway(keys);
    heard_.clear();
    wire_->Service(timeout_ms, heard_);
    Handle(keys);
    const Clock::time_point now = Clock::now();
    if (announcer_) announcer_->Service(now);
    door_.LetGoOverdue(now);
    KeepUp(now);
    door_.Tell(now);
    TurnAway(keys);
    SendUpdates();
    // What was just queued goes out now rather than at the next look; what
    // came meanwhile is taken as well.
    heard_.clear();
    wire_->Flush(heard_);
    Handle(keys);
    TurnAway(keys);
  }

  // The keys waiting that their source may not type now (another's
  // question, another's worm) leave the queue before the game can read
  // them.
  void TurnAway(KeyQueue& keys) {
    queue_ = &keys;
    if (!asking_ || keys.Empty()) return;
    const KeyRole role = asking_();
    for (std::size_t i = keys.Size(); i-- > 0;) {
      if (!guard_.Allows(keys.CodeAt(i), SourceOf(keys.FromAt(i)), role)) keys.EraseAt(i);
    }
  }

  // The match as those looking for one see it (its port is the
  // announcer's to say).
  [[nodiscard]] MatchFacts Facts() const {
    MatchFacts facts;
    facts.name = host_name_;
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
    facts.web = web_;
    facts.version = WORM_VERSION;
    return facts;
  }

  [[nodiscard]] bool paced() const { return paced_; }
  // It serves the page, whose TCP side its waits must look at as well.
  [[nodiscard]] bool web() const { return web_; }
  [[nodiscard]] bool dedicated() const { return dedicated_; }

 private:
  Connection* Find(ConnectionId id) {
    for (Connection& guest : connections_) {
      if (guest.id == id) return &guest;
    }
    return nullptr;
  }

  // What the wire heard, in the order it was heard.
  void Handle(KeyQueue& keys) {
    for (WireEvent& event : heard_) {
      switch (event.kind) {
        case WireEvent::Kind::kArrived:
          Arrive(event.id, std::move(event.name));
          break;
        case WireEvent::Kind::kMessage:
          if (Connection* guest = Find(event.id)) Receive(*guest, event.bytes, keys);
          break;
        case WireEvent::Kind::kGone:
          if (Connection* guest = Find(event.id)) Left(*guest);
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

  // A new connection, named by its address and port: at the door, or
  // refused at once when its address must wait.
  void Arrive(ConnectionId id, std::string name) {
    const Clock::time_point now = Clock::now();
    Connection arrived;
    arrived.id = id;
    arrived.name = name;
    arrived.guard = TypingGuard(now);
    connections_.push_back(std::move(arrived));
    door_.Arrive(id, name, now);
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
    // Once in, a guest's every message is sealed; one that does not open
    // is not the guest's, and the connection can no longer be believed.
    if (!Channel::IsSealed(bytes)) return Drop(guest, "sent a message in the clear");
    const Channel::Opened opened = guest.channel->Open(bytes);
    if (std::holds_alternative<Channel::Broken>(opened)) {
      return Drop(guest, "sent a message that does not open (changed on the way, or not its own)");
    }
    guest.heard_at = Clock::now();
    const auto* plain = std::get_if<std::vector<std::uint8_t>>(&opened);
    if (plain == nullptr) return;  // stale: nothing new
    const std::optional<Message> message = Decode(*plain);
    if (!message) return Drop(guest, "sent a malformed message");
    if (std::holds_alternative<Beat>(*message)) return;
    if (const auto* bye = std::get_if<Bye>(&*message); bye) {
      text::Say(guest.name, " left (", RoleName(guest.role), ")");
      Hang(guest, Hangup::kGently);
      guest.state = Connection::State::kLeaving;
      return;
    }
    const auto* typed = std::get_if<Typed>(&*message);
    if (typed == nullptr) return Drop(guest, "sent a message a guest does not send");
    if (guest.role != Role::kPlays) return Drop(guest, "typed keys, but only watches");
    const KeyFrom from = KeyFrom::Guest(guest.id);
    if (!guest.guard.Allow(typed->codes.size(), keys.CountFrom(from), Clock::now())) {
      return Drop(guest, "sent keys faster than anyone types");
    }
    for (const std::uint8_t code : typed->codes) keys.Push(code, from);
  }

  // The door's line: what it does to its visitors, done over whichever
  // transport each came by.
  [[nodiscard]] Places Joined(const std::string& address) const override {
    Places places;
    for (const Connection& guest : connections_) {
      if (guest.state != Connection::State::kIn) continue;
      ++(guest.role == Role::kPlays ? places.players : places.watchers);
      if (AddressOnly(guest.name) == address) ++places.from_address;
    }
    return places;
  }

  bool Send(Id id, const Message& message) override {
    Connection* visitor = Find(id);
    return visitor != nullptr && SendTo(*visitor, message);
  }

  void SendBytes(Id id, const std::vector<std::uint8_t>& bytes) override {
    if (Find(id) != nullptr) wire_->Send(id, bytes, Delivery::kReliable);
  }

  void Hang(Id id, Hangup how) override {
    if (Connection* visitor = Find(id)) Hang(*visitor, how);
  }

  void Admit(Id id, Role role, Channel channel) override {
    Connection* guest = Find(id);
    if (guest == nullptr) return;
    guest->state = Connection::State::kIn;
    guest->role = role;
    guest->channel = std::move(channel);
    guest->heard_at = Clock::now();
    SendTo(*guest, Welcome{kProtocolVersion, seed_});
    text::Say(guest->name, " joined (", RoleName(guest->role), ")");
  }

  // One message, sealed once the guest is in; false when it could not be
  // queued.
  bool SendTo(Connection& guest, const Message& message, Delivery delivery = Delivery::kReliable) {
    std::vector<std::uint8_t> bytes =
        guest.channel ? guest.channel->Seal(Encode(message), delivery == Delivery::kLatestOnly)
                      : Encode(message);
    guest.said_at = Clock::now();
    return wire_->Send(guest.id, bytes, delivery);
  }

  // Each guest hears from the host at least every beat, and one not heard
  // from for too long is let go: it stopped, or its connection did.
  void KeepUp(Clock::time_point now) {
    for (std::size_t i = connections_.size(); i-- > 0;) {
      Connection& guest = connections_[i];
      if (guest.state != Connection::State::kIn) continue;
      if (now - guest.heard_at >= kSilenceLimit) {
        Drop(guest, "said nothing for 5 s");
        continue;
      }
      if (now - guest.said_at >= kBeatInterval) SendTo(guest, Beat{});
    }
  }

  // Cut off or hung up at once, a connection is forgotten here with it.
  void Hang(const Connection& guest, Hangup how) {
    const ConnectionId id = guest.id;
    wire_->Hang(id, how);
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
      // A guest whose wire still holds, in order, what it was sent last is
      // told no newer "settled" until it has taken that: each would only
      // wait behind the others.
      const bool behind = wire_->Queued(guest.id) > 0;
      while (guest.sent < stream_.size()) {
        if (!final && wire_->Queued(guest.id) >= kBacklog) break;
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

  // What the guests' connections run over, and what it last heard.
  std::unique_ptr<HostWire> wire_;
  std::vector<WireEvent> heard_;
  // Who is connected: at the door, in the match, or on the way out.
  Door door_;
  std::vector<Connection> connections_;
  // The match as the guests hear it.
  std::uint32_t seed_;
  bool paced_;
  bool dedicated_;
  std::vector<RecordedKey> stream_;  // every key the game has taken
  std::int64_t settled_ = 0;
  // Whose keys reach the game.
  KeyRoleSource asking_;
  SourceGuard guard_;
  KeyQueue* queue_ = nullptr;  // the session's, once a wait has shown it
  // What those looking for a match are told, and who tells them; gone
  // before the wire it speaks on.
  SetupFactsSource setup_;
  std::string host_name_;
  bool locked_;
  bool web_;
  std::shared_ptr<Announcer> announcer_;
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
      host_.TurnAway(keys);
      return;
    }
    inner_->Poll(screen, keys);
    // First without waiting, so that the guests hear of the new clock at
    // once rather than after the first news from any of them.
    host_.Service(keys, 0);
    const Clock::time_point deadline = pacing::NextDeadline(deadline_, Clock::now(), ms);
    deadline_ = deadline;
    // With a page to serve, the wait is cut into slices so that its TCP
    // side is looked at too; with none, it is one wait for the guests' news
    // or the deadline, whichever comes first (a long delay a few times a
    // second, so that the guests still hear the host's beat).
    const std::int64_t slice = host_.web() ? 10 : kDedicatedLookMs;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      host_.Service(keys, static_cast<int>(std::clamp<std::int64_t>(left.count() - 1, 0, slice)));
      if (left <= 1ms) break;
    }
    std::this_thread::sleep_until(deadline);
  }

  void Poll(Framebuffer& screen, KeyQueue& keys) override {
    host_.TurnAway(keys);
    inner_->Poll(screen, keys);
    host_.Service(keys, 0);
  }

  void WaitForKey(Framebuffer& screen, KeyQueue& keys) override {
    const std::size_t before = keys.Size();
    host_.TurnAway(keys);
    if (host_.paced() && !host_.dedicated()) {
      // No keyboard here: what a guest has typed already, or the end.
      host_.Service(keys, 0);
      if (keys.Size() == before) inner_->WaitForKey(screen, keys);
      return;
    }
    // Between looks at the window, the wait is for the guests' news: a key
    // typed here is taken within that, and a look costs processor time.
    // A dedicated host with no page has no window and no TCP side to look
    // at: it waits for its guests' news, a stop or the next beat, in one.
    const int look = host_.dedicated() && !host_.web() ? kDedicatedLookMs : kKeyWaitLookMs;
    while (keys.Size() == before) {
      inner_->Poll(screen, keys);
      host_.Service(keys, look);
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

std::unique_ptr<Link> HostOver(std::unique_ptr<HostWire> wire, const HostSettings& settings,
                               std::string& error) {
  auto host = std::make_unique<Host>(settings, std::move(wire), error);
  if (!host->ok()) return nullptr;
  return host;
}

}  // namespace platform::net
