// SPDX-License-Identifier: GPL-2.0-or-later
//
// A dedicated host (--host --headless with no recording): nobody at it, the
// match in real time, its guests alone answering the setup and playing; the
// page it serves; a stop by signal. Real programs and sockets on 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/keys/recording.h"
#include "platform/net/web_server.h"
#include "platform/screen/png.h"
#include "tests/child_process.h"
#include "tests/net_programs.h"
#include "tests/tcp_client.h"
#include "tests/typing_guest.h"
#include "tests/ws_client.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kMatchPatience = 120s;

// What a host says on its first line, once it has said it.
std::string FirstLine(const Child& host) {
  std::string line;
  WaitUntil(
      [&] {
        const std::string out = host.Output();
        const auto end = out.find('\n');
        if (end == std::string::npos) return false;
        line = out.substr(0, end);
        return true;
      },
      10s);
  return line;
}

std::uint16_t PortOf(const std::string& first_line) {
  const std::string said = "worm: hosting on UDP port ";
  if (!first_line.starts_with(said)) return 0;
  return static_cast<std::uint16_t>(std::stoi(first_line.substr(said.size())));
}

Player DedicatedHost(const std::vector<std::string>& extra = {}) {
  Player host{nullptr, TempPath("host.keys"), TempPath("host.png")};
  std::vector<std::string> argv{
      WORM_BINARY,     "--host",   "--headless", "--port",       "0",
      "--no-settings", "--record", host.record,  "--screenshot", host.screenshot};
  argv.insert(argv.end(), extra.begin(), extra.end());
  host.child = std::make_unique<Child>(argv);
  return host;
}

// A guest over ENet, or over WebSocket as a browser's is, that has said
// hello as a player; both type and wait alike.
std::unique_ptr<TypingGuest> EnetPlayer(std::uint16_t port) {
  return std::make_unique<TypingGuest>(port);
}
std::unique_ptr<WsGuest> WebPlayer(std::uint16_t port) {
  auto guest = std::make_unique<WsGuest>(port);
  if (guest->connected()) guest->Login("");
  return guest;
}

// A dedicated host with a watcher over ENet and a guest that plays over
// `join`: the guest answers the setup and plays one worm to the end.
template <class Join>
void GuestAnswersTheSetupAndPlaysAMatchToTheClosingScreen(Join join) {
  const PageDir page;
  Player host = DedicatedHost({"--skip-opening", "--seed", "1", "--page", page.path.string()});
  const std::uint16_t port = PortOf(FirstLine(*host.child));
  ASSERT_NE(port, 0) << host.child->Output();
  Player watcher = StartGuest("--watch", port);
  auto guest = join(port);
  ASSERT_TRUE(guest->welcomed()) << host.child->Output();
  // Nobody is at the host: it has waited at the title card all this while.
  guest->Pause(1s);
  EXPECT_FALSE(host.child->Finish(0s).has_value()) << host.child->Output();
  // The title card, one worm, standard mode, winning score 1, a name, its
  // keys, and the prompt before the round; then a key now and then, which
  // the round ignores and the prompts after it take, until the match ends.
  guest->Type(" 1\rx1\rAl\rkjn ");
  for (int i = 0; i < 120 && !guest->gone(); ++i) {
    guest->Pause(700ms);
    if (!guest->gone()) guest->Type(" ");
  }
  EXPECT_TRUE(guest->gone());
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
  ASSERT_EQ(watcher.child->Finish(10s), 0) << watcher.child->Output();

  const std::string recording = ReadFile(host.record);
  const std::string screen = ReadFile(host.screenshot);
  ASSERT_FALSE(screen.empty());
  // The game waited in real time: the round's keys are stamped with its
  // clock, well past the setup's.
  const auto keys = ParseRecording(recording, host.record);
  ASSERT_GE(keys.size(), 16u);
  EXPECT_GT(keys.back().stamp, 1000);
  // Both guests were told every key the host took.
  EXPECT_EQ(guest->keys_taken(), keys.size());
  EXPECT_TRUE(ReplayedScreenshot(host.record) == screen);
  EXPECT_EQ(ReadFile(watcher.record), recording);
  EXPECT_TRUE(ReadFile(watcher.screenshot) == screen);
  // The closing screen is the one the example's match ends on.
  const auto shown = ReadPngRgb(host.screenshot);
  const auto example = ReadPngRgb(std::string(WORM_EXAMPLES_DIR) + "/solo_one_round.png");
  ASSERT_TRUE(shown && example);
  EXPECT_TRUE(shown->rgb == example->rgb);
}

TEST(DedicatedHost, ItsGuestsAnswerTheSetupAndPlayAMatchToTheClosingScreen) {
  GuestAnswersTheSetupAndPlaysAMatchToTheClosingScreen(EnetPlayer);
}

TEST(DedicatedHost, AGuestOverWebSocketPlaysBesideAnEnetWatcher) {
  GuestAnswersTheSetupAndPlaysAMatchToTheClosingScreen(WebPlayer);
}

// Two guests at a dedicated host: Ann answers the count first and so the
// mode and the score, and player 1's name and so its keys; Bob's keys at
// her questions (a count, a "v", keys for her worm) reach nothing, and he
// has player 2.
TEST(DedicatedHost, AGuestAnswersOnlyTheQuestionsOfItsOwnSeat) {
  Player host = DedicatedHost({"--skip-opening", "--seed", "1"});
  const std::uint16_t port = PortOf(FirstLine(*host.child));
  ASSERT_NE(port, 0) << host.child->Output();
  TypingGuest ann(port);
  TypingGuest bob(port);
  ASSERT_TRUE(ann.welcomed() && bob.welcomed()) << host.child->Output();
  const auto taken = [&](std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (ann.keys_taken() < count && std::chrono::steady_clock::now() < until) {
      ann.Pause(5ms);
      bob.Pause(5ms);
    }
    return ann.keys_taken() >= count;
  };
  ann.Type(" 2");
  ASSERT_TRUE(taken(2));
  bob.Type("4");  // the key after Ann's count
  bob.Pause(1s);
  ann.Type("\rx1\rAl\r");
  ASSERT_TRUE(taken(9));
  bob.Type("vxy");  // at player 1's first key question
  bob.Pause(1s);
  ann.Type("kj");
  ASSERT_TRUE(taken(11));
  bob.Type("v");  // her offer to choose her keys again
  bob.Pause(1s);
  ann.Type("n");
  ASSERT_TRUE(taken(12));
  bob.Type("Bo\rabn ");
  ASSERT_TRUE(taken(19));
  for (int i = 0; i < 120 && !ann.gone(); ++i) {
    ann.Pause(500ms);
    if (!ann.gone()) ann.Type(" ");
    bob.Pause(10ms);
  }
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
  const auto keys = ParseRecording(ReadFile(host.record), host.record);
  std::string setup;
  for (std::size_t i = 0; i < keys.size() && i < 19; ++i) setup += static_cast<char>(keys[i].code);
  EXPECT_EQ(setup, " 2\rx1\rAl\rkjnBo\rabn ");
}

TEST(DedicatedHost, SigtermEndsTheMatchWithGoodbyesAndTheRecordingWhole) {
  Player host = DedicatedHost({"--skip-opening"});
  const std::uint16_t port = PortOf(FirstLine(*host.child));
  ASSERT_NE(port, 0) << host.child->Output();
  Player watcher = StartGuest("--watch", port);
  TypingGuest guest(port);
  ASSERT_TRUE(guest.welcomed());
  guest.Type(" 2\r");  // the title card, and half of an answer
  guest.Pause(1s);
  host.child->Signal(SIGTERM);
  guest.Pause(5s);
  EXPECT_TRUE(guest.gone());
  ASSERT_EQ(host.child->Finish(10s), 0) << host.child->Output();
  EXPECT_NE(host.child->Output().find("worm: stopped by SIGTERM: the match ends here\n"),
            std::string::npos)
      << host.child->Output();
  ASSERT_EQ(watcher.child->Finish(10s), 0) << watcher.child->Output();
  const std::string recording = ReadFile(host.record);
  EXPECT_EQ(ParseRecording(recording, host.record).size(), 3u) << recording;
  EXPECT_EQ(ReadFile(watcher.record), recording);
  EXPECT_FALSE(ReadFile(host.screenshot).empty());
}

// A server under a service that starts the next match when one ends: every
// match is kept, the name given naming the newest, the oldest past the
// ones kept going.
TEST(DedicatedHost, EveryMatchIsKeptAndTheNameGivenIsTheNewest) {
  const std::filesystem::path folder = TempPath("matches");
  std::filesystem::create_directories(folder);
  const std::string link = (folder / "last-match.keys").string();
  std::vector<std::string> recordings;
  for (const char* typed : {" 1\r", " 2\r", " 3\r"}) {
    Child host({WORM_BINARY, "--host", "--headless", "--port", "0", "--no-settings",
                "--skip-opening", "--kept-matches", "2", "--record", link});
    const std::uint16_t port = PortOf(FirstLine(host));
    ASSERT_NE(port, 0) << host.Output();
    TypingGuest guest(port);
    ASSERT_TRUE(guest.welcomed());
    guest.Type(typed);
    // The name given names this match once it has its keys: the count
    // typed is this match's own.
    const std::string count = " " + std::to_string(static_cast<int>(typed[1])) + "\n";
    ASSERT_TRUE(WaitUntil(
        [&] {
          const std::string now = ReadFile(link);
          return now.find(count) != std::string::npos && ParseRecording(now, link).size() == 3;
        },
        10s))
        << host.Output();
    host.Signal(SIGTERM);
    ASSERT_EQ(host.Finish(10s), 0) << host.Output();
    recordings.push_back(ReadFile(link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Matches a second apart at least, as a service restarts them.
    std::this_thread::sleep_for(1100ms);
  }
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_symlink()) kept.push_back(ReadFile(entry.path().string()));
  }
  std::vector<std::string> newest{recordings[1], recordings[2]};
  std::sort(kept.begin(), kept.end());
  std::sort(newest.begin(), newest.end());
  EXPECT_EQ(kept, newest);
  EXPECT_NE(recordings[1], recordings[2]);
  std::filesystem::remove_all(folder);
}

TEST(DedicatedHost, ItServesThePageAndNamesItsLinkFirst) {
  const std::filesystem::path page = TempPath("page");
  std::filesystem::create_directories(page);
  std::ofstream(page / "index.html") << "<title>worm</title>";
  Player host = DedicatedHost({"--page", page.string()});
  const std::string line = FirstLine(*host.child);
  const std::uint16_t port = PortOf(line);
  ASSERT_NE(port, 0) << host.child->Output();
  // The link joins this host: http://ADDRESS:PORT/?join=ADDRESS:PORT.
  const std::string said = " and TCP port " + std::to_string(port) + "; the page: http://";
  const auto link = line.find(said);
  ASSERT_NE(link, std::string::npos) << line;
  const std::string where =
      line.substr(link + said.size(), line.find('/', link + said.size()) - (link + said.size()));
  EXPECT_TRUE(where.ends_with(":" + std::to_string(port))) << line;
  EXPECT_TRUE(line.ends_with(where + "/?join=" + where)) << line;
  const std::string answer =
      AskOnce(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 5s);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_TRUE(answer.ends_with("<title>worm</title>")) << answer;
  host.child->Signal(SIGTERM);
  EXPECT_EQ(host.child->Finish(10s), 0) << host.child->Output();
  std::filesystem::remove_all(page);

  // A page asked for that is not there: nothing starts.
  const Ran missing = RunToEnd({WORM_BINARY, "--host", "--headless", "--port", "0", "--no-settings",
                                "--page", page.string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.output,
            "worm: no page to serve in " + page.string() + " (it has no index.html)\n");
}

// With no page of its own nor one installed, a host says so after its first
// line, and how to have one: a friend sent its address would find nothing.
TEST(DedicatedHost, WithoutAPageItSaysSoAndHowToHaveOne) {
  if (std::filesystem::exists(std::filesystem::path(InstalledPageDir()) / "index.html")) {
    GTEST_SKIP() << "a page is installed in " << InstalledPageDir();
  }
  Player bare = DedicatedHost();
  ASSERT_NE(PortOf(FirstLine(*bare.child)), 0) << bare.child->Output();
  WaitUntil([&] { return bare.child->Output().find("scripts/package.sh") != std::string::npos; },
            10s);
  const std::string out = bare.child->Output();
  const std::string second = out.substr(out.find('\n') + 1);
  EXPECT_TRUE(second.starts_with("worm: no web page to serve: browsers cannot join (")) << out;
  EXPECT_NE(second.find("scripts/build-web.sh builds it, then --page build-web/site"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find(" and TCP port "), std::string::npos) << out;
  bare.child->Signal(SIGTERM);
  EXPECT_EQ(bare.child->Finish(10s), 0) << bare.child->Output();
}

}  // namespace
}  // namespace platform::net
