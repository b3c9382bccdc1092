// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/keys/pads.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <string_view>

#include "platform/text/say.h"

namespace platform {
namespace {

// Feeds the controllers SDL knows into the key queue, and prints them as a list. PadReader loads
// the extra mappings first and then adopts the devices present; after that Handle adopts and
// removes devices as SDL announces them, and turns button and axis events into codes by way of the
// slot and the mapper. One index, 0 to 3, names a pad in the slots, the mapper and the numbering
// alike. The mapper casts SDL's raw numbers to its own enums, so these checks stop the build if
// the two disagree.
static_assert(static_cast<int>(ControllerButton::kA) == SDL_CONTROLLER_BUTTON_A);
static_assert(static_cast<int>(ControllerButton::kBack) == SDL_CONTROLLER_BUTTON_BACK);
static_assert(static_cast<int>(ControllerButton::kStart) == SDL_CONTROLLER_BUTTON_START);
static_assert(static_cast<int>(ControllerButton::kLeftShoulder) ==
              SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
static_assert(static_cast<int>(ControllerButton::kDpadUp) == SDL_CONTROLLER_BUTTON_DPAD_UP);
static_assert(static_cast<int>(ControllerButton::kDpadRight) == SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
// This count sizes the mapper's arrays and bounds the button numbers it accepts, so an SDL with
// more buttons must not build unnoticed.
static_assert(kControllerButtons == SDL_CONTROLLER_BUTTON_MAX);
static_assert(static_cast<int>(ControllerAxis::kLeftY) == SDL_CONTROLLER_AXIS_LEFTY);
static_assert(static_cast<int>(ControllerAxis::kLeftTrigger) == SDL_CONTROLLER_AXIS_TRIGGERLEFT);
static_assert(static_cast<int>(ControllerAxis::kRightTrigger) == SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
static_assert(kControllerAxes == SDL_CONTROLLER_AXIS_MAX);

// A GUID is written as 32 hexadecimal digits, and the 33rd character is the terminating null.
std::string GuidText(SDL_JoystickGUID guid) {
  std::array<char, 33> text{};
  SDL_JoystickGetGUIDString(guid, text.data(), static_cast<int>(text.size()));
  return text.data();
}

std::string NameOr(const char* name) { return name != nullptr ? name : "unnamed controller"; }

// How many of the lines of a mappings file SDL would add here: those that
// name this system, or no system at all.
std::size_t MappingsForThisSystem(std::string_view text) {
  // The closing comma makes the whole name match, not just the beginning of a longer one.
  const std::string here = std::string("platform:") + SDL_GetPlatform() + ",";
  std::size_t count = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // On a last line without a newline `end` is npos, and substr then takes all that is left; the
    // next line empties `text`, which ends the loop.
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t platform = line.find("platform:");
    // With "platform:Linux," as `here`, a line naming "platform:Windows," is passed over and a
    // line with no platform field is counted.
    if (platform == std::string_view::npos || line.substr(platform).starts_with(here)) ++count;
  }
  return count;
}

}  // namespace

GameControllerSubsystem::GameControllerSubsystem() {
  // Ctrl+C and kill end the program as they end any other.
  SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
  // Remembered so that the destructor gives back only a start that succeeded; SDL counts the
  // starts and stops of a subsystem, and they must pair up.
  ok_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

GameControllerSubsystem::~GameControllerSubsystem() {
  if (ok_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// Each refusal prints its reason and returns, leaving the caller to go on with the mappings SDL
// already has. The checks run from the cheapest to the dearest, and SDL sees the text only after
// all of them.
void LoadPadMappings(const std::string& file) {
  if (file.empty()) return;
  auto refuse = [&](const std::string& why) {
    text::Say(file, ": ", why, "; going on without it");
  };
  // SDL reads the file whole, a device or a pipe too, for as long as it
  // gives: only a file of a sensible size is handed to it (SDL's own
  // database is some 400 KiB).
  constexpr std::uintmax_t kMaxBytes = 16u << 20;
  std::error_code error;
  // Follows symbolic links, so a link to a regular file is accepted.
  const auto status = std::filesystem::status(file, error);
  if (error) return refuse("cannot read the pad mappings: " + error.message());
  if (!std::filesystem::is_regular_file(status)) return refuse("not a file of pad mappings");
  // On failure file_size returns the largest value there is, which would pass for a huge file. The
  // call on the left sets `error` before the right side tests it, so a failure here is left for
  // the read to report.
  if (std::filesystem::file_size(file, error) > kMaxBytes && !error) {
    return refuse("too large for a file of pad mappings");
  }
  std::ifstream in(file, std::ios::binary);
  // One byte more than the limit: if the read fills it, the file is too large even though its size
  // passed the check above, as when it has grown since.
  std::string text(static_cast<std::size_t>(kMaxBytes) + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets both the fail and the end-of-file flags, which is the
  // usual case. Failure without end of file means a read error or a file that did not open.
  if (!in && !in.eof()) {
    return refuse(std::string("cannot read the pad mappings: ") + std::strerror(errno));
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxBytes) return refuse("too large for a file of pad mappings");
  // SDL adds mappings one by one, each after a search of those it has: the
  // time grows with the square of their number (some 0.3 s for 5 000 on a
  // recent processor, 1 s for 10 000, 4 s for 20 000; docs/performance.md).
  // SDL's own database holds a few hundred for a system.
  if (MappingsForThisSystem(text) > kMaxPadMappings) {
    return refuse("more than " + std::to_string(kMaxPadMappings) +
                  " pad mappings for this system in it");
  }
  // The final 1 has SDL close the stream itself. The stream reads straight from `text`, which
  // outlives the call, and the size limit keeps the length within an int.
  const int added = SDL_GameControllerAddMappingsFromRW(
      SDL_RWFromConstMem(text.data(), static_cast<int>(text.size())), 1);
  if (added < 0) {
    refuse(std::string("cannot read the pad mappings: ") + SDL_GetError());
  } else if (added == 0) {
    refuse("no pad mapping for this system in it");
  }
}

PadReader::PadReader(const std::string& mapping_file, PadClaims* claims) : claims_(claims) {
  if (!subsystem_.ok()) return;
  // Has to come before the loop below: SDL counts a device as a game controller only when it has a
  // mapping for it.
  LoadPadMappings(mapping_file);
  // SDL announces the controllers it knew at its start with events of
  // their own, but not those that only the file just added made known: all
  // are taken in now, in SDL's order, and the announcements find them taken.
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) Adopt(i);
}

void PadReader::Handle(const SDL_Event& event, KeyQueue& keys) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
      // For this event `which` is a device index; in the other events handled here it is the
      // instance id, which stays with the device while it is plugged in.
      Adopt(event.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      Remove(event.cdevice.which);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      // A controller that was given no number has no slot, and its events are dropped here.
      if (const auto slot = SlotOf(event.cbutton.which)) {
        if (const auto code = mapper_.ButtonDown(*slot, event.cbutton.button)) keys.Push(*code);
      }
      break;
    case SDL_CONTROLLERBUTTONUP:
      if (const auto slot = SlotOf(event.cbutton.which)) {
        mapper_.ButtonUp(*slot, event.cbutton.button);
      }
      break;
    case SDL_CONTROLLERAXISMOTION:
      if (const auto slot = SlotOf(event.caxis.which)) {
        if (const auto code = mapper_.AxisMotion(*slot, event.caxis.axis, event.caxis.value)) {
          keys.Push(*code);
        }
      }
      break;
    default:
      break;
  }
}

bool PadReader::AnyConnected() const {
  return std::any_of(slots_.begin(), slots_.end(),
                     [](const Slot& slot) { return slot.controller != nullptr; });
}

// Counts from 1, as players do: slot 2 is pad 3.
std::optional<int> PadReader::NumberOf(SDL_JoystickID id) const {
  const auto slot = SlotOf(id);
  return slot ? std::optional(*slot + 1) : std::nullopt;
}

std::optional<int> PadReader::SlotOf(SDL_JoystickID id) const {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].controller && slots_[i].instance == id) return static_cast<int>(i);
  }
  return std::nullopt;
}

void PadReader::Adopt(int device_index) {
  if (!SDL_IsGameController(device_index)) return;
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
  // A negative id is SDL's sign of failure. Ignored devices are remembered so that a second
  // announcement neither tries them again nor repeats the message.
  if (id < 0 || SlotOf(id) || std::find(ignored_.begin(), ignored_.end(), id) != ignored_.end()) {
    return;  // taken in already
  }
  const std::string name = NameOr(SDL_GameControllerNameForIndex(device_index));
  std::unique_ptr<SDL_GameController, ControllerCloser> controller(
      SDL_GameControllerOpen(device_index));
  if (!controller) {
    text::Say("game controller \"", name, "\" cannot be opened (", SDL_GetError(), ")");
    ignored_.push_back(id);
    return;
  }
  const char* serial = SDL_GameControllerGetSerial(controller.get());
  // Pads of one model can share a GUID, and the serial, where there is one, tells them apart. Two
  // without serials have equal identities: connected together they get two numbers, and after both
  // have left, the first to return takes the lower one. The slash keeps the identity from ever
  // being empty.
  const std::string identity =
      GuidText(SDL_JoystickGetDeviceGUID(device_index)) + "/" + (serial ? serial : "");
  const auto number = numbers_.Connect(identity, claims_);
  // Returning from here also closes the controller just opened, since its owner goes out of scope.
  if (!number) {
    text::Say("game controller \"", name, "\" is ignored: every pad number is taken");
    ignored_.push_back(id);
    return;
  }
  Slot& slot = slots_[static_cast<std::size_t>(*number)];
  slot.controller = std::move(controller);
  slot.instance = id;
}

void PadReader::Remove(SDL_JoystickID id) {
  // An ignored device holds no slot, so this is all there is to undo for it. Plugged in again it
  // has a new instance id and gets a new try.
  std::erase(ignored_, id);
  const auto slot = SlotOf(id);
  if (!slot) return;
  slots_[static_cast<std::size_t>(*slot)].controller.reset();
  slots_[static_cast<std::size_t>(*slot)].instance = -1;
  numbers_.Disconnect(*slot);
  // Clears what the pad held, so that it starts with nothing pressed when it returns to this slot.
  mapper_.Forget(*slot);
}

// Starts SDL's controller support for this call alone, and opens no device. Finding no
// controllers, or having no support for them, is an answer and not an error, so the status is 0
// there too.
int ListPads(std::ostream& out, const std::string& mapping_file) {
  const GameControllerSubsystem subsystem;
  if (!subsystem.ok()) {
    out << "no game controllers found (SDL cannot read game controllers here: " << SDL_GetError()
        << ")\n";
    return 0;
  }
  LoadPadMappings(mapping_file);
  const int count = SDL_NumJoysticks();
  if (count <= 0) {
    out << "no game controllers found\n";
    return 0;
  }
  int pads = 0;
  for (int i = 0; i < count; ++i) {
    const bool mapped = SDL_IsGameController(i) == SDL_TRUE;
    const std::string name =
        NameOr(mapped ? SDL_GameControllerNameForIndex(i) : SDL_JoystickNameForIndex(i));
    const std::string guid = GuidText(SDL_JoystickGetDeviceGUID(i));
    if (!mapped) {
      out << "not a pad: " << name << ", GUID " << guid
          << ", not mapped (its buttons are not read; a mapping for it can be given with "
             "--pad-mappings FILE)\n";
    } else if (pads < kMaxPads) {
      // Counts mapped controllers only, in SDL's order, which is also the order PadReader adopts
      // them in. With five of them the first four print as pads 1 to 4, and the fifth falls to the
      // branch below.
      out << "pad " << ++pads << ": " << name << ", GUID " << guid << ", mapped\n";
    } else {
      out << "ignored: " << name << ", GUID " << guid << ", mapped, but four pads come first\n";
    }
  }
  return 0;
}

}  // namespace platform
