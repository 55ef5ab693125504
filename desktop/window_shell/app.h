// The window shell: the application handle every feature holds, and the App that owns
// the loop, the windows, the managed states, the page key and the routing of requests.
//
// Routing of one request (on the main thread, one at a time):
//   1. a request without this run's page key is refused and goes no further;
//   2. a name beginning with "shell:" is a facility of the shell; it is served only when
//      the capability allows it, else answered "Command {name} not allowed by ACL";
//   3. any other name goes to the command handler (the dispatcher); when it does not
//      handle the name the answer is "Command {name} not found".
//
// Threading: AppHandle is a cheap copy of a shared handle and thread-safe, except where
// a method says "main thread". App::run() is called once on the thread that becomes
// the main thread.
#pragma once

#include <any>
#include <cassert>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "core/events/events.h"
#include "desktop/window_shell/backend.h"
#include "desktop/window_shell/ipc.h"
#include "desktop/window_shell/listeners.h"
#include "desktop/window_shell/main_loop.h"
#include "desktop/window_shell/scheme.h"
#include "desktop/window_shell/window.h"

namespace quorbit::desktop::window_shell {

// The facility commands a page may use. Everything else under "shell:" is refused.
struct Capability {
  std::set<std::string, std::less<>> allowed;
  static Capability pages();  // what our pages use: event listening, the caption buttons, the home folder
};

// Facility command names.
namespace facility {
inline constexpr std::string_view prefix = "shell:";
inline constexpr std::string_view listen = "shell:event.listen";
inline constexpr std::string_view unlisten = "shell:event.unlisten";
inline constexpr std::string_view minimize = "shell:window.minimize";
inline constexpr std::string_view toggle_maximize = "shell:window.toggle_maximize";
inline constexpr std::string_view close = "shell:window.close";
inline constexpr std::string_view is_maximized = "shell:window.is_maximized";
inline constexpr std::string_view start_dragging = "shell:window.start_dragging";
inline constexpr std::string_view dropped_files = "shell:window.dropped_files";
// The user's home folder as text (invalid UTF-8 replaced), which pages write as "~".
inline constexpr std::string_view home = "shell:path.home";
}  // namespace facility

class AppHandle;
// Handles a request for an application command; false when the name is unknown, in
// which case the request (and its reply) is left untouched.
using CommandHandler = std::function<bool(const AppHandle&, IpcRequest&)>;
using WindowEventHandler = std::function<void(const AppHandle&, WindowEvent&)>;
using RunEventHandler = std::function<void(const AppHandle&, RunEvent&)>;
// A window's page started or finished loading (the headless backend sees only the
// finish: the page connecting its event stream).
using PageLoadHandler = std::function<void(const AppHandle&, const std::string& label)>;

namespace detail {
struct AppCore;
}

// The interfaces a managed state offers: `using provides = Offers<ports::CardShow, …>;`.
template <class... I>
struct Offers {};

class AppHandle final : public core::EventSink {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  // ---- managed states, one object per type -------------------------------------------
  // False when a state of that type is already managed (the first one stays). A state that
  // names `using provides = Offers<I...>` is managed under each interface I too, when it is
  // managed fresh: one feature offers the others a small interface that way, present exactly
  // while its state is (an interface already managed keeps its first object).
  template <class T>
  bool manage(std::shared_ptr<T> state) const {
    if (!manage_any(typeid(T), std::shared_ptr<void>(state))) return false;
    if constexpr (requires { typename T::provides; }) offer(state, typename T::provides{});
    return true;
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    return std::static_pointer_cast<T>(find_any(typeid(T)));
  }
  // Fetching a state that start-up did not manage is a programming error.
  template <class T>
  T& state() const {
    auto found = try_state<T>();
    assert(found && "state fetched before it was managed");
    return *found;
  }

  // ---- windows -----------------------------------------------------------------------
  // Any thread. The back end's windows change on the main thread only: called there, a
  // change happens at once; called elsewhere, it is posted to the main loop in order of
  // the calls. create_window waits for its result (a caller on another thread must not
  // hold a lock that main-thread code takes); the other changes update the window record
  // at once and do not wait. Once the loop has ended, posted changes are dropped and
  // create_window fails.
  //
  // Fails when the label is taken.
  std::expected<void, ShellError> create_window(WindowSpec spec) const;
  std::optional<WindowInfo> window(std::string_view label) const;
  std::vector<WindowInfo> windows() const;
  // Fail when there is no such window.
  std::expected<void, ShellError> set_visible(std::string_view label, bool visible) const;
  std::expected<void, ShellError> focus(std::string_view label) const;
  std::expected<void, ShellError> minimize(std::string_view label) const;
  std::expected<void, ShellError> set_maximized(std::string_view label, bool maximized) const;
  // Raises close_requested on the main thread; unless a handler prevents it, the window
  // is destroyed.
  std::expected<void, ShellError> request_close(std::string_view label) const;
  // Destroys without asking the handlers (the record at once, the window and the
  // destroyed event on the main thread).
  std::expected<void, ShellError> destroy(std::string_view label) const;
  std::string page_address(std::string_view label) const;

  // ---- events (EventSink) ------------------------------------------------------------
  void emit(std::string_view event, const core::json::Value& payload) override;
  void emit_to(std::string_view label, std::string_view event, const core::json::Value& payload) override;
  // A sink that lives as long as the application, for services that keep a reference
  // (a handle is a value; this sink is owned by the application itself).
  core::EventSink& events() const;

  // ---- the loop ----------------------------------------------------------------------
  MainLoop& loop() const;
  bool is_main_thread() const;
  // Runs on the main thread: at once when called there, else posted. False when the loop
  // has ended (the task was dropped unrun).
  bool run_on_main(MainLoop::Task task) const;
  // Asks to end the run: raises exit_requested; unless a handler prevents it the loop
  // ends with the code.
  void exit(int code) const;
  // Ends the loop with the code without asking the handlers.
  void force_exit(int code) const;

  const std::string& page_key() const;

  // The back end's dialogs and clipboard (dialogs.h, clipboard.h). Any thread; never wait
  // for their futures on the main thread.
  Dialogs& dialogs() const;
  Clipboard& clipboard() const;

  // The backend that shows the windows, for the platform layer that works on their
  // native side (main thread for anything that touches a window).
  Backend& backend() const;

  friend bool operator==(const AppHandle& a, const AppHandle& b) { return a.core_ == b.core_; }

 private:
  template <class T, class... I>
  void offer(const std::shared_ptr<T>& state, Offers<I...> /*interfaces*/) const {
    (manage_any(typeid(I), std::shared_ptr<void>(std::shared_ptr<I>(state))), ...);
  }
  bool manage_any(std::type_index type, std::shared_ptr<void> state) const;
  std::shared_ptr<void> find_any(std::type_index type) const;
  std::shared_ptr<detail::AppCore> core_;
};

// What a backend reports to the shell. Thread-safe.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  // A request from a page; it is routed on the main thread and answered through its
  // reply. When the loop has ended the request is answered at once with a failure.
  virtual void submit(IpcRequest request) = 0;
  // A page went away (its event stream closed): its listeners are dropped.
  virtual void page_closed(const std::string& page) = 0;
  // Whether a window with that label exists now.
  virtual bool has_window(std::string_view label) const = 0;
  // Whether the key is this run's page key (compared in constant time).
  virtual bool key_matches(std::string_view key) const = 0;
  virtual const std::string& page_key() const = 0;
  // The user asked to close a window from its frame.
  virtual void close_requested(const std::string& label) = 0;
  // A window's page has loaded.
  virtual void page_loaded(const std::string& label) = 0;
  // The window system focused, unfocused or resized a window (focused, unfocused and
  // resized only); the shell notes it and raises the window event on the main thread.
  virtual void window_changed(WindowEvent::Kind kind, const std::string& label) = 0;
  // A request of a custom scheme; answered through the responder (404 when the scheme
  // has no handler). Called on the backend's own threads.
  virtual void scheme_request(std::string_view scheme, SchemeRequest request, SchemeResponder responder) = 0;
  // Whether the scheme's gate admits a request for the path that came over loopback
  // HTTP; false for a scheme without a gate. Called on the backend's own threads.
  virtual bool scheme_admits(std::string_view scheme, std::string_view path) const = 0;
};

class App final : public BackendHost {
 public:
  App(std::unique_ptr<Backend> backend, Capability capability = Capability::pages());
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  AppHandle handle() const { return AppHandle(core_); }

  // Set before start(). Handlers run on the main thread.
  void set_command_handler(CommandHandler handler);
  void on_window_event(WindowEventHandler handler);
  void on_run_event(RunEventHandler handler);
  void on_page_load(PageLoadHandler handler);
  // The gate guards the scheme where it is served over loopback HTTP (none: refused there).
  void register_scheme(std::string scheme, SchemeHandler handler, SchemeGate gate = {});

  // Starts the backend (for the headless one: its server). Before windows are made.
  std::expected<void, ShellError> start();
  // Raises ready, runs the loop until exit, raises exit, stops the backend.
  int run();

  // Routes one request at once; main thread. submit() posts here.
  void route(IpcRequest request);

  void submit(IpcRequest request) override;
  void page_closed(const std::string& page) override;
  bool has_window(std::string_view label) const override;
  bool key_matches(std::string_view key) const override;
  const std::string& page_key() const override { return handle_key(); }
  void close_requested(const std::string& label) override;
  void page_loaded(const std::string& label) override;
  void window_changed(WindowEvent::Kind kind, const std::string& label) override;
  void scheme_request(std::string_view scheme, SchemeRequest request, SchemeResponder responder) override;
  bool scheme_admits(std::string_view scheme, std::string_view path) const override;

 private:
  void serve_facility(IpcRequest& request);
  const std::string& handle_key() const;
  std::shared_ptr<detail::AppCore> core_;
};

// The sentence a refused facility gets.
std::string not_allowed_sentence(std::string_view command);
std::string not_found_sentence(std::string_view command);

}  // namespace quorbit::desktop::window_shell
