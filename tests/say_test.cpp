// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/text/say.h"

#include <gtest/gtest.h>

#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

namespace platform::text {
namespace {

// Standard error's buffer while it lives: every write that reaches it, as
// the pieces it came in.
class Pieces : public std::streambuf {
 public:
  // The rdbuf call installs this buffer and returns the previous one, which the destructor needs
  // to put back.
  Pieces() : saved_(std::cerr.rdbuf(this)) {}
  // A copy would restore the saved buffer a second time, possibly while the original is still
  // capturing.
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;
  ~Pieces() override { std::cerr.rdbuf(saved_); }

  std::vector<std::string> pieces;

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pieces.emplace_back(text, static_cast<std::size_t>(count));
    return count;
  }
  // No put area is set, so single characters arrive here and each counts as its own piece.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pieces.emplace_back(1, traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }

 private:
  std::streambuf* saved_;
};

TEST(Say, OneLineAfterTheProgramsNameInOnePiece) {
  const Pieces written;
  Say("refused ", std::string("127.0.0.1:5000"), ": it speaks protocol version ", 7, ", this host ",
      2.5);
  // Must be an ASSERT, because the next check indexes the first piece. A line written part by part
  // would give several.
  ASSERT_EQ(written.pieces.size(), 1u);
  EXPECT_EQ(written.pieces[0],
            "worm: refused 127.0.0.1:5000: it speaks protocol version 7, this host 2.5\n");
}

}  // namespace
}  // namespace platform::text
