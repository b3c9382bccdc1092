// SPDX-License-Identifier: GPL-2.0-or-later
//
// Recordings: one key a line, "<ms> <code>", the stamp in milliseconds of
// game clock (never decreasing) and the key code 0 to 255. Blank lines and
// everything after '#' are ignored. A line holds at most kMaxLineBytes bytes,
// its comment included. A recording made with the random numbers started
// from another seed than the game's own 1 holds it first, on a line
// "seed <n>" before any key; one without that line has seed 1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys/key_source.h"
#include "platform/keys/recorded_key.h"

namespace platform {

// Far longer than any line the program writes or a person types; a longer
// one is refused as soon as it is seen, so that a file that never ends a line
// (/dev/zero) is refused at once instead of being read into memory.
inline constexpr std::size_t kMaxLineBytes = 4096;

// A malformed or unreadable recording; what() reads "NAME:LINE: what is
// wrong", or "NAME: why" when the file itself cannot be read.
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint32_t kGameSeed = 1;

// Reads a recording one line at a time and hands each key on as it is found.
// One line of one kind is one branch of Line(), so a new kind of line is one
// more branch.
class RecordingParser {
 public:
  using KeySink = std::function<void(const RecordedKey&)>;
  // `name` is what the messages call the recording (its file name).
  RecordingParser(std::string_view name, KeySink sink);
  // One line, without its '\n'; throws RecordingError.
  void Line(std::string_view line);
  // Refuses the line being read before it is whole: it has grown past
  // kMaxLineBytes.
  [[noreturn]] void LineTooLong() const;
  // The seed of its line, or the game's own when there was none.
  [[nodiscard]] std::uint32_t seed() const { return seed_; }

 private:
  [[noreturn]] void Fail(std::int64_t line, std::string_view what) const;
  void SeedLine(std::string_view rest);
  std::string name_;
  KeySink sink_;
  std::int64_t line_number_ = 0;  // 64 bits: an endless stream of blank lines
  std::int64_t last_stamp_ = 0;
  bool keys_seen_ = false;
  bool seeded_ = false;
  std::uint32_t seed_ = kGameSeed;
};

// The keys of a recording, held as the replay needs them: a few bytes a key
// (the stamp as its growth over the one before), so that millions of keys
// fit in a few megabytes.
class RecordedKeys {
 public:
  void Append(const RecordedKey& key);  // stamps never decreasing
  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] std::vector<RecordedKey> All() const;

  // Reads the keys in order.
  class Cursor {
   public:
    explicit Cursor(const RecordedKeys& keys) : keys_(&keys) { Decode(); }
    [[nodiscard]] bool Done() const { return !current_; }
    [[nodiscard]] const RecordedKey& Next() const { return *current_; }
    RecordedKey Take();

   private:
    void Decode();
    const RecordedKeys* keys_;
    std::size_t at_ = 0;
    std::int64_t stamp_ = 0;
    std::optional<RecordedKey> current_;
  };

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t last_stamp_ = 0;
  std::size_t count_ = 0;
};

// `name` is what the messages call the recording (its file name). The
// recording's seed goes to `seed` when it is given.
std::vector<RecordedKey> ParseRecording(std::string_view text, std::string_view name,
                                        std::uint32_t* seed = nullptr);
// Reads a recording from a file, as a stream: no more than one line is held
// at a time. Anything that cannot be read as a file of text (a directory, a
// file that does not exist) is a RecordingError "PATH: why".
RecordedKeys ReadRecordingFile(const std::string& path, std::uint32_t* seed = nullptr);
std::string FormatRecordedKey(const RecordedKey& key);
// The seed line; nothing for the game's own seed, which needs none.
std::string FormatSeedLine(std::uint32_t seed);

// The keys of a recording being played back, in order: all known at once.
class Replay final : public KeySource {
 public:
  explicit Replay(RecordedKeys keys) : keys_(std::move(keys)), cursor_(keys_) {}
  explicit Replay(const std::vector<RecordedKey>& keys);
  [[nodiscard]] bool Done() const override { return cursor_.Done(); }
  [[nodiscard]] const RecordedKey& Next() const override { return cursor_.Next(); }
  RecordedKey Take() override { return cursor_.Take(); }
  // It says nothing of the time after its last key: the keyboard takes over
  // at the first read once all are taken.
  [[nodiscard]] std::int64_t Settled() const override { return 0; }
  [[nodiscard]] bool Ended() const override { return true; }

 private:
  RecordedKeys keys_;
  RecordedKeys::Cursor cursor_;
};

// Writes each key as it is taken, straight to the file, so that a session
// that ends any way at all leaves a recording of everything up to then.
class RecordingWriter {
 public:
  // Null with `error` set when the file cannot be written. The file itself
  // is created (or emptied) only at the first key.
  static std::unique_ptr<RecordingWriter> Create(const std::string& path, std::string& error);
  ~RecordingWriter();
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;
  // False, with "PATH: cannot write: why" in `error`, when the key did not
  // reach the file whole (a full disk, a closed pipe). A file is then cut
  // back to its last whole line: half a line could read as another key.
  [[nodiscard]] bool Write(const RecordedKey& key, std::string& error);
  // The seed line, if `seed` needs one, to go before the first key.
  void WriteSeed(std::uint32_t seed);

 private:
  explicit RecordingWriter(std::string path) : path_(std::move(path)) {}
  [[nodiscard]] bool WriteLine(const std::string& line, std::string& error);
  int fd_ = -1;  // open from the first key on
  std::string path_;
  std::string seed_line_;
  std::int64_t whole_ = 0;  // bytes of whole lines written
};

}  // namespace platform
