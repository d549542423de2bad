#pragma once
// The event ids of the application shell and the four-character command codes. Ranges: 1000-1099
// mouse, 1100-1199 keyboard and text input, 1200-1299 commands (routed to the main window before
// the application), 1300-1399 drag and drop, 10000 and up application and services, 11023 device
// list changed, 15708-15713 audio host, 1000000-1000999 window events. Queries (10002, 1000012,
// 1000014) carry a one-byte answer preset to 1 that a handler sets to 0 to refuse.

#include <cstdint>

namespace OV::UIA {

// Four characters packed big-endian: makeCommandCode('q', 'u', 'i', 't') == 0x71756974.
constexpr std::uint32_t makeCommandCode(char a, char b, char c, char d) noexcept
{
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
           (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

namespace EventId {

constexpr std::uint32_t kRunQueuedCalls = 0; // async
constexpr std::uint32_t kTimer = 2;

constexpr std::uint32_t kMouseFirst = 1000;
constexpr std::uint32_t kMouseButton = 1000;
constexpr std::uint32_t kMouseDrag = 1001;
constexpr std::uint32_t kMouseMove = 1002;
constexpr std::uint32_t kMouseWheel = 1003;
constexpr std::uint32_t kMouseEnter = 1004;
constexpr std::uint32_t kMouseLeave = 1005;
constexpr std::uint32_t kMouseRelative = 1006;
constexpr std::uint32_t kMouseLast = 1099;

constexpr std::uint32_t kKeyDown = 1100;
constexpr std::uint32_t kKeyUp = 1101;
constexpr std::uint32_t kTextInserted = 1102;
constexpr std::uint32_t kModifiersChanged = 1103;
constexpr std::uint32_t kMarkedTextChanged = 1104;
constexpr std::uint32_t kKeyCommand = 1105;

constexpr std::uint32_t kCommand = 1200;
constexpr std::uint32_t kMenuValidate = 1201;
constexpr std::uint32_t kMenuWillOpen = 1202;
constexpr std::uint32_t kCommandFirst = 1200;
constexpr std::uint32_t kCommandLast = 1299;

constexpr std::uint32_t kDragRequest = 1300;
constexpr std::uint32_t kDrop = 1301;
constexpr std::uint32_t kDragLeft = 1303;
constexpr std::uint32_t kDragEnded = 1304;

constexpr std::uint32_t kAppActivated = 10000;
constexpr std::uint32_t kAppDeactivated = 10001;
constexpr std::uint32_t kQueryQuit = 10002;
constexpr std::uint32_t kOpenDocument = 10003;
constexpr std::uint32_t kDisplaysChanged = 10005;

constexpr std::uint32_t kAudioDeviceListChanged = 11023; // async

// Audio host notifications, async (postEventWithMode); the host treats 15708-15713 as its range.
constexpr std::uint32_t kAudioDeviceAdded = 15708;
constexpr std::uint32_t kAudioDeviceRemoved = 15709;
constexpr std::uint32_t kAudioFormatChanged = 15710;
constexpr std::uint32_t kMidiDeviceAdded = 15711;
constexpr std::uint32_t kMidiDeviceRemoved = 15712;
constexpr std::uint32_t kAudioHostFirst = 15708;
constexpr std::uint32_t kAudioHostLast = 15713;

constexpr std::uint32_t kShowMessageBox = 20000; // async

constexpr std::uint32_t kWindowCreated = 1000000;
constexpr std::uint32_t kWindowGone = 1000001;
constexpr std::uint32_t kPaint = 1000002;
constexpr std::uint32_t kWindowResized = 1000003;
constexpr std::uint32_t kViewMoved = 1000004;
constexpr std::uint32_t kBecameMain = 1000005;
constexpr std::uint32_t kResignedMain = 1000006;
constexpr std::uint32_t kCaptureLost = 1000007;
constexpr std::uint32_t kBecameKey = 1000008;
constexpr std::uint32_t kKeyFocusLost = 1000009;
constexpr std::uint32_t kSizeLimits = 1000010;
constexpr std::uint32_t kIdealSize = 1000011;
constexpr std::uint32_t kQueryClose = 1000012;
constexpr std::uint32_t kAboutToShow = 1000013;
constexpr std::uint32_t kQueryCancel = 1000014;
constexpr std::uint32_t kBackingScaleChanged = 1000015;

} // namespace EventId

namespace Command {
constexpr std::uint32_t kQuit = makeCommandCode('q', 'u', 'i', 't');
constexpr std::uint32_t kAbout = makeCommandCode('a', 'b', 'o', 'u');
constexpr std::uint32_t kPreferences = makeCommandCode('p', 'r', 'e', 'f');
} // namespace Command

// Modifier bits of mouse, keyboard and drag event data.
namespace Modifier {
constexpr std::uint32_t kCapsLock = 0x02000000;
constexpr std::uint32_t kShift = 0x10000000;
constexpr std::uint32_t kCommand = 0x20000000;
constexpr std::uint32_t kControl = 0x40000000;
constexpr std::uint32_t kOption = 0x80000000;
} // namespace Modifier

} // namespace OV::UIA
