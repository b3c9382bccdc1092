#include "platform/session/session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "platform/graphics.h"
#include "platform/screen/png.h"
#include "platform/session/halt.h"
#include "platform/session/options.h"
#include "platform/session/session_state.h"
#include "platform/session/testing.h"

namespace platform {
namespace {

Session* g_session = nullptr;
std::optional<std::vector<std::string>> g_font_dirs;
testing::BackendWrapper g_backend_wrapper;

// Makes `session` the current one for as long as it lives.
class SessionScope {
 public:
  explicit SessionScope(Session& session) {
    if (g_session) throw std::logic_error("a session is already running");
    session.font_dirs = g_font_dirs.value_or(DefaultFontDirs());
    g_session = &session;
  }
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;
  ~SessionScope() { g_session = nullptr; }
};

// Runs the game; a Halt from inside a wait ends it with its status.
int Play(GameFn game) {
  try {
    return game();
  } catch (const Halt& halt) {
    return halt.status;
  }
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// A headless session whose keys come from `recording`, given as text; a
// malformed one is the caller's mistake.
void MakeHeadless(Session& session, std::string_view recording) {
  session.headless = true;
  try {
    session.replay.emplace(ParseRecording(recording, "recording"));
  } catch (const RecordingError& error) {
    throw std::invalid_argument(error.what());
  }
}

int Fail(const std::string& message) {
  std::cerr << "worm: " << message << '\n';
  return 2;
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

int RunProgram(int argc, const char* const* argv, GameFn game) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = ParseOptions(args);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    std::cerr << "worm: " << *error << "\nTry 'worm --help'.\n";
    return 2;
  }
  const Options& options = std::get<Options>(parsed);
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  if (options.version) {
    std::cout << "worm " << WORM_VERSION << '\n';
    return 0;
  }

  Session session;
  session.headless = options.headless;
  session.window = {options.scale, options.fullscreen};
  if (!options.replay.empty()) {
    try {
      session.replay.emplace(ReadRecordingFile(options.replay));
    } catch (const RecordingError& error) {
      return Fail(error.what());
    }
  }
  // Both output files are opened before anything is drawn, so that a bad
  // path is reported at once instead of after a whole match.
  std::unique_ptr<std::FILE, FileCloser> screenshot;
  if (!options.screenshot.empty()) {
    screenshot.reset(std::fopen(options.screenshot.c_str(), "wb"));
    if (!screenshot) return Fail(options.screenshot + ": cannot write: " + std::strerror(errno));
  }
  if (!options.record.empty()) {
    std::string error;
    session.recorder = RecordingWriter::Create(options.record, error);
    if (!session.recorder) return Fail(error);
  }

  SessionScope scope(session);
  int status = Play(game);
  if (screenshot && session.graphics.up) {
    std::string error;
    if (!WritePng(screenshot.get(), session.screen, error)) {
      status = Fail(options.screenshot + ": cannot write: " + error);
    }
  }
  return status;
}

HeadlessResult RunHeadless(std::string_view recording, GameFn game) {
  Session session;
  MakeHeadless(session, recording);
  SessionScope scope(session);
  HeadlessResult result;
  result.status = Play(game);
  result.screen = session.screen;
  result.clock = session.clock;
  return result;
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

std::unique_ptr<Backend> WrapBackend(std::unique_ptr<Backend> backend) {
  return g_backend_wrapper ? g_backend_wrapper(std::move(backend)) : std::move(backend);
}

}  // namespace testing
}  // namespace platform
