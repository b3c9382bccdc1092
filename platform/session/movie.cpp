// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/session/movie.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "platform/session/session_state.h"
#include "platform/text/halt.h"

namespace platform {
namespace {

std::string CannotWrite(const std::string& path, const std::string& why) {
  return path + ": cannot write: " + why;
}

bool IsRegularOrAbsent(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

}  // namespace

MovieFile::MovieFile(std::string path, MovieCut cut) : path_(std::move(path)), cut_(cut) {}

MovieFile::~MovieFile() { Drop(); }

void MovieFile::Drop() {
  movie_.reset();
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

std::optional<std::string> MovieFile::Start() {
  struct stat info {};
  if (::stat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return CannotWrite(path_, std::strerror(EISDIR));
  }
  int fd = -1;
  if (IsRegularOrAbsent(path_)) {
    // A hidden file of its own beside the name, renamed into place at the
    // end: a run that fails leaves an older movie as it was.
    namespace fs = std::filesystem;
    const fs::path target(path_);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string base = target.filename().string();
    base.resize(std::min(base.size(), static_cast<std::size_t>(NAME_MAX) - 8));
    std::string name = (dir / ("." + base + ".XXXXXX")).string();
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return CannotWrite(path_, std::strerror(errno));
    temporary_ = name;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  } else {
    // A pipe or a terminal: written straight into.
    fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return CannotWrite(path_, std::strerror(errno));
  }
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    const int error = errno;
    ::close(fd);
    Drop();
    return CannotWrite(path_, std::strerror(error));
  }
  std::string why;
  movie_ = GifMovie::Start(file_, why);
  if (!movie_) {
    Drop();
    return CannotWrite(path_, why);
  }
  return std::nullopt;
}

void MovieFile::Show(const Framebuffer& screen, std::int64_t from, std::int64_t until) {
  // The screen of a wait is the one at every time within it: the movie
  // starts with the wait its cut starts in.
  if (!movie_ || finished_ || until <= cut_.from_ms) return;
  const std::int64_t at = std::max(from, cut_.from_ms);
  // After a rewind the same screens come again: only what is new is filmed.
  if (last_ms_ && at <= *last_ms_) return;
  const bool ends = cut_.to_ms && until > *cut_.to_ms;
  if (cut_.to_ms && at > *cut_.to_ms) return;
  last_ms_ = at;
  if (!movie_->Show(screen, at - cut_.from_ms, ends)) {
    const std::string why = CannotWrite(path_, movie_->error());
    Drop();
    finished_ = true;
    throw Halt{kStatusOutputLost, why};
  }
  if (ends) {
    if (const auto error = Finish(screen, *cut_.to_ms)) throw Halt{kStatusOutputLost, *error};
  }
}

std::optional<std::string> MovieFile::Finish(const Framebuffer& screen, std::int64_t ms) {
  if (finished_) return std::nullopt;
  finished_ = true;
  if (!movie_) return std::nullopt;
  // A cut past the end of the replay ends with it, on the screen as it
  // stands; one that starts after it is the last screen alone.
  std::int64_t end = cut_.to_ms ? std::min(ms, *cut_.to_ms) : ms;
  end = std::max(end, cut_.from_ms);
  bool ok = true;
  if (!last_ms_ || ms <= end) ok = movie_->Show(screen, end - cut_.from_ms, true);
  ok = ok && movie_->End(end - cut_.from_ms);
  std::string why = ok ? std::string() : movie_->error();
  movie_.reset();
  if (ok && std::fclose(file_) != 0) {
    ok = false;
    why = std::strerror(errno);
  } else if (!ok) {
    std::fclose(file_);
  }
  file_ = nullptr;
  if (ok && !temporary_.empty() && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  if (ok) {
    temporary_.clear();
    return std::nullopt;
  }
  Drop();
  return CannotWrite(path_, why);
}

namespace {

class Filming final : public Backend {
 public:
  Filming(std::unique_ptr<Backend> inner, Session& session)
      : inner_(std::move(inner)), session_(session) {}

  void Wait(int ms, Framebuffer& screen, KeyQueue& keys) override {
    Film(screen, session_.clock - ms);  // the wait is from then to now
    inner_->Wait(ms, screen, keys);
  }
  void Poll(Framebuffer& screen, KeyQueue& keys) override { inner_->Poll(screen, keys); }
  void WaitForKey(Framebuffer& screen, KeyQueue& keys) override {
    // The keyboard's turn: the recording has run out, and so has the movie.
    if (!session_.replay) Finish(screen, session_.clock);
    inner_->WaitForKey(screen, keys);
  }
  void Flush(Framebuffer& screen) override { inner_->Flush(screen); }

 private:
  // What the screen shows from `ms` on: the movie's while the replay lasts;
  // once it has run out the movie ends with the screen as it was left.
  void Film(const Framebuffer& screen, std::int64_t from) {
    MovieFile* movie = session_.movie.get();
    if (!movie || movie->finished()) return;
    // Headless, the program ends at the first key read after the
    // recording, and the movie with it.
    if (session_.replay || session_.headless) {
      movie->Show(screen, from, session_.clock);
    } else {
      Finish(screen, from);
    }
  }
  // The movie ends at `at` with `screen`, the one shown from then on.
  void Finish(const Framebuffer& screen, std::int64_t at) {
    MovieFile* movie = session_.movie.get();
    if (!movie || movie->finished()) return;
    if (const auto error = movie->Finish(screen, at)) {
      throw Halt{kStatusOutputLost, *error};
    }
  }
  std::unique_ptr<Backend> inner_;
  Session& session_;
};

}  // namespace

std::unique_ptr<Backend> FilmedBackend(std::unique_ptr<Backend> inner, Session& session) {
  return std::make_unique<Filming>(std::move(inner), session);
}

}  // namespace platform
