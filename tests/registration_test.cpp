// SPDX-License-Identifier: GPL-2.0-or-later
//
// Names and keys: the questions, the refusals, the offer to enter the keys
// again and the table of taken keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arena/worm.h"
#include "game_test_util.h"
#include "platform/session/session.h"
#include "platform/text/halt.h"
#include "players/controls.h"

namespace worm_test {
namespace {

using namespace platform;
using Lines = std::vector<std::string>;

// These tests feed scripted typing to a worm's name and key questions, then check three results
// against each other: the lines drawn on the console, the worm's own fields, and the shared key
// table `controls` with its counter `ctrlcntr`. Worms registered in one session share that table,
// so a key held by an earlier worm is refused to a later one. Each script has to supply a key for
// every question in order, refused keys and the final reenter answer included, or later answers
// land on the wrong question.
const std::string kClockwise = "Press key for clockwise rotation";
const std::string kCounter = "Press key for counterclockwise rotation";
const std::string kFiring = "Press your firing key.";
const std::string kTaken = "That key has already been taken";
const std::string kReenter1 = "If you wish to reenter the keys for this worm";
const std::string kReenter2 = "press v. If you wish to simply continue, press any other key";

// The whole table as text, in entry order. A free entry shows as '/', so one comparison checks
// which keys are held, where they sit and how many entries remain free.
std::string Table() { return std::string(controls.begin(), controls.end()); }

Lines Repeat(const std::string& line, int times) { return Lines(times, line); }

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

using RegistrationTest = GameTest;

TEST_F(RegistrationTest, ResetFreesEveryEntry) {
  // Both values start out different from the reset state, so an entry or a counter that the reset
  // missed would show.
  controls.fill('k');
  ctrlcntr = 7;
  ResetControls();
  EXPECT_EQ(Table(), "////////////");
  EXPECT_EQ(ctrlcntr, 0);
}

struct NameCase {
  std::string typed;
  std::string name;
};

class NameTest : public GameTest, public ::testing::WithParamInterface<NameCase> {};

// The two names are typed as one stream. If GetName left the tail of a long line unread, the
// second worm would get those characters instead of "Bo".
TEST_P(NameTest, ANameKeepsItsFirstEightCharactersAndTheRestOfTheLineGoesWithIt) {
  ScopedHeadless session(Typed(GetParam().typed + "\r" + "Bo\r"));
  TWorm first;
  TWorm second;
  first.GetName(1);
  second.GetName(2);
  EXPECT_STREQ(first.Name, GetParam().name.c_str());
  // However long the first line, the next player's question waits for its own.
  EXPECT_STREQ(second.Name, "Bo");
}

// The cases surround the limit of eight: empty, exactly eight, one over, and far over. Spaces
// count as characters, so "Q w e r t y" is cut after the space that follows "r".
INSTANTIATE_TEST_SUITE_P(Lines, NameTest,
                         ::testing::Values(NameCase{"Ann", "Ann"}, NameCase{"", ""},
                                           NameCase{"12345678", "12345678"},
                                           NameCase{"123456789", "12345678"},
                                           NameCase{"Q w e r t y", "Q w e r "},
                                           NameCase{std::string(79, 'x'), "xxxxxxxx"},
                                           NameCase{std::string(200, 'y'), "yyyyyyyy"}));

TEST_F(RegistrationTest, TheNameQuestionNamesThePlayerAndEchoesTheTypedLine) {
  ScopedHeadless session(Typed("Ann\r"));
  TWorm worm;
  worm.GetName(2);
  EXPECT_EQ(ReadConsole(session.screen(), {"Ann"}),
            (Lines{"What is your name player 2? (up to 8 characters)", "Ann"}));
}

// The single '/' matches all 12 free entries of an empty table, and each match draws its own taken
// line. The question itself comes back only once, after the twelfth, and then k, j and n are read
// as usual.
TEST_F(RegistrationTest, TheFillerIsTakenOnceForEveryFreeEntry) {
  ScopedHeadless session(Typed("/kjn"));
  TWorm worm;
  worm.GetKeys(kStandardMode);
  EXPECT_EQ(ReadConsole(session.screen()),
            Join({{kClockwise}, Repeat(kTaken, 12), {kClockwise, kCounter, kReenter1, kReenter2}}));
  EXPECT_EQ(worm.clockwise, 'k');
  EXPECT_EQ(worm.counterclockwise, 'j');
  EXPECT_EQ(Table(), "kj//////////");
  EXPECT_EQ(ctrlcntr, 2);
}

// Clockwise refuses q and takes Q; counterclockwise refuses q and takes j; firing refuses q, then
// Q because the clockwise key already holds it, and takes f. The final n declines to reenter. The
// refusal of q is worded differently at each question.
TEST_F(RegistrationTest, TheQuitKeyDrawsEachQuestionsOwnLineAndUpperCaseQIsAKey) {
  ScopedHeadless session(Typed("qQqjqQfn"));
  TWorm worm;
  worm.GetKeys(kAttackMode);
  EXPECT_EQ(ReadConsole(session.screen()),
            (Lines{kClockwise, "That key has been reserved as the game's quitting key", kClockwise,
                   kCounter, "That key has been predefined as the game's quitting key", kCounter,
                   kFiring, "That key is the game's predefined quitting key", kFiring, kTaken,
                   kFiring, kReenter1, kReenter2}));
  EXPECT_EQ(worm.clockwise, 'Q');
  EXPECT_EQ(worm.counterclockwise, 'j');
  EXPECT_EQ(worm.trigger, 'f');
  EXPECT_EQ(Table(), "Qjf/////////");
}

// The first worm's second k meets its own clockwise key, and the second worm's j meets the first
// worm's counterclockwise key. Each draws one taken line and the same question again.
TEST_F(RegistrationTest, AKeyHeldByThisWormOrAnEarlierOneIsTakenOnce) {
  ScopedHeadless session(
      Typed("kkjn"
            "jlmn"));
  TWorm first;
  TWorm second;
  first.GetKeys(kStandardMode);
  second.GetKeys(kStandardMode);
  EXPECT_EQ(ReadConsole(session.screen()),
            (Lines{kClockwise, kCounter, kTaken, kCounter, kReenter1, kReenter2,  //
                   kClockwise, kTaken, kClockwise, kCounter, kReenter1, kReenter2}));
  EXPECT_EQ(second.clockwise, 'l');
  EXPECT_EQ(second.counterclockwise, 'm');
  EXPECT_EQ(Table(), "kjlm////////");
}

// The third key, n, answers the reenter offer. Were a firing key asked for, n would be stored in
// `trigger` instead of leaving it 0.
TEST_F(RegistrationTest, InStandardModeTheFiringKeyIsNeverAsked) {
  ScopedHeadless session(Typed("kjn"));
  TWorm worm;
  worm.GetKeys(kStandardMode);
  EXPECT_EQ(ReadConsole(session.screen()), (Lines{kClockwise, kCounter, kReenter1, kReenter2}));
  EXPECT_EQ(worm.trigger, 0);
}

struct ReentryCase {
  int mode;
  int worms;         // registered before the worm that enters its keys again
  std::string keys;  // the whole typing, that worm's included
  int free_after_v;  // free entries the filler finds after its "v"
  // The expected table once the last worm has chosen its keys again.
  std::string table;
};

class ReentryTest : public GameTest, public ::testing::WithParamInterface<ReentryCase> {};

// The last worm answers "v", then "/" (which draws one taken line for each
// free entry), then may choose its old keys again.
TEST_P(ReentryTest, VFreesExactlyThisWormsKeys) {
  const ReentryCase& reentry = GetParam();
  ScopedHeadless session(Typed(reentry.keys));
  for (int w = 0; w < reentry.worms; ++w) {
    TWorm worm;
    worm.GetKeys(reentry.mode);
  }
  // Counts the lines of the earlier worms. The later reading starts from the top of the console
  // again, so this is the offset of the last worm's first line.
  const int before = static_cast<int>(ReadConsole(session.screen()).size());
  TWorm worm;
  worm.GetKeys(reentry.mode);
  const Lines lines = ReadConsole(session.screen());
  // Skips the last worm's first pass: two questions and two reenter lines, or three questions in
  // attack mode. The slice then holds the repeated clockwise question plus `free_after_v` taken
  // lines. With one earlier attack worm, 12 - 3 = 9 entries are free after the v; a key left
  // behind would make a taken line go missing.
  const Lines after_v(
      lines.begin() + before + (reentry.mode == kAttackMode ? 5 : 4),
      lines.begin() + before + (reentry.mode == kAttackMode ? 6 : 5) + reentry.free_after_v);
  EXPECT_EQ(after_v, Join({{kClockwise}, Repeat(kTaken, reentry.free_after_v)}));
  EXPECT_EQ(Table(), reentry.table);
  // The counter has to equal the number of held entries, which is the index of the first '/': 6
  // for "abcdef//////". A full table has no '/', so 12 is expected there.
  EXPECT_EQ(ctrlcntr, static_cast<int>(reentry.table.find('/') == std::string::npos
                                           ? 12
                                           : reentry.table.find('/')));
}

INSTANTIATE_TEST_SUITE_P(Modes, ReentryTest,
                         ::testing::Values(
                             // Standard mode, the first worm: both its keys go back.
                             ReentryCase{kStandardMode, 0, "kjv/kjn", 12, "kj//////////"},
                             // Attack mode, the second worm: its three keys go back; the first
                             // worm's stay taken.
                             ReentryCase{kAttackMode, 1,
                                         "abcn"
                                         "defv/adefn",
                                         9, "abcdef//////"},
                             // Four worms in attack mode fill the table; the last one frees three.
                             ReentryCase{kAttackMode, 3,
                                         "abcn"
                                         "defn"
                                         "ghin"
                                         "jklv/jkln",
                                         3, "abcdefghijkl"}));

// V counts as any other key, so the worm keeps both keys and the script needs no second set of
// answers.
TEST_F(RegistrationTest, OnlyLowerCaseVEntersTheKeysAgain) {
  ScopedHeadless session(Typed("kjV"));
  TWorm worm;
  worm.GetKeys(kStandardMode);
  EXPECT_EQ(Table(), "kj//////////");
}

}  // namespace
}  // namespace worm_test
