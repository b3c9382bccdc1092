// SPDX-License-Identifier: GPL-2.0-or-later
//
// Pads as SDL sees them, through SDL's own virtual joysticks in this
// process: numbering, hot-plugging, mappings and the listing.
#include "platform/keys/pads.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/keys/key_queue.h"
#include "platform/session/session.h"
#include "tests/virtual_pad.h"

namespace platform {
namespace {

using testing::VirtualPad;
using Codes = std::vector<std::uint8_t>;

class Pads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(subsystem_.ok()) << SDL_GetError(); }

  // Every event SDL has by now, through `reader`; the codes it gave.
  static Codes Pump(PadReader& reader) {
    KeyQueue keys;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) reader.Handle(event, keys);
    Codes codes;
    while (!keys.Empty()) codes.push_back(keys.Pop().code);
    return codes;
  }

  // A press and its release, each seen by the reader.
  static Codes Tap(PadReader& reader, VirtualPad& pad, ControllerButton button) {
    pad.Set(button, true);
    Codes codes = Pump(reader);
    pad.Set(button, false);
    const Codes after = Pump(reader);
    codes.insert(codes.end(), after.begin(), after.end());
    return codes;
  }

  std::string TempFile(const std::string& name, const std::string& text) {
    const std::string path =
        ::testing::TempDir() + "worm_pads_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path) << text;
    files_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const auto& file : files_) std::remove(file.c_str());
  }

  GameControllerSubsystem subsystem_;
  std::vector<std::string> files_;
};

constexpr std::uint8_t kPad1Right = 0xB1, kPad1A = 0xB4, kPad2A = 0xC0, kPad3A = 0xCC;

TEST_F(Pads, AreNumberedInTheOrderFirstSeenWhetherThereAtTheStartOrPluggedInLater) {
  VirtualPad first(1);
  PadReader reader("");
  EXPECT_EQ(Pump(reader), Codes{});
  EXPECT_EQ(reader.NumberOf(first.instance()), 1);
  // Plugged in while the game runs: pad 2 at once.
  VirtualPad second(2);
  EXPECT_EQ(Pump(reader), Codes{});
  EXPECT_EQ(reader.NumberOf(second.instance()), 2);
  EXPECT_EQ(Tap(reader, second, ControllerButton::kA), Codes{kPad2A});
  EXPECT_EQ(Tap(reader, first, ControllerButton::kA), Codes{kPad1A});
  // Held through many looks at the pads, a button sends its code once.
  first.Set(ControllerButton::kDpadRight, true);
  Codes held;
  for (int i = 0; i < 5; ++i) {
    const Codes got = Pump(reader);
    held.insert(held.end(), got.begin(), got.end());
  }
  EXPECT_EQ(held, Codes{kPad1Right});
  first.Set(ControllerButton::kDpadRight, false);
  EXPECT_EQ(Pump(reader), Codes{});
}

TEST_F(Pads, APadPluggedBackInKeepsItsNumberAndANewPadTakesTheNext) {
  VirtualPad first(1);
  VirtualPad second(2);
  PadReader reader("");
  Pump(reader);
  ASSERT_EQ(reader.NumberOf(second.instance()), 2);
  // Unplugged holding its d-pad: the press is over with it.
  first.Set(ControllerButton::kDpadRight, true);
  EXPECT_EQ(Pump(reader), Codes{kPad1Right});
  first.Unplug();
  Pump(reader);
  EXPECT_TRUE(reader.AnyConnected());
  VirtualPad third(3);
  Pump(reader);
  EXPECT_EQ(reader.NumberOf(third.instance()), 3);
  first.Plug();
  Pump(reader);
  EXPECT_EQ(reader.NumberOf(first.instance()), 1);
  EXPECT_EQ(Tap(reader, first, ControllerButton::kDpadRight), Codes{kPad1Right});
  EXPECT_EQ(Tap(reader, second, ControllerButton::kA), Codes{kPad2A});
  EXPECT_EQ(Tap(reader, third, ControllerButton::kA), Codes{kPad3A});
}

TEST_F(Pads, ANumberAComputerPlayerHoldsIsNeverGivenToARealPad) {
  VirtualPad first(1);
  PadClaims numbers;
  PadReader reader("", &numbers);
  Pump(reader);
  ASSERT_EQ(reader.NumberOf(first.instance()), 1);
  // The robot takes the highest free number; pads plugged in mid-match
  // count up from the lowest and pass it by.
  EXPECT_EQ(numbers.Hold(), 3);
  VirtualPad second(2);
  VirtualPad third(3);
  Pump(reader);
  EXPECT_EQ(reader.NumberOf(second.instance()), 2);
  EXPECT_EQ(reader.NumberOf(third.instance()), 3);
  ::testing::internal::CaptureStderr();
  VirtualPad fourth(4);
  Pump(reader);
  EXPECT_EQ(reader.NumberOf(fourth.instance()), std::nullopt);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("every pad number is taken"),
            std::string::npos);
  // A real pad unplugged keeps its number for when it comes back: no
  // robot may take it meanwhile.
  second.Unplug();
  Pump(reader);
  EXPECT_EQ(numbers.Hold(), std::nullopt);
  second.Plug();
  Pump(reader);
  EXPECT_EQ(reader.NumberOf(second.instance()), 2);
  EXPECT_EQ(Tap(reader, second, ControllerButton::kA), Codes{kPad2A});
}

TEST_F(Pads, TwinsWithoutSerialNumbersKeepTheirNumbersWhileTheOtherIsIn) {
  // Two pads of one make: the same GUID, no serial. Whichever comes back
  // while the other is in takes the number that is free.
  VirtualPad one(7);
  VirtualPad two(7);
  PadReader reader("");
  Pump(reader);
  ASSERT_EQ(reader.NumberOf(one.instance()), 1);
  ASSERT_EQ(reader.NumberOf(two.instance()), 2);
  two.Unplug();
  Pump(reader);
  two.Plug();
  Pump(reader);
  EXPECT_EQ(reader.NumberOf(two.instance()), 2);
  EXPECT_EQ(Tap(reader, two, ControllerButton::kA), Codes{kPad2A});
  EXPECT_EQ(Tap(reader, one, ControllerButton::kA), Codes{kPad1A});
}

TEST_F(Pads, AFifthPadIsIgnoredWithOneLineOnStandardError) {
  std::vector<std::unique_ptr<VirtualPad>> pads;
  for (std::uint16_t product = 1; product <= 4; ++product) {
    pads.push_back(std::make_unique<VirtualPad>(product));
  }
  PadReader reader("");
  Pump(reader);
  ::testing::internal::CaptureStderr();
  VirtualPad fifth(5, "the fifth pad");
  Pump(reader);
  // Unplugging pad 4 frees no number: it is kept for pad 4's return.
  pads[3]->Unplug();
  Pump(reader);
  EXPECT_EQ(Tap(reader, fifth, ControllerButton::kA), Codes{});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "worm: game controller \"the fifth pad\" is ignored: every pad number is taken\n");
  EXPECT_EQ(reader.NumberOf(fifth.instance()), std::nullopt);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Tap(reader, *pads[static_cast<std::size_t>(i)], ControllerButton::kA),
              Codes{static_cast<std::uint8_t>(kPad1A + 12 * i)});
  }
}

TEST_F(Pads, AMappingFileMakesAnUnknownJoystickAPadAtOnce) {
  // A joystick SDL has no mapping for: no pad, until the file maps it.
  VirtualPad stick(9, "worm test stick", /*as_controller=*/false);
  {
    PadReader reader("");
    Pump(reader);
    EXPECT_EQ(reader.NumberOf(stick.instance()), std::nullopt);
  }
  const std::string file = TempFile(
      "mappings.txt",
      "# a comment, then a line for another system and one for this one\n"
      "03000000aaaaaaaaaaaaaaaaaaaaaaaa,elsewhere,a:b0,platform:Windows,\n" +
          stick.guid() + ",worm test stick,a:b0,b:b1,dpleft:b2,dpright:b3,platform:Linux,\n");
  PadReader reader(file);
  // SDL announces no newly mapped joystick: the reader takes it in itself.
  EXPECT_EQ(reader.NumberOf(stick.instance()), 1);
  Pump(reader);
  EXPECT_EQ(reader.NumberOf(stick.instance()), 1);
  SDL_Joystick* joystick = SDL_JoystickFromInstanceID(stick.instance());
  ASSERT_NE(joystick, nullptr);
  SDL_JoystickSetVirtualButton(joystick, 3, 1);
  EXPECT_EQ(Pump(reader), Codes{kPad1Right});
}

// `count` mappings for this system, of as many made-up joysticks.
std::string ManyMappings(std::size_t count) {
  std::string text;
  char line[128];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line,
                  "03000000%08zx0000000000000000,stick %zu,a:b0,platform:Linux,\n", i, i);
    text += line;
  }
  return text;
}

TEST_F(Pads, AFileOfMappingsUpToTheLimitIsTaken) {
  // Those for other systems do not count.
  std::string text = ManyMappings(kMaxPadMappings);
  for (int i = 0; i < 10; ++i)
    text += "03000000aaaaaaaaaaaaaaaaaaaaaaaa,elsewhere,a:b0,platform:Windows,\n";
  const std::string file = TempFile("limit.txt", text);
  ::testing::internal::CaptureStderr();
  LoadPadMappings(file);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Pads, ABadMappingFileIsReportedAndThePadsWorkWithoutIt) {
  VirtualPad pad(1);
  struct Case {
    std::string file;
    std::string says;  // after "worm: FILE: "
  };
  const Case cases[] = {
      {::testing::TempDir() + "worm_pads_missing.txt",
       "cannot read the pad mappings: No such file or directory; going on without it\n"},
      // SDL would read a device for as long as it gives.
      {"/dev/zero", "not a file of pad mappings; going on without it\n"},
      {::testing::TempDir(), "not a file of pad mappings; going on without it\n"},
      {TempFile("junk.txt", "not a mapping\n\x01\x02\n"),
       "no pad mapping for this system in it; going on without it\n"},
      {TempFile("many.txt", ManyMappings(kMaxPadMappings + 1)),
       "more than " + std::to_string(kMaxPadMappings) +
           " pad mappings for this system in it; going on without it\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    PadReader reader(c.file);
    Pump(reader);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "worm: " + c.file + ": " + c.says);
    EXPECT_EQ(Tap(reader, pad, ControllerButton::kA), Codes{kPad1A}) << c.file;
  }
}

int GameNeverRuns() {
  ADD_FAILURE() << "the game ran";
  return 0;
}

TEST_F(Pads, TheListingShowsNumberNameGuidAndWhetherMapped) {
  VirtualPad one(1, "pad one");
  VirtualPad stick(9, "a bare stick", /*as_controller=*/false);
  VirtualPad two(2, "pad two");
  const char* argv[] = {"worm", "--list-pads"};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunProgram(2, argv, GameNeverRuns), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "pad 1: pad one, GUID " + one.guid() +
                ", mapped\n"
                "not a pad: a bare stick, GUID " +
                stick.guid() +
                ", not mapped (its buttons are not read; a mapping for it can be given with "
                "--pad-mappings FILE)\n"
                "pad 2: pad two, GUID " +
                two.guid() + ", mapped\n");
}

TEST(PadListing, WithNoPadSaysSoAndNeedsNoWindow) {
  const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ") +
                              WORM_BINARY + " --list-pads 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(output, "no game controllers found\n");
}

}  // namespace
}  // namespace platform
