// SPDX-License-Identifier: GPL-2.0-or-later
//
// The page's guests reach their host over the browser's WebSocket, on the
// host's TCP port at /play, one message to a binary frame (web/page.js opens
// it and queues what it hears); TCP keeps them in order and whole. Its waits
// are awaits of the page. The page makes the password's key itself
// (answer.js beside it) and asks its player for a password; its sealing is
// libsodium's JavaScript build (crypto_page.cpp).
#include <array>
#include <cstring>

#include "platform/backends/page_js.h"
#include "platform/net/guest_wire.h"
#include "platform/net/match_facts.h"
#include "platform/settings/settings.h"

namespace platform::net {
namespace {

// A host's name as the page's address may give it: letters, digits, dots
// and hyphens, nothing that could make another address or path of it.
bool IsHostName(const std::string& name) {
  if (name.empty() || name.size() > 253) return false;
  for (const char c : name) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-';
    if (!fits) return false;
  }
  return true;
}

class PageWire final : public GuestWire {
 public:
  std::string Aim(const std::string& address, std::uint16_t port) override {
    // NAME@LOBBY: the lobby bridges the page to the host it lists as NAME.
    if (const std::size_t at = address.rfind('@'); at != std::string::npos) {
      const std::string name = address.substr(0, at);
      const std::string lobby = address.substr(at + 1);
      if (!IsHostName(lobby)) return "cannot find the lobby " + lobby;
      if (!GoodHostName(name)) return "no host can be listed as " + name;
      url_ = "ws://" + lobby + ":" + std::to_string(port) + RelayPathOf(name);
      return {};
    }
    if (!IsHostName(address)) return "cannot find the host " + address;
    url_ = "ws://" + address + ":" + std::to_string(port) + "/play";
    return {};
  }

  bool Open() override { return worm_page_net_open(url_.c_str()) != 0; }

  std::optional<Heard> Next(int timeout_ms) override {
    int length = 0;
    int kind = worm_page_net_next(buffer_.data(), static_cast<int>(buffer_.size()), &length);
    if (kind == 0 && timeout_ms > 0) {
      worm_page_net_wait(timeout_ms);
      kind = worm_page_net_next(buffer_.data(), static_cast<int>(buffer_.size()), &length);
    }
    switch (kind) {
      case 1:
        return Heard{Heard::Kind::kOpened, {}};
      case 2: {
        // Longer than any message: kept to its first bytes, which then
        // read as no message at all.
        const auto kept = static_cast<std::size_t>(std::min<int>(length, buffer_.size()));
        Heard heard{Heard::Kind::kMessage, {}};
        heard.bytes.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(kept));
        if (static_cast<std::size_t>(length) > buffer_.size()) heard.bytes.push_back(0);
        return heard;
      }
      case 3:
        return Heard{Heard::Kind::kClosed, {}};
      default:
        return std::nullopt;
    }
  }

  void Send(const std::vector<std::uint8_t>& bytes) override {
    worm_page_net_send(bytes.data(), static_cast<int>(bytes.size()));
  }
  void Flush() override {}
  void Drop() override { worm_page_net_close(1); }
  void HangUp() override { worm_page_net_close(1); }
  void CloseLater() override { worm_page_net_close(0); }
  void Pause(int ms) override { worm_page_sleep(ms); }
  [[nodiscard]] double RoundTripMs() const override { return 0; }
  [[nodiscard]] std::uint64_t ReceivedBytes() const override {
    return static_cast<std::uint64_t>(worm_page_net_received());
  }

  std::optional<std::string> AskPassword(bool wrong) override {
    std::array<char, settings::kMaxPasswordBytes + 1> password{};
    const int length =
        worm_page_ask_password(wrong ? 1 : 0, password.data(), static_cast<int>(password.size()));
    if (length < 0) return std::nullopt;
    return std::string(password.data(), static_cast<std::size_t>(length));
  }

  void Tell(GuestNews news, const std::string& text) override {
    worm_page_guest(NewsName(news), text.c_str());
  }

 private:
  static const char* NewsName(GuestNews news) {
    switch (news) {
      case GuestNews::kJoined:
        return "joined";
      case GuestNews::kRefused:
        return "refused";
      case GuestNews::kUnreachable:
        return "unreachable";
      case GuestNews::kLeft:
        return "left";
      case GuestNews::kOver:
        return "over";
    }
    return "";
  }

  std::string url_;
  std::array<std::uint8_t, kMaxSealedSize> buffer_{};
};

}  // namespace

std::unique_ptr<GuestWire> MakeGuestWire() { return std::make_unique<PageWire>(); }

std::optional<crypto::Key> DerivePasswordKey(const std::string& password, const Salt& salt) {
  crypto::Key key{};
  if (worm_page_password_key(password.c_str(), salt.data(), key.data()) == 0) return std::nullopt;
  return key;
}

}  // namespace platform::net
