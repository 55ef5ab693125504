// The pointer of a voice take on X11. See voice_pointer.h.
#include "desktop/voice_capture/x11/voice_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <set>

#include "desktop/platform/linux/x11/app_identity.h"

namespace quorbit::desktop::voice_capture::x11 {

using platform::PointerSample;
using platform::x11::Connection;

struct VoicePointer::Impl {
  std::unique_ptr<Connection> connection;
  int opcode = 0;                     // XInput's major opcode
  std::set<int> modifier_codes;       // key codes of the modifier keys
  std::uint64_t presses = 0;          // raw button presses and wheel steps seen
  std::optional<Time> last_button;    // server time of the last button press
  std::optional<Time> last_modifier;  // server time of the last modifier key change
};

namespace {

constexpr unsigned int held_buttons = Button1Mask | Button2Mask | Button3Mask;

std::set<int> modifier_codes(Display* display) {
  std::set<int> codes;
  if (XModifierKeymap* map = XGetModifierMapping(display)) {
    for (int i = 0; i < 8 * map->max_keypermod; ++i)
      if (map->modifiermap[i] != 0) codes.insert(map->modifiermap[i]);
    XFreeModifiermap(map);
  }
  return codes;
}

}  // namespace

std::unique_ptr<VoicePointer> VoicePointer::open() {
  auto impl = std::make_unique<Impl>();
  impl->connection = Connection::open();
  if (!impl->connection) return nullptr;
  Display* display = impl->connection->display();
  auto lock = impl->connection->lock();
  int event = 0, error = 0, major = 2, minor = 1;
  if (!XQueryExtension(display, "XInputExtension", &impl->opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success)
    return nullptr;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
  XISelectEvents(display, impl->connection->root(), &mask, 1);
  impl->modifier_codes = modifier_codes(display);
  XSync(display, False);
  return std::unique_ptr<VoicePointer>(new VoicePointer(std::move(impl)));
}

VoicePointer::VoicePointer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VoicePointer::~VoicePointer() = default;

void VoicePointer::drain() {
  Display* display = impl_->connection->display();
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != GenericEvent || event.xcookie.extension != impl_->opcode) continue;
    if (!XGetEventData(display, &event.xcookie)) continue;
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    if (event.xcookie.evtype == XI_RawButtonPress) {
      // Wheel steps (buttons 4 to 7) count like clicks: either ends what is being drawn.
      ++impl_->presses;
      if (raw->detail < 4 || raw->detail > 7) impl_->last_button = raw->time;
    } else if (!(raw->flags & XIKeyRepeat) && impl_->modifier_codes.contains(raw->detail)) {
      impl_->last_modifier = raw->time;
    }
    XFreeEventData(display, &event.xcookie);
  }
}

PointerSample VoicePointer::sample(double scale) {
  std::lock_guard guard(mutex_);
  auto lock = impl_->connection->lock();
  Display* display = impl_->connection->display();
  Window root = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  PointerSample out;
  // The query is a round trip, so the raw events it follows are read by the drain.
  if (XQueryPointer(display, impl_->connection->root(), &root, &child, &x, &y, &wx, &wy, &mask)) {
    out.x = x / scale;
    out.y = y / scale;
    out.pressed = (mask & held_buttons) != 0;
  } else {
    out.x = out.y = std::nan("");  // on another screen: the gesture ignores the sample
  }
  drain();
  out.activity = static_cast<double>(impl_->presses);
  return out;
}

bool VoicePointer::button_held_from_before() {
  PointerSample now = sample(1);
  if (!now.pressed) return false;
  std::lock_guard guard(mutex_);
  if (!impl_->last_button) return true;  // it went down before we listened
  return impl_->last_modifier && *impl_->last_button <= *impl_->last_modifier;
}

}  // namespace quorbit::desktop::voice_capture::x11
