// Global hot keys on X11. See hotkeys.h.
#include "desktop/platform/linux/shortcuts/hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <functional>
#include <system_error>
#include <thread>

#include "core/settings/state.h"
#include "core/shortcuts/accelerator.h"
#include "desktop/platform/linux/shortcuts/key_chords.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/voice_routing.h"
#include "desktop/window_shell/gtk/global_shortcuts.h"

namespace quorbit::platform::linux_hotkeys {

using desktop::window_shell::GlobalShortcuts;
using desktop::window_shell::HotKey;
using desktop::window_shell::HotKeyState;
namespace chords = key_chords;

// One watch: its own X connection, the raw key events of the root, the keys down, and a
// thread that sleeps in poll() until a key changes or stop() is called.
class KeyWatcher {
 public:
  using OnChange = std::function<void(const chords::KeyboardState&)>;  // watcher thread

  // Opens the connection and selects the events on the calling thread, so that a
  // failure is the caller's error; the thread then reads.
  static std::expected<std::shared_ptr<KeyWatcher>, std::string> start(OnChange on_change) {
    // From here on each early return drops the last owner, and the destructor cleans up whatever
    // open() had got to; display_ and wake_ start as null and -1 for that.
    auto watcher = std::shared_ptr<KeyWatcher>(new KeyWatcher(std::move(on_change)));
    if (auto opened = watcher->open(); !opened) return std::unexpected(opened.error());
    try {
      // The thread holds a plain pointer, not a share: a share would keep the watcher alive for as
      // long as its own thread ran, and the destructor that ends the thread would never be
      // reached.
      watcher->thread_ = std::thread([w = watcher.get()] { w->run(); });
    } catch (const std::system_error& e) {
      return std::unexpected(std::string("The key watcher could not start: ") + e.what());
    }
    return watcher;
  }

  ~KeyWatcher() {
    stop();
    // The join comes before the closes because run() uses both the connection and the eventfd
    // until it returns. After open() only the watcher thread touches the connection.
    if (thread_.joinable()) thread_.join();
    if (display_ != nullptr) XCloseDisplay(display_);
    if (wake_ >= 0) close(wake_);
  }

  // Asks the thread to end; closures it posted before find stopped() true.
  void stop() {
    // Set before the wake-up is written, so that the woken thread finds it true in its loop
    // condition. The eventfd is never read back: one write ends the watch for good.
    stopped_.store(true, std::memory_order_release);
    if (wake_ >= 0) {
      std::uint64_t one = 1;
      (void)!write(wake_, &one, sizeof one);
    }
  }
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }

 private:
  explicit KeyWatcher(OnChange on_change) : on_change_(std::move(on_change)) {}

  std::expected<void, std::string> open() {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return std::unexpected(std::string("The key watcher could not start."));
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return std::unexpected(std::string("The key watcher could not open the display."));
    int event = 0, error = 0;
    // Version 2.2 is announced because from 2.1 on a client gets raw events even while another
    // client, or our own key grab, holds the keyboard.
    int major = 2, minor = 2;
    if (!XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error) ||
        XIQueryVersion(display_, &major, &minor) != Success)
      return std::unexpected(std::string("The X server has no XInput2 to watch keys with."));
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    // Raw events go to the root window whichever window has the focus, so the keys are seen
    // without taking them from other programs.
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    // Each X key code's stored key code, from the unshifted symbol (the shifted one for
    // keypad keys, whose first symbol is a navigation key while Num Lock is off).
    int min = 0, max = 0;
    XDisplayKeycodes(display_, &min, &max);
    for (int code = min; code <= max && code < 256; ++code) {
      for (int level = 0; level < 2; ++level) {
        // Keypad 7, for example, gives KP_Home at level 0 and KP_7 at level 1. The first level
        // with a known key wins; a key known at neither keeps kNone.
        KeySym sym = XkbKeycodeToKeysym(display_, KeyCode(code), 0, level);
        if (auto* key = core::shortcuts::find_key_by_keysym(std::uint32_t(sym))) {
          key_codes_[code] = key->key_code;
          break;
        }
      }
    }
    char keymap[32] = {};
    // Read after the events are selected, so no change falls between the two. A key pressed in the
    // gap is in this bitmap and also in the queue; run() then drops the queued press because down_
    // already has it. Key code 38 is byte 4, bit 6.
    XQueryKeymap(display_, keymap);
    for (int code = 0; code < 256; ++code)
      if (keymap[code / 8] & (1 << (code % 8))) down_.set(std::size_t(code));
    XSync(display_, False);
    return {};
  }

  // Translates the X key codes that are down into stored key codes. A held key without a stored
  // code is left out, so it cannot make a chord look inexact.
  chords::KeyboardState state() const {
    chords::KeyboardState keys;
    for (std::size_t code = 0; code < 256; ++code)
      if (down_.test(code) && key_codes_[code] != kNone) keys.set(key_codes_[code], true);
    return keys;
  }

  void run() {
    on_change_(state());  // keys already down when the watch starts arm nothing
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
    while (!stopped()) {
      // Emptied before each poll(): Xlib may already have read events from the socket into its own
      // queue, and poll() would then sleep although they are waiting.
      while (XPending(display_) > 0 && !stopped()) {
        XEvent event;
        XNextEvent(display_, &event);
        // Other extensions send GenericEvent too; the opcode from open() picks out XInput's.
        if (event.type != GenericEvent || event.xcookie.extension != opcode_) continue;
        if (!XGetEventData(display_, &event.xcookie)) continue;
        auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
        bool down = event.xcookie.evtype == XI_RawKeyPress;
        // Auto-repeat and a second report of the same state are dropped, so on_change_ runs only
        // for a real press or release.
        bool changed = !(raw->flags & XIKeyRepeat) && raw->detail >= 0 && raw->detail < 256 &&
                       down_.test(std::size_t(raw->detail)) != down;
        if (changed) down_.set(std::size_t(raw->detail), down);
        // Frees the data raw points into, so raw must not be used below; changed was worked out
        // before for that reason.
        XFreeEventData(display_, &event.xcookie);
        // Each change on its own: a press and its release read in one batch are still a
        // press and a release.
        if (changed) on_change_(state());
      }
      // Sleeps without a time limit until the X socket or stop()'s write wakes it. An interrupted
      // call goes round again; another error ends the watch.
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    }
  }

  // Marks an X key code with no stored key. The table is filled with it because a plain zeroed
  // array would turn unmapped keys into key code 0.
  static constexpr std::uint32_t kNone = 0xffffffff;
  OnChange on_change_;
  _XDisplay* display_ = nullptr;
  int opcode_ = 0;
  int wake_ = -1;
  std::atomic<bool> stopped_{false};
  std::thread thread_;
  std::bitset<256> down_;  // watcher thread only (after open)
  std::array<std::uint32_t, 256> key_codes_ = [] {
    std::array<std::uint32_t, 256> a{};
    a.fill(kNone);
    return a;
  }();
};

struct Hotkeys::Grabbed {
  HotkeyAction action;
  HotKey key;
};

namespace {

// The actions driven by the held-chord watcher. Their key grabs call no handler, and unregistering
// VoiceCapture is what stops the watcher.
bool is_voice(HotkeyAction action) {
  return action == HotkeyAction::VoiceCapture || action == HotkeyAction::VoiceRectangle ||
         action == HotkeyAction::Dictate || action == HotkeyAction::CommandMode;
}

constexpr std::string_view kNoFn = "This key cannot be registered as a shortcut on this keyboard.";

// The voice chords of the settings, leaving out those that need Fn (never seen on X11).
chords::VoiceChords voice_chords(const core::settings::Settings& s) {
  // The index is the chord's identity for Extensions, VoiceTransitions and route(): 0 capture, 1
  // rectangle, 2 dictation, 3 command mode. A chord that is off or needs Fn stays as an empty
  // slot, so the others keep their places.
  chords::VoiceChords out;
  out[0] = s.voice_capture_hot_key;
  out[1] = s.voice_rectangle_hot_key;
  if (s.dictation_enabled && !s.dictation_hot_key_yielded) out[2] = s.dictation_hot_key;
  // Command mode also needs dictation itself to be on.
  if (s.dictation_enabled && s.dictation_command_mode && !s.command_mode_hot_key_yielded)
    out[3] = s.command_mode_hot_key;
  for (auto& chord : out)
    if (chord && (chord->key_code == core::settings::kFnKey || (chord->modifiers & core::settings::kFn))) chord.reset();
  return out;
}

void route(const desktop::window_shell::AppHandle& app, const chords::VoiceEvent& event,
           const chords::Extensions& ext) {
  auto routing = app.try_state<VoiceRouting>();
  if (!routing) return;
  using Kind = chords::VoiceEvent::Kind;
  switch (event.kind) {
    case Kind::press:
      // The last argument is true when the dictation or command-mode chord (2 or 3) extends the
      // one pressed, so that this press may still grow into dictation.
      routing->shortcut_with_grace(app, true, event.chord == 1,
                                   ext.extends[event.chord][2] || ext.extends[event.chord][3]);
      break;
    case Kind::rectangle:
      routing->rectangle(app);
      break;
    case Kind::start_dictation:
      routing->dictation(app, event.command_mode);
      break;
    case Kind::upgrade_dictation:
      routing->upgrade_dictation(app, event.command_mode);
      break;
    case Kind::release:
      routing->shortcut_with_grace(app, false, false, false);
      break;
    case Kind::cancel:
      routing->cancel(app);
      break;
    case Kind::none:
      break;
  }
}

}  // namespace

// Defined here and not in the class because Grabbed is a complete type only in this file.
Hotkeys::Hotkeys() = default;
Hotkeys::~Hotkeys() = default;

Result<> Hotkeys::start_voice_watcher(const desktop::window_shell::AppHandle& app) {
  std::lock_guard lock(voice_mutex_);
  // The old watcher goes before the settings are read, so a failure further down leaves no voice
  // watcher running, not one with outdated chords.
  if (voice_) voice_->stop();
  voice_.reset();
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return std::unexpected(PlatformError::native(std::string(core::settings::kUnavailable)));
  auto snapshot = settings->snapshot();
  if (!snapshot) return std::unexpected(PlatformError::native(snapshot.error().message));
  auto chords_now = voice_chords(*snapshot);
  auto ext = chords::Extensions::for_bindings(chords_now);
  // The watcher itself is reached through a weak pointer from its own thread.
  auto self = std::make_shared<std::weak_ptr<KeyWatcher>>();
  // Shared because the callback is stored in a std::function, which must be copyable, while the
  // state has to be one and the same for all calls. Only the watcher thread uses it.
  auto transitions = std::make_shared<chords::VoiceTransitions>();
  auto held = voice_chord_held_;
  auto watcher = KeyWatcher::start([app, chords_now, ext, transitions, self, held](const chords::KeyboardState& keys) {
    std::array<chords::ChordState, 4> states;
    for (int i = 0; i < 4; ++i) states[i] = chords::optional_chord_state(chords_now[i], keys);
    // A chord pressed exactly activates its key grab, which lasts until its key is up.
    bool exact = std::ranges::any_of(states, [](const chords::ChordState& s) { return s.exact; });
    bool down = std::ranges::any_of(states, [](const chords::ChordState& s) { return s.down; });
    // Three cases: an exact chord stores true, no chord down stores false, and a chord that is
    // down but no longer exact leaves the value alone. An extra key pressed during a held chord
    // therefore does not clear it.
    if (exact || !down) held->store(exact, std::memory_order_release);
    auto event = transitions->update(states, ext);
    if (event.kind == chords::VoiceEvent::Kind::none) return;
    post_to_main(app, [app, event, ext, self](MainThreadToken) {
      // Checked again on the main thread, since the watcher may have been stopped or replaced
      // between the post and this call; its late events are then dropped.
      auto running = self->lock();
      if (!running || running->stopped()) return;
      route(app, event, ext);
    });
  });
  if (!watcher) return std::unexpected(PlatformError::hotkey(HotkeyAction::VoiceCapture, watcher.error()));
  *self = *watcher;
  voice_ = std::move(*watcher);
  return {};
}

Result<> Hotkeys::grab(const desktop::window_shell::AppHandle& app, HotkeyAction action, std::string_view text,
                       HotkeyHandler handler) {
  auto key = desktop::window_shell::parse_accelerator(text);
  if (!key) return std::unexpected(PlatformError::hotkey(action, key.error()));
  const bool voice = is_voice(action);
  // The outer closure borrows locals because on_main returns its result only after it has run. The
  // hot key's callback outlives this call and so captures by value.
  auto grabbed = on_main(app, [&](MainThreadToken) -> Result<> {
    if (!facility_) facility_ = std::make_unique<GlobalShortcuts>();
    auto done = facility_->register_hotkey(*key, [handler, action, voice](const HotKey&, HotKeyState state) {
      // A voice key is still grabbed, which keeps it from the focused program, but its press is
      // acted on by the watcher alone.
      if (state != HotKeyState::pressed || voice || !handler) return;
      handler(action);
    });
    if (!done) return std::unexpected(PlatformError::hotkey(action, done.error()));
    return {};
  });
  if (!grabbed) return grabbed;
  std::lock_guard lock(table_mutex_);
  // Added only after the grab succeeded, so remove_grabs() gives back just the keys that were
  // taken.
  table_.push_back(std::make_unique<Grabbed>(Grabbed{action, *key}));
  return {};
}

Result<> Hotkeys::remove_grabs(const desktop::window_shell::AppHandle& app, HotkeyAction action) {
  std::vector<HotKey> keys;
  {
    // The entries are taken out under the lock and released on the main thread without it. Waiting
    // for the main thread with the lock held could deadlock with main-thread code that wants the
    // table.
    std::lock_guard lock(table_mutex_);
    std::erase_if(table_, [&](const auto& g) {
      if (g->action != action) return false;
      keys.push_back(g->key);
      return true;
    });
  }
  if (keys.empty()) return {};
  return on_main(app, [&](MainThreadToken) -> Result<> {
    Result<> result;
    for (const auto& key : keys) {
      auto done = facility_ ? facility_->unregister_hotkey(key) : std::expected<void, std::string>();
      // The first error is kept and the remaining keys are still released. The table entries are
      // gone either way.
      if (!done && result) result = std::unexpected(PlatformError::hotkey(action, done.error()));
    }
    return result;
  });
}

void Hotkeys::stop_native_watches(HotkeyAction action) {
  std::vector<std::shared_ptr<KeyWatcher>> stopped;
  {
    std::lock_guard lock(native_mutex_);
    std::erase_if(native_, [&](auto& entry) {
      if (entry.first != action) return false;
      stopped.push_back(entry.second);
      return true;
    });
  }
  // Stopped (and joined, as the last owners go) with the lock released.
  for (auto& w : stopped) w->stop();
}

Result<> Hotkeys::register_hotkey(const desktop::window_shell::AppHandle& app, HotkeyAction action,
                                  std::string_view text, HotkeyHandler handler) {
  const bool voice = is_voice(action);
  // Decided before anything is torn down: a text refused here leaves the action's earlier
  // registration working.
  auto how = chords::mechanism(text, voice);
  if (how == chords::Mechanism::refused_fn) return std::unexpected(PlatformError::hotkey(action, std::string(kNoFn)));
  if (how == chords::Mechanism::invalid)
    return std::unexpected(PlatformError::hotkey(action, std::string("Invalid native shortcut.")));
  // A second registration replaces the first: its grabs and watches go (the held-chord
  // watcher is replaced below, without a cancel).
  stop_native_watches(action);
  if (auto removed = remove_grabs(app, action); !removed) return removed;

  // The watcher takes all four voice chords from the settings, not from text, so the settings must
  // hold the new chords by now. Registering another voice action does not restart it.
  if (action == HotkeyAction::VoiceCapture) {
    if (auto started = start_voice_watcher(app); !started) return started;
  }
  if (how == chords::Mechanism::watcher_only) return {};
  if (how == chords::Mechanism::native_watch) {
    // Dereferenced without a check: mechanism() may answer native_watch only for a text that
    // parse_native() accepts.
    auto native = *chords::parse_native(text);
    auto self = std::make_shared<std::weak_ptr<KeyWatcher>>();
    auto watch = std::make_shared<chords::NativeWatch>(chords::NativeWatch{native});
    // One handler shared by the watcher's callback and every closure it posts, so a press does not
    // copy it.
    auto shared_handler = std::make_shared<HotkeyHandler>(std::move(handler));
    auto watcher = KeyWatcher::start([app, action, watch, self, shared_handler](const chords::KeyboardState& keys) {
      if (watch->update(keys) != chords::NativeWatch::Out::press) return;
      post_to_main(app, [action, self, shared_handler](MainThreadToken) {
        auto w = self->lock();
        if (!w || w->stopped() || !*shared_handler) return;
        (*shared_handler)(action);
      });
    });
    if (!watcher) return std::unexpected(PlatformError::hotkey(action, watcher.error()));
    *self = *watcher;
    std::lock_guard lock(native_mutex_);
    native_.emplace_back(action, std::move(*watcher));
    return {};
  }
  return grab(app, action, text, std::move(handler));
}

Result<> Hotkeys::unregister_hotkey(const desktop::window_shell::AppHandle& app, HotkeyAction action) {
  stop_native_watches(action);
  if (action == HotkeyAction::VoiceCapture) {
    std::shared_ptr<KeyWatcher> voice;
    {
      std::lock_guard lock(voice_mutex_);
      // Moved out under the lock, then stopped and joined without it when the local share goes.
      // The cancel is posted only if a watcher was running and only after stop(), so voice events
      // still queued on the main thread are ignored and cannot start anything after it.
      voice = std::move(voice_);
    }
    if (voice) {
      voice->stop();
      // With the lock released: the routing may take its own locks and call back.
      if (auto routing = app.try_state<VoiceRouting>())
        post_to_main(app, [app, routing](MainThreadToken) { routing->cancel(app); });
    }
  }
  return remove_grabs(app, action);
}

}  // namespace quorbit::platform::linux_hotkeys
