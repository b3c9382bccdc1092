// SPDX-License-Identifier: GPL-2.0-or-later
//
// The guest's side of the protocol for the tests' own peers, over any
// transport: its hello, the host's key made into the connection's channel
// (with the password's key when the host wants one), every message after it
// sealed and opened, and a beat when it has said nothing for a second.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/net/auth.h"
#include "platform/net/message.h"
#include "platform/net/seal.h"

namespace platform::net {

class GuestProtocol {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Clock = std::chrono::steady_clock;

  explicit GuestProtocol(Role role = Role::kPlays, std::string password = {})
      : role_(role), password_(std::move(password)) {}
  GuestProtocol(GuestProtocol&&) noexcept = default;
  GuestProtocol& operator=(GuestProtocol&&) noexcept = default;

  // A fresh hello, with a key pair of its own: a new handshake.
  Bytes Hello() {
    hello_ = MakeHello("test", role_);
    channel_.reset();
    return hello_ ? hello_->bytes : Bytes{};
  }
  void set_password(std::string password) { password_ = std::move(password); }

  // What the host's bytes say: the message, opened when sealed (none when
  // it is not one, or does not open: `broken`), and what this side says
  // back at once (its proof, for a host with a password).
  struct Heard {
    std::optional<Message> message;
    std::optional<Bytes> reply;
    bool broken = false;
  };
  Heard Hear(std::span<const std::uint8_t> bytes) {
    Heard heard;
    if (Channel::IsSealed(bytes)) {
      if (!channel_) return {std::nullopt, std::nullopt, true};
      Channel::Opened opened = channel_->Open(bytes);
      const auto* plain = std::get_if<Bytes>(&opened);
      if (std::holds_alternative<Channel::Broken>(opened)) heard.broken = true;
      if (plain != nullptr) heard.message = Decode(*plain);
      return heard;
    }
    heard.message = Decode(bytes);
    const auto* key = heard.message ? std::get_if<HostKey>(&*heard.message) : nullptr;
    if (key != nullptr && hello_) {
      const crypto::Key* password_key = nullptr;
      if (key->password) {
        // Made once for a password and salt, as the game's guest keeps it.
        if (!key_ || key_salt_ != key->salt || key_password_ != password_) {
          key_ = PasswordKey::Derive(password_, key->salt);
          key_salt_ = key->salt;
          key_password_ = password_;
        }
        if (key_) password_key = &key_->bytes();
      }
      channel_ = GuestChannel(*hello_, bytes, password_key);
      if (channel_ && key->password) heard.reply = Seal(Ready{});
    }
    return heard;
  }

  // `message` sealed as the next one; plain before there is a channel.
  Bytes Seal(const Message& message) {
    said_at_ = Clock::now();
    if (!channel_) return Encode(message);
    return channel_->Seal(Encode(message));
  }
  // A beat when nothing was said for a second, as the game's guest beats.
  std::optional<Bytes> Beat() {
    if (!channel_ || Clock::now() - said_at_ < std::chrono::seconds(1)) return std::nullopt;
    return Seal(net::Beat{});
  }
  [[nodiscard]] bool sealed() const { return channel_.has_value(); }

 private:
  Role role_;
  std::string password_;
  std::optional<GuestHello> hello_;
  std::optional<Channel> channel_;
  std::optional<PasswordKey> key_;
  Salt key_salt_{};
  std::string key_password_;
  Clock::time_point said_at_ = Clock::now();
};

}  // namespace platform::net
