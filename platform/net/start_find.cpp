// SPDX-License-Identifier: GPL-2.0-or-later
//
// The program looks for a match to join, or keeps the list of them.
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "platform/net/find.h"
#include "platform/net/lobby_server.h"
#include "platform/net/start.h"
#include "platform/net/web_server.h"
#include "platform/text/say.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;

// How long the hosts on the local network have to answer.
constexpr auto kProbeWait = 1s;

}  // namespace

// An empty address searches the local network, any other asks the lobby there. Role, address and
// port are assigned only on the last path, whose nullopt lets the caller go on to StartLink.
std::optional<int> FindMatch(NetOptions& options) {
  std::string error;
  std::vector<MatchFacts> matches;
  const bool lan = options.address.empty();
  if (lan) {
    matches = FindOnNetwork(options.port, kProbeWait, error);
  } else if (auto listed = FindInLobby(options.address, options.port, error)) {
    matches = std::move(*listed);
  }
  // Looked at before the empty list, so that a search that failed is not told as one that found
  // nothing.
  if (!error.empty()) {
    text::Say(error);
    return kStatusHostGone;
  }
  const std::string where = lan ? "on the local network" : "in the lobby at " + options.address;
  if (matches.empty()) {
    text::Say("no match ", where);
    // Finding nothing fails --quick, which needs a match to go on with; a plain listing still ends
    // with kStatusOk.
    return options.quick ? std::optional<int>(kStatusHostGone) : kStatusOk;
  }
  std::cout << ListMatches(matches) << std::flush;
  std::optional<Choice> choice;
  if (options.quick) {
    const auto pick = QuickPick(matches);
    if (!pick) {
      text::Say("no match ", where, " is waiting for players");
      return kStatusHostGone;
    }
    choice = Choice{*pick, false};
  } else if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    // Asked only when input and output are both terminals; with either redirected, choice stays
    // empty and the program ends with kStatusOk after the list.
    choice = Choose(matches, std::cin, std::cout);
  }
  if (!choice) return kStatusOk;
  const MatchFacts& match = matches[choice->index];
  text::Say(choice->watch ? "watching " : "joining ", match.name, " at ", match.address, ":",
            match.port);
  options.role = choice->watch ? NetRole::kWatch : NetRole::kJoin;
  options.address = match.address;
  options.port = match.port;
  return std::nullopt;
}

int RunLobbyServer(const NetOptions& options) {
  LobbySettings settings;
  settings.port = options.port;
  if (!options.page.empty()) {
    std::error_code error;
    // With an error_code, a path that cannot be examined gives false instead of throwing.
    if (!std::filesystem::is_regular_file(std::filesystem::path(options.page) / "index.html",
                                          error)) {
      text::Say("no page to serve in ", options.page, " (it has no index.html)");
      return kStatusBadStart;
    }
    settings.page_dir = options.page;
  } else {
    std::error_code error;
    const std::filesystem::path installed(InstalledPageDir());
    // Unlike a page asked for, a missing installed one is no error: page_dir is left alone and
    // RunLobby is still called.
    if (std::filesystem::is_regular_file(installed / "index.html", error)) {
      settings.page_dir = std::string(InstalledPageDir());
    }
  }
  return RunLobby(settings);
}

}  // namespace platform::net
