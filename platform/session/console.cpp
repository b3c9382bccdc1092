// SPDX-License-Identifier: GPL-2.0-or-later
//
// getch, kbhit and delay: one queue of typed keys, each taken key heard by
// the session's listeners, the replay read in their place, the game clock and
// the random numbers.
#include "platform/console.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/session/opening_skip.h"
#include "platform/session/session_state.h"

namespace platform {
namespace {

// Before graphics start (the failure path) keys come from the terminal. None
// is awaited when standard input is not a terminal or is at its end.
int TerminalKey() {
  if (!isatty(STDIN_FILENO)) return 0;
  termios saved{};
  const bool raw = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (raw) {
    termios noecho = saved;
    noecho.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    noecho.c_cc[VMIN] = 1;
    noecho.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &noecho);
  }
  unsigned char byte = 0;
  const ssize_t got = read(STDIN_FILENO, &byte, 1);
  if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return got == 1 ? byte : 0;
}

// Whether the key source answers a read at game clock `clock`. Once it has
// run out the keyboard takes over; keys typed while it played are dropped,
// so that they cannot act on a game they never saw.
bool ReplayActive(Session& session, std::int64_t clock) {
  if (!session.replay) return false;
  session.replay->Await(clock);
  // Still answering: a key is known, more may come, or it has settled past
  // `clock` (a host's match that is over still says what came before its end).
  if (!session.replay->Done() || !session.replay->Ended() || session.replay->Settled() > clock) {
    return true;
  }
  session.replay->RanOut();
  session.replay.reset();
  session.keys.Clear();
  return false;
}

// A key that cannot be recorded ends the session at once: a recording that
// silently stops short is worse than none.
// The one place a key is taken: everyone listening hears it.
int Take(Session& session, std::int64_t stamp, std::uint8_t code, KeyFrom from) {
  session.key_again = ++session.keys_taken <= session.keys_most;
  if (!session.key_again) session.keys_most = session.keys_taken;
  for (const auto& listener : session.key_listeners) listener({stamp, code}, from);
  return code;
}

// The clock the session has settled: no key still to be taken can get an
// earlier stamp (a key found waiting keeps the clock it was found at).
std::int64_t SettledClock(const Session& session) {
  std::int64_t settled = session.clock;
  if (session.replay_found_at) settled = std::min(settled, *session.replay_found_at);
  if (const auto first = session.keys.FirstStamp()) settled = std::min(settled, *first);
  return settled;
}

void AtKeyRead(Session& session) {
  if (session.at_first_key_read) std::exchange(session.at_first_key_read, nullptr)(session);
}

// How much faster a round runs while only computer players are alive in it.
constexpr int kFastTimes = 8;
constexpr int kFastWaitMs = 8;
// Over the picture's top right corner, in the colour of the game's banners.
const SurfaceWord kFastWord{"FAST", 600, 8, 14};

// The people's names by their worms at the start of the match: theirs
// whose seats no computer player holds (a guest's robots are the host's).
void ShowNames(Session& session) {
  if (!session.name_tags) return;
  session.name_tags->InPlay(
      session.screen, session.clock,
      [&session](int player) { return !session.robots || !session.robots->Plays(player); },
      session.surface_words);
}

// Whether the waits are shortened from now on, with the word that says so.
void SetFast(Session& session, bool fast) {
  if (session.fast.now == fast) return;
  session.fast.now = fast;
  session.fast.owed = 0;
  auto& words = session.surface_words;
  if (fast) {
    words.push_back(kFastWord);
  } else {
    std::erase(words, kFastWord);
  }
}

}  // namespace

int getch() {
  Session& session = CurrentSession();
  if (!session.graphics.up) return TerminalKey();
  AtKeyRead(session);
  EndOpening(session);
  // A read in play follows a poll that found the key; any other is a
  // question for a person (between rounds, say): real time again.
  if (!std::exchange(session.fast.polled, false)) {
    SetFast(session, false);
    if (session.name_tags) session.name_tags->Asked(session.surface_words);
  }
  // A blocking read takes the next key whatever its stamp.
  if (ReplayActive(session, KeySource::kForever)) {
    const RecordedKey key = session.replay->Take();
    const std::int64_t stamp =
        session.replay->KeepsStamps() ? key.stamp : session.replay_found_at.value_or(session.clock);
    session.replay_found_at.reset();
    return Take(session, stamp, key.code, KeyFrom::Replay());
  }
  // A computer player whose setup question this is answers it.
  if (session.keys.Empty() && session.robots) {
    if (const auto code = session.robots->Answer(session.setup_watch)) {
      session.keys.Push(*code, KeyFrom::Computer());
    }
  }
  if (session.keys.Empty()) session.backend->WaitForKey(session.screen, session.keys);
  session.keys.StampWaiting(session.clock);
  const KeyQueue::Key key = session.keys.Pop();
  return Take(session, *key.stamp, key.code, key.from);
}

int kbhit() {
  Session& session = CurrentSession();
  if (!session.graphics.up) return 0;
  AtKeyRead(session);
  ShowNames(session);
  if (ReplayActive(session, session.clock)) {
    // Done here: no key stamped by now can still come.
    if (session.replay->Done() || session.replay->Next().stamp > session.clock) return 0;
    if (!session.replay_found_at) session.replay_found_at = session.clock;
    return 1;
  }
  session.backend->Poll(session.screen, session.keys);
  TakeOpeningKeys(session);
  // The computer players look at the screen as the game reads the keys,
  // after the people's keys typed by now.
  if (session.robots) {
    session.robots->Play(session.screen, session.setup_watch, session.keys);
    SetFast(session, session.fast.allowed && session.robots->OnlyTheyLive());
  }
  session.keys.StampWaiting(session.clock);
  session.fast.polled = !session.keys.Empty();
  return session.fast.polled ? 1 : 0;
}

void delay(int ms) {
  if (ms <= 0) return;
  Session& session = CurrentSession();
  session.clock += ms;
  if (session.link) session.link->Settled(SettledClock(session));
  if (!session.backend || OpeningFastForwards(session)) return;
  int wall = ms;
  if (session.fast.now) {
    // The game clock goes on by `ms` all the same; the wall clock by an
    // eighth of it, owed until it makes a wait of a few milliseconds, so
    // that the window is not sent a picture for every short step.
    session.fast.owed += ms;
    if (session.fast.owed < kFastTimes * kFastWaitMs) return;
    wall = session.fast.owed / kFastTimes;
    session.fast.owed %= kFastTimes;
  }
  session.backend->Wait(wall, session.screen, session.keys);
  TakeOpeningKeys(session);
}

std::int64_t gameclock() { return CurrentSession().clock; }

int rand() {
  std::uint32_t& seed = CurrentSession().seed;
  seed = seed * 22695477u + 1u;
  return static_cast<int>((seed >> 16) & 0x7fffu);
}

int random(int n) {
  // The product is taken in 32 bits, as the game's own generator did.
  const auto product =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(rand()) * static_cast<std::uint32_t>(n));
  return product / 32768;
}

}  // namespace platform
