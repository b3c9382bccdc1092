// SPDX-License-Identifier: GPL-2.0-or-later
//
// What one run of the program holds; shared by the files of platform/ alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/keys/key_queue.h"
#include "platform/keys/key_source.h"
#include "platform/keys/pad_claims.h"
#include "platform/keys/recording.h"
#include "platform/keys/setup_watch.h"
#include "platform/net/link.h"
#include "platform/robots/robots.h"
#include "platform/screen/framebuffer.h"
#include "platform/screen/stroked_font.h"
#include "platform/session/movie.h"
#include "platform/session/name_tags.h"
#include "platform/session/setup_keeper.h"
#include "platform/session/timeline.h"
#include "platform/session/totals.h"
#include "platform/settings/settings.h"

namespace platform {

struct GraphicsState {
  bool up = false;  // initgraph succeeded
  int result = -1;  // graphresult()
  std::string error;
  int colour = 15;
  int fillcolour = 15;
  int font = 0;
  int charsize = 1;
  std::unique_ptr<StrokedFont> stroked;
  bool stroked_tried = false;
};

struct Session {
  // First, so that it goes last: the backend and the key source that it
  // hands out lean on it.
  std::unique_ptr<Link> link;
  // A replay's timeline in a window or the page, kept across the runs it
  // starts again from the start (null: none).
  std::unique_ptr<Timeline> timeline;
  std::optional<RecordedKeys> replay_keys;  // the recording, to start it again
  std::uint32_t replay_seed = kGameSeed;
  // Keys taken in this run, and the most any run took: a run started again
  // takes the keys of the runs before it again, which their listeners that
  // keep them (the recorder) have had already.
  std::int64_t keys_taken = 0;
  std::int64_t keys_most = 0;
  bool key_again = false;  // the key being heard was heard in a run before

  bool headless = false;
  WindowSettings window;
  std::vector<std::string> font_dirs;

  Framebuffer screen;
  std::unique_ptr<Backend> backend;
  // What initgraph starts the screen with (the window, or none when
  // headless); null or failing with `error` when there is no screen to have.
  std::function<std::unique_ptr<Backend>(std::string& error)> make_backend;
  GraphicsState graphics;

  KeyQueue keys;
  // The pad numbers real pads have had and computer players hold, and the
  // computer players themselves (none: every worm is a person's).
  PadClaims pad_claims;
  std::unique_ptr<robots::Robots> robots;
  std::unique_ptr<KeySource> replay;            // a recording, or a host's match live
  std::optional<std::int64_t> replay_found_at;  // when a read first found the next replayed key
  std::unique_ptr<RecordingWriter> recorder;
  std::unique_ptr<MovieFile> movie;  // --movie, while the replay plays
  // Who hears each key the game takes, with its stamp and who put it in the
  // queue, in this order: the recorder first, so that a key it cannot write
  // reaches no one else.
  std::vector<std::function<void(const RecordedKey&, KeyFrom)>> key_listeners;

  // The opening (everything before the game's first key read): how it runs,
  // and whether it is over or being fast-forwarded (platform/session/opening_skip.h).
  settings::Opening opening = settings::Opening::kPlay;
  bool opening_over = false;
  bool opening_skipped = false;
  std::unique_ptr<SetupKeeper> setup_keeper;  // in a window: for --again
  MatchTotals totals;      // kept from what the game draws, for the terminal at the end
  SetupWatch setup_watch;  // the setup question being asked

  // While only computer players' worms are alive the waits of a round are
  // shortened (the `fast-forward` setting): whether they may be and are,
  // and the milliseconds of wall clock owed to the next wait.
  struct FastForward {
    bool allowed = false;
    bool now = false;
    int owed = 0;
    bool polled = false;  // the last poll found a key: the next read is in play
  } fast;
  // What the window shows over the picture (platform/backend.h), and the
  // people's names among it at the start (null: not shown).
  std::vector<SurfaceWord> surface_words;
  std::unique_ptr<NameTags> name_tags;

  std::int64_t clock = 0;
  std::uint32_t seed = kGameSeed;
  int console_y = 0;  // where the next console line goes

  // Called once, at the first key read once graphics are up (a fast start
  // from a saved title card); while `drawing_muted`, nothing is drawn.
  std::function<void(Session&)> at_first_key_read;
  bool drawing_muted = false;
};

// The running session; throws std::logic_error when there is none.
Session& CurrentSession();

// The font directories used when a session starts: the one fixed at build
// time alone (never the current directory).
std::vector<std::string> DefaultFontDirs();

}  // namespace platform
