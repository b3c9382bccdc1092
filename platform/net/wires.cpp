// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/wires.h"

namespace platform::net {

// Merges several wires behind one interface. Events from each wire pass through Renumber, which
// gives an arrival the next number and records it in two maps kept in step: routes_ leads from
// that number to the wire, ours_ back again. Send, Hang and Queued look up routes_; Forget erases
// both entries.
void Wires::Add(std::unique_ptr<HostWire> wire) {
  wires_.push_back(std::move(wire));
  ours_.emplace_back();
}

int Wires::Service(int timeout_ms, std::vector<WireEvent>& heard) {
  for (std::size_t i = 0; i < wires_.size(); ++i) {
    news_.clear();
    // What one wire returns is the timeout handed to the next.
    timeout_ms = wires_[i]->Service(timeout_ms, news_);
    Renumber(i, news_, heard);
  }
  return timeout_ms;
}

void Wires::Flush(std::vector<WireEvent>& heard) {
  for (std::size_t i = 0; i < wires_.size(); ++i) {
    news_.clear();
    wires_[i]->Flush(news_);
    Renumber(i, news_, heard);
  }
}

bool Wires::Send(ConnectionId id, std::span<const std::uint8_t> bytes, Delivery delivery) {
  const auto route = routes_.find(id);
  return route != routes_.end() &&
         wires_[route->second.wire]->Send(route->second.id, bytes, delivery);
}

void Wires::Hang(ConnectionId id, Hangup how) {
  const auto route = routes_.find(id);
  if (route == routes_.end()) return;
  wires_[route->second.wire]->Hang(route->second.id, how);
  // After any other hangup the route stays, so later events, up to kGone, still find their number.
  if (how == Hangup::kCutOff || how == Hangup::kNow) Forget(id);
}

std::size_t Wires::Queued(ConnectionId id) const {
  const auto route = routes_.find(id);
  return route == routes_.end() ? 0 : wires_[route->second.wire]->Queued(route->second.id);
}

void Wires::Renumber(std::size_t wire, std::vector<WireEvent>& news,
                     std::vector<WireEvent>& heard) {
  auto& ours = ours_[wire];
  for (WireEvent& event : news) {
    if (event.kind == WireEvent::Kind::kArrived) {
      // If wires 0 and 1 both report an arrival numbered 5, these become 1 and 2.
      const ConnectionId id = ++last_;
      routes_[id] = {wire, event.id};
      ours[event.id] = id;
      event.id = id;
      heard.push_back(std::move(event));
      continue;
    }
    // A connection hung up at once is heard of no more.
    const auto known = ours.find(event.id);
    if (known == ours.end()) continue;
    event.id = known->second;
    // The id is already the set's own here, as Forget expects.
    if (event.kind == WireEvent::Kind::kGone) Forget(event.id);
    heard.push_back(std::move(event));
  }
}

void Wires::Forget(ConnectionId id) {
  const auto route = routes_.find(id);
  if (route == routes_.end()) return;
  // Goes first, since erasing the route invalidates the iterator read here.
  ours_[route->second.wire].erase(route->second.id);
  routes_.erase(route);
}

}  // namespace platform::net
