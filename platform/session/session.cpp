// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/session/session.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <variant>
#include <vector>

#include "platform/backends/stop_signals.h"
#include "platform/graphics.h"
#include "platform/keys/pad_list.h"
#include "platform/net/start.h"
#include "platform/session/kept_matches.h"
#include "platform/session/options.h"
#include "platform/session/outputs.h"
#include "platform/session/session_state.h"
#include "platform/session/setup_keeper.h"
#include "platform/session/share.h"
#include "platform/session/testing.h"
#include "platform/settings/paths.h"
#include "platform/text/halt.h"
#include "platform/text/regular_file.h"
#include "platform/text/say.h"

namespace platform {

namespace {

// What the next key the game takes answers, as a host's guard of its
// players' keys takes it.
net::KeyRole KeyRoleOf(const SetupWatch& watch) {
  const SetupQuestion& asking = watch.Asking();
  switch (asking.kind) {
    case SetupQuestion::Kind::kName:
    case SetupQuestion::Kind::kKeysAgain:
      return {asking.player, -1, false};
    case SetupQuestion::Kind::kKey:
      return {asking.player, asking.key, false};
    case SetupQuestion::Kind::kWormCount:
    case SetupQuestion::Kind::kWormCountKey:
    case SetupQuestion::Kind::kMode:
    case SetupQuestion::Kind::kWinningScore:
      return {0, -1, false, true};
    default:
      return {0, -1, watch.Over(), false, watch.Over() && watch.WaitsForAnyKey()};
  }
}

// What the game asks, as a backend is told it.
Asking AskingOf(const SetupWatch& watch) {
  const SetupQuestion& asking = watch.Asking();
  Asking said{.player = asking.player, .binding = asking.key, .attack = watch.AttackMode()};
  switch (asking.kind) {
    case SetupQuestion::Kind::kWormCount:
      said.what = Asking::What::kCount;
      break;
    case SetupQuestion::Kind::kMode:
      said.what = Asking::What::kMode;
      break;
    case SetupQuestion::Kind::kWinningScore:
      said.what = Asking::What::kScore;
      break;
    case SetupQuestion::Kind::kName:
      said.what = Asking::What::kName;
      break;
    case SetupQuestion::Kind::kKey:
      said.what = Asking::What::kKey;
      break;
    case SetupQuestion::Kind::kKeysAgain:
      said.what = Asking::What::kKeysAgain;
      break;
    default:
      said.what = Asking::What::kNothing;
      break;
  }
  return said;
}

Session* g_session = nullptr;
std::optional<std::vector<std::string>> g_font_dirs;
testing::BackendWrapper g_backend_wrapper;

// Makes `session` the current one for as long as it lives.
class SessionScope {
 public:
  explicit SessionScope(Session& session) {
    if (g_session) throw std::logic_error("a session is already running");
    session.font_dirs = g_font_dirs.value_or(DefaultFontDirs());
    // Every session's watcher hears its keys, after those that can end it.
    session.key_listeners.push_back(
        [&watch = session.setup_watch](const RecordedKey& key, KeyFrom) {
          watch.KeyTaken(key.code);
        });
    session.make_backend = [&session, wrapper = g_backend_wrapper](std::string& error) {
      std::unique_ptr<Backend> backend =
          session.headless ? MakeHeadlessBackend() : MakeWindowBackend(session.window, error);
      if (!backend) return backend;
      if (session.link) backend = session.link->Wrap(std::move(backend));
      if (session.timeline) backend = TimelineBackend(std::move(backend), session);
      if (session.movie) backend = FilmedBackend(std::move(backend), session);
      return wrapper ? wrapper(std::move(backend)) : std::move(backend);
    };
    g_session = &session;
  }
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;
  ~SessionScope() { g_session = nullptr; }
};

struct Ended {
  int status = 0;
  std::string message;
  std::optional<std::int64_t> rewind{};  // the timeline went back to this time
};

// Runs the game; a Halt from inside a wait ends it with its status.
Ended Play(GameFn game) {
  try {
    return {game(), {}};
  } catch (const Halt& halt) {
    return {halt.status, halt.message};
  } catch (const TimelineRewind& rewind) {
    return {0, {}, rewind.to_ms};
  }
}

// The stamp of the last key of `keys`: how long the recording plays.
std::int64_t LastStamp(const RecordedKeys& keys) {
  std::int64_t last = 0;
  for (RecordedKeys::Cursor cursor(keys); !cursor.Done();) last = cursor.Take().stamp;
  return last;
}

// The session as it was before the game started, for the recording to play
// again from its start; the window (or the page) stays open for the next
// initgraph to take back, and the timeline goes on as it was.
void StartAgain(Session& session) {
  auto kept = std::make_shared<std::unique_ptr<Backend>>(std::move(session.backend));
  session.make_backend = [kept](std::string&) { return std::move(*kept); };
  session.screen = Framebuffer{};
  session.graphics = GraphicsState{};
  session.keys.Clear();
  session.replay = std::make_unique<Replay>(RecordedKeys(*session.replay_keys));
  session.replay_found_at.reset();
  session.opening_over = false;
  session.opening_skipped = session.opening == settings::Opening::kSkip;
  session.totals = MatchTotals{};
  session.setup_watch = SetupWatch{};
  session.clock = 0;
  session.seed = session.replay_seed;
  session.console_y = 0;
  session.keys_taken = 0;
}

// The screenshot of the program's session, once graphics have started.
std::optional<std::string> WriteScreenshot(const Session& session,
                                           const std::optional<ScreenshotFile>& screenshot) {
  if (!screenshot || !session.graphics.up) return std::nullopt;
  return screenshot->Write(session.screen);
}

// What EndProgramNow finishes: the session of RunProgram and its screenshot.
struct Program {
  const Session* session;
  const std::optional<ScreenshotFile>* screenshot;
};
std::optional<Program> g_program;

class ProgramScope {
 public:
  ProgramScope(const Session& session, const std::optional<ScreenshotFile>& screenshot) {
    g_program = Program{&session, &screenshot};
  }
  ProgramScope(const ProgramScope&) = delete;
  ProgramScope& operator=(const ProgramScope&) = delete;
  ~ProgramScope() { g_program.reset(); }
};

// A headless session whose keys come from `recording`, given as text; a
// malformed one is the caller's mistake.
void MakeHeadless(Session& session, std::string_view recording) {
  session.headless = true;
  try {
    session.replay =
        std::make_unique<Replay>(ParseRecording(recording, "recording", &session.seed));
  } catch (const RecordingError& error) {
    throw std::invalid_argument(error.what());
  }
}

// Seats the computer players, who hear every key taken.
void SeatComputers(Session& session, int players, std::vector<settings::ComputerLevel> levels,
                   int go_on, robots::MindMaker minds = {}) {
  session.robots = std::make_unique<robots::Robots>(players, std::move(levels), session.seed,
                                                    session.pad_claims, go_on, std::move(minds));
  // Before the watcher's own listener: they hear a key with the question it
  // answers.
  session.key_listeners.push_back(
      [&robots = *session.robots, &watch = session.setup_watch](const RecordedKey& key, KeyFrom) {
        robots.Taken(key.code, watch);
      });
}
int Fail(const std::string& message) {
  text::Say(message);
  return kStatusBadStart;
}

}  // namespace

Session& CurrentSession() {
  if (!g_session) throw std::logic_error("no session is running");
  return *g_session;
}

// Only the folder fixed at build time: an installed program started from any
// folder finds the same font, and never picks up a stray file where it was
// started.
std::vector<std::string> DefaultFontDirs() { return {WORM_FONT_DIR}; }

namespace {

// The settings in force: the file's (unless --no-settings) under the
// command line's, and the name of the file they were read from (empty when
// none was: no output may be that file). A bad file is a SettingsError.
struct LoadedSettings {
  settings::InForce in_force;
  std::string file;
};

LoadedSettings LoadSettings(const Options& options) {
  LoadedSettings loaded;
  std::vector<settings::Assignment> file;
  if (!options.no_settings) {
    if (!options.settings_file.empty()) {
      file = settings::ReadSettingsFile(options.settings_file, true);
      loaded.file = options.settings_file;
    } else if (const auto path = settings::DefaultSettingsPath()) {
      file = settings::ReadSettingsFile(*path, false);
      // A default file that is not there was not read; an output may make it.
      std::error_code error;
      if (std::filesystem::exists(*path, error)) loaded.file = *path;
    }
  }
  loaded.in_force = settings::Resolve(file, options.settings);
  return loaded;
}

// A guest follows another machine's match: its setup is the host's.
bool IsGuest(const Options& options) {
  return options.net.role == NetRole::kJoin || options.net.role == NetRole::kWatch;
}

std::uint32_t FreshSeed() {
  std::random_device device;
  return device();
}

}  // namespace

namespace {

// What the command line and the settings ask this run to play.
struct Asked {
  Options options;
  LoadedSettings loaded;
};

// Reads the command line and the settings. A run that ends there (help,
// version, the settings or pads shown, a mistake) gives its exit status.
std::variant<Asked, int> ReadAsked(int argc, const char* const* argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = ParseOptions(args);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    text::Say(*error, "\nTry 'worm --help'.");
    return kStatusBadStart;
  }
  Asked asked{std::move(std::get<Options>(parsed)), {}};
  const Options& options = asked.options;
  if (options.help) {
    std::cout << Usage();
    return kStatusOk;
  }
  if (options.version) {
    std::cout << "worm " << WORM_VERSION << '\n';
    return kStatusOk;
  }
  try {
    asked.loaded = LoadSettings(options);
  } catch (const settings::SettingsError& error) {
    return Fail(error.what());
  }
  if (options.show_settings) {
    std::cout << settings::Show(asked.loaded.in_force);
    return kStatusOk;
  }
  const settings::Settings& chosen = asked.loaded.in_force.values;
  if (options.list_pads) return ListPads(std::cout, chosen.pad_mappings);
  if (!options.share.empty()) return PrintShareLink(options.share, chosen.page_url);
  if (options.net.role == NetRole::kLobby) return net::RunLobbyServer(NetInForce(options, chosen));
  if (options.net.role == NetRole::kFind) {
    // A match found and chosen is then joined or watched as if asked for.
    NetOptions found = NetInForce(options, chosen);
    if (const auto status = net::FindMatch(found)) return *status;
    asked.options.net.role = found.role;
    asked.options.net.address = found.address;
    asked.options.net.port = found.port;
  }
  return asked;
}

// Where the keys come from before the link: the keyboard, or a recording
// (--replay, or the kept setup of --again) played first. Also settles the
// window, the opening, the seed and whether this match's setup is kept.
// A mistake gives the exit status.
std::optional<int> ChooseKeys(Session& session, Asked& asked, KeptSetupUse& setup) {
  const Options& options = asked.options;
  settings::Settings& chosen = asked.loaded.in_force.values;
  session.headless = options.headless;
  session.window = {.scale = chosen.scale,
                    .fullscreen = chosen.fullscreen,
                    .scaling = chosen.scaling,
                    .key_repeat = chosen.key_repeat,
                    .pause_key = chosen.pause_key,
                    .pause_on_focus_loss = chosen.pause_on_focus_loss,
                    .verbose = options.verbose,
                    .pad_mappings = chosen.pad_mappings,
                    .pad_claims = &session.pad_claims,
                    .asking = [&watch = session.setup_watch] { return AskingOf(watch); },
                    .words = &session.surface_words};
  session.fast.allowed = chosen.fast_forward;
  // A match a person starts at the keyboard is the one --again plays next;
  // a headless run, the replay of a recording or another machine's match is
  // nobody's new match here.
  const auto state_directory = settings::StateDirectory();
  const bool keeps_setup = !session.headless && options.replay.empty() && !IsGuest(options) &&
                           state_directory.has_value();
  if (state_directory) setup = {KeptSetupPath(*state_directory), options.again, keeps_setup};
  if (const auto clash = OutputsClash(options, setup, asked.loaded.file)) return Fail(*clash);
  session.opening = options.again ? settings::Opening::kSkip : chosen.opening;
  session.opening_skipped = session.opening == settings::Opening::kSkip;
  // A replayed recording brings its own seed (1 when it names none); the
  // kept setup answers of --again do not, so the setting holds there.
  session.seed = chosen.seed ? *chosen.seed : FreshSeed();
  try {
    if (!options.replay.empty()) {
      RecordedKeys keys = ReadRecordingFile(options.replay, &session.seed);
      // In a window or the page the timeline may play it again.
      if (!session.headless) {
        session.replay_keys = keys;
        session.replay_seed = session.seed;
      }
      session.replay = std::make_unique<Replay>(std::move(keys));
    } else if (options.again) {
      if (setup.path.empty() || !std::filesystem::exists(setup.path)) {
        return Fail("no match has been started on this machine yet: nothing to play again");
      }
      if (const text::OpenedFile kept = text::OpenRegularFile(setup.path); kept.fd < 0) {
        if (kept.error == 0)
          return Fail(setup.path + ": " + kept.other_kind + ", not a kept setup");
      } else {
        ::close(kept.fd);
      }
      session.replay = std::make_unique<Replay>(ReadRecordingFile(setup.path));
      // The same computer players at the same levels, unless this command
      // line says otherwise; a setup kept with none named keeps the
      // settings in force.
      std::vector<std::string_view> given;
      for (const settings::Assignment& assignment : options.settings) {
        given.push_back(assignment.setting->name);
      }
      ReadKeptComputers(setup.path, chosen, given);
    }
  } catch (const RecordingError& error) {
    return Fail(error.what());
  }
  return std::nullopt;
}

// The files the run writes, each tried before anything is drawn so that a
// bad path is reported at once instead of after a whole match (the
// screenshot's own file is not touched until it is written), and those who
// hear the keys here: the recorder, the setup keeper, the computer players.
// A mistake gives the exit status.
std::optional<int> MakeOutputs(Session& session, const Asked& asked, const KeptSetupUse& setup,
                               std::optional<ScreenshotFile>& screenshot) {
  const Options& options = asked.options;
  const settings::Settings& chosen = asked.loaded.in_force.values;
  if (!options.screenshot.empty()) {
    screenshot.emplace(options.screenshot);
    if (const auto error = screenshot->Probe()) return Fail(*error);
  }
  if (!options.movie.empty()) {
    session.movie = std::make_unique<MovieFile>(options.movie, options.movie_cut);
    if (const auto error = session.movie->Start()) return Fail(*error);
  }
  if (!options.record.empty()) {
    std::string error;
    // A dedicated host plays match after match: each is kept in a file of
    // its own, the name it was given naming the newest.
    std::shared_ptr<const KeptMatches> kept;
    if (NetInForce(options, chosen).dedicated) {
      if (auto matches = KeptMatches::For(options.record, static_cast<std::size_t>(chosen.kept_matches),
                                          std::chrono::system_clock::now())) {
        kept = std::make_shared<const KeptMatches>(std::move(*matches));
      }
    }
    session.recorder = RecordingWriter::Create(kept ? kept->path() : options.record, error);
    if (!session.recorder) return Fail(error);
    // A key that cannot be recorded ends the session at once: a recording
    // that silently stops short is worse than none.
    session.key_listeners.push_back(
        [&session, kept, begun = false](const RecordedKey& key, KeyFrom) mutable {
      if (!session.recorder || session.key_again) return;
      std::string write_error;
      if (!session.recorder->Write(key, write_error)) {
        session.recorder.reset();
        throw Halt{kStatusOutputLost, write_error};
      }
      if (kept && !begun) {
        begun = true;
        if (const auto trouble = kept->Begun()) text::Say(*trouble);
      }
    });
  }
  if (setup.kept) {
    session.setup_keeper = std::make_unique<SetupKeeper>(
        setup.path, IsGuest(options) ? std::string() : ComputersHeader(chosen));
    session.key_listeners.push_back([&keeper = *session.setup_keeper](
                                        const RecordedKey& key, KeyFrom) { keeper.KeyTaken(key); });
  }
  if (chosen.show_names && !session.headless && (chosen.computer_players > 0 || IsGuest(options))) {
    session.name_tags = std::make_unique<NameTags>();
  }
  // A guest's worms are played where the match is hosted.
  if (chosen.computer_players > 0 && !IsGuest(options)) {
    SeatComputers(session, chosen.computer_players, chosen.computer_levels,
                  session.headless ? -1 : 0);
  }
  return std::nullopt;
}

// Once nothing else can fail: a host is then open to guests, and a guest
// has been welcomed and plays the host's stream with the host's seed. A
// link that cannot start gives the exit status.
std::optional<int> StartLink(Session& session, const Asked& asked) {
  const Options& options = asked.options;
  if (options.net.role == NetRole::kNone) return std::nullopt;
  net::GuestStart link = net::StartLink(
      NetInForce(options, asked.loaded.in_force.values), session.seed,
      {session.headless, session.clock, session.screen,
       [&watch = session.setup_watch] { return KeyRoleOf(watch); },
       [&watch = session.setup_watch] {
         return net::SetupFacts{watch.Worms(), watch.Mode(), watch.WinningScore(), watch.Over()};
       }});
  if (!link.link) {
    text::Say(link.error);
    return link.status;
  }
  session.link = std::move(link.link);
  if (link.source) {
    session.replay = std::move(link.source);
    session.seed = link.seed;
  }
  session.key_listeners.push_back(
      [&peer = *session.link](const RecordedKey& key, KeyFrom from) { peer.Taken(key, from); });
  return std::nullopt;
}

// After the game: the other side is told, the halt's message said and the
// screenshot written; a screenshot that cannot be is a lost output.
int EndPlay(Session& session, const Ended& ended, const std::optional<ScreenshotFile>& screenshot) {
  int status = ended.status;
  if (session.link) session.link->End(status);
  if (!ended.message.empty()) text::Say(ended.message);
  // A movie the replay did not end (the program ended first) ends here.
  if (session.movie && !session.movie->finished()) {
    if (const auto error = session.movie->Finish(session.screen, session.clock)) {
      text::Say(*error);
      if (status == kStatusOk) status = kStatusOutputLost;
    }
  }
  // The closing screen names only the victor: the whole count goes to the
  // terminal.
  if (const auto totals = session.totals.Line()) std::cout << *totals << std::endl;
  if (const auto error = WriteScreenshot(session, screenshot)) {
    text::Say(*error);
    if (status == kStatusOk) status = kStatusOutputLost;
  }
  return status;
}

// Plays the game in `session` and ends it; a run stopped by a signal ends by
// that signal once everything is written.
int PlayAndEnd(Session& session, GameFn game, const std::optional<ScreenshotFile>& screenshot) {
  SessionScope scope(session);
  const ProgramScope program(session, screenshot);
  WindowStopSignals stop(!session.headless);
  Ended ended = Play(game);
  while (ended.rewind) {
    StartAgain(session);
    ended = Play(game);
  }
  const int status = EndPlay(session, ended, screenshot);
  stop.EndByTheSignal();
  return status;
}

}  // namespace

int RunProgram(int argc, const char* const* argv, GameFn game) {
  auto read = ReadAsked(argc, argv);
  if (const int* status = std::get_if<int>(&read)) return *status;
  Asked& asked = std::get<Asked>(read);
  // A recording written into a pipe that was closed is a write that failed,
  // not a reason to die without a word.
  std::signal(SIGPIPE, SIG_IGN);

  Session session;
  KeptSetupUse setup;
  std::optional<ScreenshotFile> screenshot;
  if (const auto status = ChooseKeys(session, asked, setup)) return *status;
  if (const auto status = MakeOutputs(session, asked, setup, screenshot)) return *status;
  if (const auto status = StartLink(session, asked)) return *status;
  // A replay in a window or the page has its timeline, unless it is shown
  // to guests or computer players sit at it: their sides of it go on as
  // the game does and cannot be played again.
  if (session.replay_keys && !session.link && !session.robots) {
    session.timeline = std::make_unique<Timeline>(LastStamp(*session.replay_keys));
  }
  if (session.recorder) session.recorder->WriteSeed(session.seed);
  return PlayAndEnd(session, game, screenshot);
}

[[noreturn]] void EndProgramNow(int status, const std::string& message) {
  if (g_program) {
    if (const auto error = WriteScreenshot(*g_program->session, *g_program->screenshot)) {
      text::Say(*error);
    }
  }
  text::Say(message);
  std::_Exit(status);
}

namespace {

HeadlessResult PlayHeadless(std::string_view recording, GameFn game,
                            std::function<void(Session&)> at_first_key_read = {},
                            bool muted = false, const Computers& computers = {}) {
  Session session;
  MakeHeadless(session, recording);
  if (computers.players > 0) {
    SeatComputers(session, computers.players, computers.levels, computers.go_on, computers.minds);
    session.robots->TimeDecisions(computers.decision_ns);
  }
  session.at_first_key_read = std::move(at_first_key_read);
  session.drawing_muted = muted;
  SessionScope scope(session);
  HeadlessResult result;
  result.status = Play(game).status;
  result.screen = session.screen;
  result.clock = session.clock;
  return result;
}

TitleCardState StateOf(const Session& session) {
  const GraphicsState& g = session.graphics;
  return {session.screen, session.clock, session.seed, session.console_y,
          g.colour,       g.fillcolour,  g.font,       g.charsize};
}

}  // namespace

HeadlessResult RunHeadless(std::string_view recording, GameFn game) {
  return PlayHeadless(recording, game);
}

HeadlessResult RunHeadless(std::string_view recording, GameFn game, const Computers& computers) {
  return PlayHeadless(recording, game, {}, false, computers);
}

HeadlessResult RunHeadlessSaving(std::string_view recording, GameFn game, TitleCardState& saved) {
  return PlayHeadless(recording, game, [&](Session& session) { saved = StateOf(session); });
}

HeadlessResult RunHeadlessFrom(const TitleCardState& start, std::string_view recording,
                               GameFn game) {
  auto arrive = [&](Session& session) {
    session.drawing_muted = false;
    const GraphicsState& g = session.graphics;
    if (session.clock != start.clock || session.seed != start.seed ||
        session.console_y != start.console_y || g.colour != start.colour ||
        g.fillcolour != start.fillcolour || g.font != start.font || g.charsize != start.charsize) {
      throw std::logic_error("the game came to its first key read otherwise than the saved one");
    }
    session.screen = start.screen;
  };
  return PlayHeadless(recording, game, arrive, true);
}

namespace {
// The session behind a ScopedHeadless; only one exists at a time.
struct Scoped {
  Session session;
  std::optional<SessionScope> scope;
};
std::unique_ptr<Scoped> g_scoped;
}  // namespace

ScopedHeadless::ScopedHeadless(std::string_view recording) {
  if (g_scoped) throw std::logic_error("a ScopedHeadless is already alive");
  auto scoped = std::make_unique<Scoped>();
  MakeHeadless(scoped->session, recording);
  scoped->scope.emplace(scoped->session);
  int driver = 0;
  int mode = 0;
  initgraph(&driver, &mode, "");
  g_scoped = std::move(scoped);
}

ScopedHeadless::~ScopedHeadless() { g_scoped.reset(); }

const Framebuffer& ScopedHeadless::screen() const { return g_scoped->session.screen; }

namespace testing {

void SetFontDirs(std::optional<std::vector<std::string>> dirs) { g_font_dirs = std::move(dirs); }

void SetBackendWrapper(BackendWrapper wrapper) { g_backend_wrapper = std::move(wrapper); }

}  // namespace testing
}  // namespace platform
