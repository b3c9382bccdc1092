// SPDX-License-Identifier: GPL-2.0-or-later
//
// What pad presses and stick pushes become, without a device.
#include "platform/keys/pad_mapper.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {
namespace {

using Code = std::optional<std::uint8_t>;

struct ButtonCase {
  ControllerButton button;
  std::uint8_t first_pad_code;  // pad 1's; each pad after it twelve higher
};

TEST(PadMapper, EveryButtonOfEveryPadSendsACodeOfItsOwn) {
  const ButtonCase cases[] = {
      {ControllerButton::kDpadLeft, 0xB0},
      {ControllerButton::kDpadRight, 0xB1},
      {ControllerButton::kDpadUp, 0xB2},
      {ControllerButton::kDpadDown, 0xB3},
      {ControllerButton::kA, 0xB4},
      {ControllerButton::kB, 0xB5},
      {ControllerButton::kX, 0xB6},
      {ControllerButton::kY, 0xB7},
      {ControllerButton::kLeftShoulder, 0xB8},
      {ControllerButton::kRightShoulder, 0xB9},
      {ControllerButton::kBack, 0xBA},
      {ControllerButton::kStart, 0xBB},
  };
  PadMapper mapper;
  std::set<int> codes;
  for (int pad = 0; pad < kMaxPads; ++pad) {
    for (const auto& c : cases) {
      const int button = static_cast<int>(c.button);
      const Code want = static_cast<std::uint8_t>(c.first_pad_code + 12 * pad);
      EXPECT_EQ(mapper.ButtonDown(pad, button), want) << "pad " << pad << " button " << button;
      mapper.ButtonUp(pad, button);
      codes.insert(*want);
    }
  }
  // Forty-eight codes, all different, the whole box-drawing block.
  EXPECT_EQ(codes.size(), 48u);
  EXPECT_EQ(*codes.begin(), 0xB0);
  EXPECT_EQ(*codes.rbegin(), 0xDF);
}

TEST(PadMapper, ButtonsWithoutAMeaningAndPadsBeyondTheFourthSendNothing) {
  PadMapper mapper;
  for (const int button :
       {static_cast<int>(ControllerButton::kGuide), static_cast<int>(ControllerButton::kLeftStick),
        static_cast<int>(ControllerButton::kRightStick), 15, 20, 21, -1}) {
    EXPECT_EQ(mapper.ButtonDown(0, button), std::nullopt) << "button " << button;
  }
  const int a = static_cast<int>(ControllerButton::kA);
  EXPECT_EQ(mapper.ButtonDown(-1, a), std::nullopt);
  EXPECT_EQ(mapper.ButtonDown(kMaxPads, a), std::nullopt);
  EXPECT_EQ(mapper.AxisMotion(kMaxPads, static_cast<int>(ControllerAxis::kLeftX), 30000),
            std::nullopt);
  // The right stick steers nothing; neither does an axis SDL does not have.
  EXPECT_EQ(mapper.AxisMotion(0, static_cast<int>(ControllerAxis::kRightX), 32767), std::nullopt);
  EXPECT_EQ(mapper.AxisMotion(0, static_cast<int>(ControllerAxis::kRightY), -32768), std::nullopt);
  EXPECT_EQ(mapper.AxisMotion(0, 6, 32767), std::nullopt);
}

TEST(PadMapper, AHeldButtonSendsOnce) {
  PadMapper mapper;
  const int right = static_cast<int>(ControllerButton::kDpadRight);
  EXPECT_EQ(mapper.ButtonDown(0, right), Code(0xB1));
  // A press reported again while held (SDL does so when a mapping changes).
  EXPECT_EQ(mapper.ButtonDown(0, right), std::nullopt);
  EXPECT_EQ(mapper.ButtonDown(0, right), std::nullopt);
  mapper.ButtonUp(0, right);
  EXPECT_EQ(mapper.ButtonDown(0, right), Code(0xB1));
  // A pad unplugged while its button was held has let go of it.
  mapper.Forget(0);
  EXPECT_EQ(mapper.ButtonDown(0, right), Code(0xB1));
}

struct AxisStep {
  int value;
  Code code;
};

struct AxisCase {
  const char* what;
  ControllerAxis axis;
  std::vector<AxisStep> steps;
};

constexpr std::uint8_t kLeft = 0xB0, kRight = 0xB1, kUp = 0xB2, kDown = 0xB3;
constexpr std::uint8_t kLeftShoulder = 0xB8, kRightShoulder = 0xB9;

TEST(PadMapper, SticksAndTriggersSendOnceAtTheirThresholdAndNeverChatter) {
  const AxisCase cases[] = {
      {"pushed right slowly, held, let go, pushed again",
       ControllerAxis::kLeftX,
       {{5000, {}},
        {19660, {}},
        {19661, kRight},
        {32767, {}},
        {25000, {}},
        {13107, {}},
        {13106, {}},
        {19661, kRight}}},
      {"wobbling round the 60 % mark",
       ControllerAxis::kLeftX,
       {{19500, {}},
        {19800, kRight},
        {19500, {}},
        {19800, {}},
        {19400, {}},
        {20000, {}},
        {19600, {}}}},
      {"wobbling round the 40 % mark after a push",
       ControllerAxis::kLeftX,
       {{30000, kRight}, {13000, {}}, {13200, {}}, {12900, {}}, {13300, {}}, {19000, {}}}},
      {"to the left, on the negative side",
       ControllerAxis::kLeftX,
       {{-19660, {}}, {-19661, kLeft}, {-32768, {}}, {-14000, {}}, {-13000, {}}, {-20000, kLeft}}},
      {"flicked from one side to the other in one report",
       ControllerAxis::kLeftX,
       {{-32768, kLeft}, {32767, kRight}, {-32768, kLeft}}},
      {"up is negative, down positive",
       ControllerAxis::kLeftY,
       {{-25000, kUp}, {0, {}}, {25000, kDown}, {24000, {}}}},
      {"a trigger past half",
       ControllerAxis::kLeftTrigger,
       {{0, {}},
        {16384, {}},
        {16385, kLeftShoulder},
        {32767, {}},
        {16000, {}},
        {17000, {}},
        {13000, {}},
        {17000, kLeftShoulder}}},
      {"the right trigger", ControllerAxis::kRightTrigger, {{32767, kRightShoulder}, {0, {}}}},
  };
  for (const auto& c : cases) {
    PadMapper mapper;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(mapper.AxisMotion(0, static_cast<int>(c.axis), c.steps[i].value), c.steps[i].code)
          << c.what << ", step " << i << " (" << c.steps[i].value << ")";
    }
  }
}

TEST(PadMapper, TwoPadsAreNeverConfused) {
  PadMapper mapper;
  const int x = static_cast<int>(ControllerAxis::kLeftX);
  const int a = static_cast<int>(ControllerButton::kA);
  // Pad 1 holds its stick right: pad 2's push is its own, and its own code.
  EXPECT_EQ(mapper.AxisMotion(0, x, 30000), Code(kRight));
  EXPECT_EQ(mapper.AxisMotion(1, x, 30000), Code(kRight + 12));
  // Pad 1 holds A; pad 2's A still goes down.
  EXPECT_EQ(mapper.ButtonDown(0, a), Code(0xB4));
  EXPECT_EQ(mapper.ButtonDown(1, a), Code(0xB4 + 12));
  // Pad 2 unplugged: pad 1 still holds what it held.
  mapper.Forget(1);
  EXPECT_EQ(mapper.ButtonDown(0, a), std::nullopt);
  EXPECT_EQ(mapper.AxisMotion(0, x, 31000), std::nullopt);
  EXPECT_EQ(mapper.AxisMotion(1, x, 31000), Code(kRight + 12));
  // Pads 3 and 4 have theirs.
  EXPECT_EQ(mapper.AxisMotion(2, x, -30000), Code(kLeft + 24));
  EXPECT_EQ(mapper.AxisMotion(3, static_cast<int>(ControllerAxis::kRightTrigger), 30000),
            Code(kRightShoulder + 36));
}

TEST(PadMapper, TheDpadAndTheStickAreOneDirectionEachWithItsOwnHold) {
  PadMapper mapper;
  const int right = static_cast<int>(ControllerButton::kDpadRight);
  EXPECT_EQ(mapper.ButtonDown(0, right), Code(kRight));
  // The stick pushed the same way while the d-pad is held is a press of
  // its own.
  EXPECT_EQ(mapper.AxisMotion(0, static_cast<int>(ControllerAxis::kLeftX), 30000), Code(kRight));
  EXPECT_EQ(mapper.ButtonDown(0, right), std::nullopt);
}

// Reports of a whole pad, as the page reads them from the browser: a press
// is the change to down, held reports send nothing more, and sticks and
// triggers keep their thresholds.
TEST(PadMapper, WholeReportsSendWhatChangedOnce) {
  PadMapper mapper;
  PadMapper::Report report;
  std::vector<std::uint8_t> codes;
  const auto read = [&] {
    codes.clear();
    mapper.Read(1, report, codes);
    return codes;
  };
  using Codes = std::vector<std::uint8_t>;
  EXPECT_EQ(read(), Codes{});
  report.down[static_cast<std::size_t>(ControllerButton::kA)] = true;
  report.down[static_cast<std::size_t>(ControllerButton::kDpadLeft)] = true;
  EXPECT_EQ(read(), (Codes{0xB4 + 12, kLeft + 12}));
  EXPECT_EQ(read(), Codes{});  // held
  report.down[static_cast<std::size_t>(ControllerButton::kA)] = false;
  EXPECT_EQ(read(), Codes{});
  report.down[static_cast<std::size_t>(ControllerButton::kA)] = true;
  EXPECT_EQ(read(), Codes{0xB4 + 12});  // pressed again
  report.axes[static_cast<std::size_t>(ControllerAxis::kLeftY)] = kStickPress - 1;
  EXPECT_EQ(read(), Codes{});
  report.axes[static_cast<std::size_t>(ControllerAxis::kLeftY)] = 32767;
  report.axes[static_cast<std::size_t>(ControllerAxis::kRightTrigger)] = kTriggerPress;
  EXPECT_EQ(read(), (Codes{kDown + 12, kRightShoulder + 12}));
  report.axes[static_cast<std::size_t>(ControllerAxis::kLeftY)] = kStickRelease;  // not back yet
  EXPECT_EQ(read(), Codes{});
  // A pad beyond the fourth is nobody's.
  codes.clear();
  mapper.Read(kMaxPads, report, codes);
  EXPECT_EQ(codes, Codes{});
}

// Numbers by first seen; a pad that comes back has its own again, a new
// one takes the first never given, a fifth none.
TEST(PadNumbers, FirstSeenFirstNumberedAndKeptForComingBack) {
  PadNumbers numbers;
  EXPECT_EQ(numbers.Connect("pad a"), 0);
  EXPECT_EQ(numbers.Connect("pad b"), 1);
  EXPECT_EQ(numbers.Connect("pad b"), 2);  // a second one alike
  numbers.Disconnect(1);
  EXPECT_EQ(numbers.Connect("pad c"), 3);  // not b's number
  EXPECT_EQ(numbers.Connect("pad d"), std::nullopt);
  EXPECT_EQ(numbers.Connect("pad b"), 1);  // back
  numbers.Disconnect(0);
  numbers.Disconnect(2);
  EXPECT_EQ(numbers.Connect("pad b"), 2);
  EXPECT_EQ(numbers.Connect("pad e"), std::nullopt);  // 0 is pad a's
  EXPECT_EQ(numbers.Connect(""), std::nullopt);
  numbers.Disconnect(kMaxPads);  // nothing
  EXPECT_EQ(numbers.Connect("pad a"), 0);
}

}  // namespace
}  // namespace platform
