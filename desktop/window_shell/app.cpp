// The window shell's application and its handle. See app.h.
#include "desktop/window_shell/app.h"

#include <cstdio>
#include <future>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "core/ids/ids.h"
#include "desktop/window_shell/paths.h"

namespace quorbit::desktop::window_shell {

namespace json = core::json;

namespace detail {

// Events to the pages through the listeners, owned by the application itself.
class ListenerSink final : public core::EventSink {
 public:
  // Keeps only a reference, so the Listeners must outlive the sink; AppCore declares them in that
  // order.
  explicit ListenerSink(Listeners& listeners) : listeners_(listeners) {}
  // No target label is passed here, whereas emit_to passes one; that is the only difference
  // between the two.
  void emit(std::string_view event, const json::Value& payload) override {
    listeners_.emit(event, payload, std::nullopt);
  }
  void emit_to(std::string_view label, std::string_view event, const json::Value& payload) override {
    listeners_.emit(event, payload, label);
  }

 private:
  Listeners& listeners_;
};

// The state behind every AppHandle, held by shared_ptr and captured by posted tasks, so it
// outlives the handle that posted them. Members are destroyed in reverse order: managed states go
// first, while the sink, the listeners, the back end and the loop still exist. Keep that order
// when adding a member.
struct AppCore {
  AppCore(std::unique_ptr<Backend> b, Capability c)
      : backend(std::move(b)),
        capability(std::move(c)),
        listeners([this](const std::string& page, const std::string& message) { backend->deliver(page, message); }),
        sink(listeners) {}

  // Declared first and so destroyed last, which lets every other member still reach the loop while
  // it is torn down.
  MainLoop loop;
  std::unique_ptr<Backend> backend;
  const Capability capability;
  Listeners listeners;
  ListenerSink sink;  // declared before states: services that keep it are destroyed first
  std::string key;    // this run's page key, made once before the backend starts

  // Set before start(); read on the main thread only.
  CommandHandler command_handler;
  WindowEventHandler window_handler;
  RunEventHandler run_handler;
  PageLoadHandler page_load_handler;
  std::map<std::string, SchemeHandler, std::less<>> schemes;
  std::map<std::string, SchemeGate, std::less<>> scheme_gates;

  mutable std::mutex states_mutex;  // guards states
  // The key is the type the object was stored under, which is what makes the cast from void back
  // to that type in try_state valid. Each shared_ptr<void> still destroys its object with the
  // right destructor.
  std::map<std::type_index, std::shared_ptr<void>> states;

  mutable std::mutex windows_mutex;  // guards windows; changed on the main thread only
  // The shell's own record of each window, read in place of asking the back end. The setters below
  // update it before the native window follows, so it can run ahead of what is on screen.
  std::map<std::string, WindowInfo, std::less<>> windows;
};

}  // namespace detail

namespace {

// Ends the process when there is no key to be had: route() relies on the key to tell this run's
// pages from other senders, so the shell does not go on without one.
std::string make_key() {
  auto key = core::new_secret_key();
  if (!key) {
    std::fprintf(stderr, "Could not make the page key: no random source\n");
    std::abort();
  }
  return *key;
}

std::unexpected<ShellError> no_window(std::string_view label) {
  return std::unexpected(ShellError{fmt::format("There is no window labelled {}.", label)});
}

constexpr std::string_view window_loop_ended = "The application's event loop has ended.";
constexpr std::string_view window_work_interrupted = "The window operation was interrupted.";

// Every change of the back end's windows goes through the two functions below. The GTK
// back end may only be touched on the main thread, while the library service, the
// reopen handler and other workers open windows from their own threads: work from
// another thread is posted to the main loop, in order, and work on the main thread runs
// at once (so main-thread code that nests these calls never waits for itself).

// Runs the work on the main thread without waiting for it; dropped when the loop ended.
void change_on_main(detail::AppCore& core, MainLoop::Task work) {
  if (core.loop.is_main_thread()) return work();
  (void)core.loop.post(std::move(work));
}

// Runs the work on the main thread and waits for its result. A caller on another thread
// blocks until the work has run, so it must not hold a lock that main-thread code takes.
std::expected<void, ShellError> result_on_main(detail::AppCore& core,
                                               std::move_only_function<std::expected<void, ShellError>()> work) {
  // Waiting here instead would hang: the main thread would block on a task that only the main
  // thread can run.
  if (core.loop.is_main_thread()) return work();
  std::promise<std::expected<void, ShellError>> promise;
  auto result = promise.get_future();
  // A task destroyed unrun (the loop ended before its turn) breaks the promise.
  bool posted =
      core.loop.post([work = std::move(work), promise = std::move(promise)]() mutable { promise.set_value(work()); });
  if (!posted) return std::unexpected(ShellError{std::string(window_loop_ended)});
  try {
    // Two failures are kept apart: a post that is refused has already returned above, while a task
    // accepted but destroyed before its turn surfaces here as a broken promise.
    return result.get();
  } catch (const std::future_error&) {
    return std::unexpected(ShellError{std::string(window_work_interrupted)});
  }
}

}  // namespace

Capability Capability::pages() {
  Capability c;
  for (auto name :
       {facility::listen, facility::unlisten, facility::minimize, facility::toggle_maximize, facility::close,
        facility::is_maximized, facility::start_dragging, facility::dropped_files, facility::home})
    c.allowed.emplace(name);
  return c;
}

std::string not_allowed_sentence(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}
std::string not_found_sentence(std::string_view command) { return fmt::format("Command {} not found", command); }

// ---- AppHandle ------------------------------------------------------------------------

bool AppHandle::manage_any(std::type_index type, std::shared_ptr<void> state) const {
  // emplace leaves an existing entry alone, so the first state of a type stays and the result is
  // false. The lock covers only the map, not the state itself.
  std::lock_guard lock(core_->states_mutex);
  return core_->states.emplace(type, std::move(state)).second;
}

// Hands out a shared owner, so the state stays alive for the caller after the lock is released. An
// unmanaged type gives null.
std::shared_ptr<void> AppHandle::find_any(std::type_index type) const {
  std::lock_guard lock(core_->states_mutex);
  auto it = core_->states.find(type);
  return it == core_->states.end() ? nullptr : it->second;
}

std::expected<void, ShellError> AppHandle::create_window(WindowSpec spec) const {
  // The label check, the build and the record happen in one turn of the main loop, so two
  // threads building the same label cannot both pass the check.
  return result_on_main(*core_, [core = core_, spec = std::move(spec)]() -> std::expected<void, ShellError> {
    {
      std::lock_guard lock(core->windows_mutex);
      if (core->windows.contains(spec.label))
        return std::unexpected(ShellError{fmt::format("A window labelled {} already exists.", spec.label)});
    }
    // Built with the lock released, so the back end is not called under windows_mutex. A failed
    // build returns before the record is made, which leaves the label free for another try.
    if (auto made = core->backend->create_window(spec); !made) return made;
    std::lock_guard lock(core->windows_mutex);
    // A window created hidden is not recorded as focused, even when its spec asks for focus.
    WindowInfo info{spec, spec.visible, false, false, spec.visible && spec.focused};
    core->windows.emplace(spec.label, std::move(info));
    return {};
  });
}

// Returns a copy taken under the lock; the window may change or go away right after, so callers
// that act on it must still handle a failure.
std::optional<WindowInfo> AppHandle::window(std::string_view label) const {
  std::lock_guard lock(core_->windows_mutex);
  auto it = core_->windows.find(label);
  if (it == core_->windows.end()) return std::nullopt;
  return it->second;
}

// The copies come in label order, since the map is sorted by label.
std::vector<WindowInfo> AppHandle::windows() const {
  std::lock_guard lock(core_->windows_mutex);
  std::vector<WindowInfo> all;
  for (const auto& [label, info] : core_->windows) all.push_back(info);
  return all;
}

// The pattern the window setters share: change the record under the lock, release it, then change
// the native window. The release matters because on the main thread the work runs at once, and
// std::mutex cannot be locked again by code that work reaches. A caller on another thread sees the
// new record before the window itself has changed.
std::expected<void, ShellError> AppHandle::set_visible(std::string_view label, bool visible) const {
  {
    std::lock_guard lock(core_->windows_mutex);
    auto it = core_->windows.find(label);
    if (it == core_->windows.end()) return no_window(label);
    it->second.visible = visible;
    // Showing a window also ends its minimized state, and hiding it takes the focus away; the
    // opposite flags are left as they are.
    if (visible) it->second.minimized = false;
    if (!visible) it->second.focused = false;
  }
  // The label is copied into the task because the view may no longer be valid when a posted task
  // runs.
  change_on_main(*core_,
                 [core = core_, label = std::string(label), visible] { core->backend->set_visible(label, visible); });
  return {};
}

std::expected<void, ShellError> AppHandle::focus(std::string_view label) const {
  {
    std::lock_guard lock(core_->windows_mutex);
    auto it = core_->windows.find(label);
    if (it == core_->windows.end()) return no_window(label);
    // Clearing every record first keeps at most one window focused after this call. Focusing also
    // records the window as shown and not minimized.
    for (auto& [l, info] : core_->windows) info.focused = false;
    it->second.focused = true;
    it->second.visible = true;
    it->second.minimized = false;
  }
  change_on_main(*core_, [core = core_, label = std::string(label)] { core->backend->focus(label); });
  return {};
}

std::expected<void, ShellError> AppHandle::minimize(std::string_view label) const {
  {
    std::lock_guard lock(core_->windows_mutex);
    auto it = core_->windows.find(label);
    if (it == core_->windows.end()) return no_window(label);
    // The visible flag stays as it was: a minimized window is recorded apart from a hidden one.
    it->second.minimized = true;
    it->second.focused = false;
  }
  change_on_main(*core_, [core = core_, label = std::string(label)] { core->backend->minimize(label); });
  return {};
}

std::expected<void, ShellError> AppHandle::set_maximized(std::string_view label, bool maximized) const {
  {
    std::lock_guard lock(core_->windows_mutex);
    auto it = core_->windows.find(label);
    if (it == core_->windows.end()) return no_window(label);
    it->second.maximized = maximized;
  }
  change_on_main(*core_, [core = core_, label = std::string(label), maximized] {
    core->backend->set_maximized(label, maximized);
  });
  return {};
}

// Success means only that the request was accepted. The handlers may still keep the window open,
// and from another thread they have not necessarily run yet when this returns.
std::expected<void, ShellError> AppHandle::request_close(std::string_view label) const {
  if (!window(label)) return no_window(label);
  // The handlers run on the main thread, like every other window event.
  change_on_main(*core_, [app = *this, label = std::string(label)] {
    WindowEvent event{WindowEvent::Kind::close_requested, label};
    // The handler gets the event by reference and refuses by setting prevent_close. With no
    // handler set, the window is destroyed.
    if (app.core_->window_handler) app.core_->window_handler(app, event);
    // The result is dropped because the window may already have been destroyed, by the handler or
    // since the request was posted; there is then nothing left to do.
    if (!event.prevent_close) (void)app.destroy(label);
  });
  return {};
}

std::expected<void, ShellError> AppHandle::destroy(std::string_view label) const {
  {
    std::lock_guard lock(core_->windows_mutex);
    auto it = core_->windows.find(label);
    if (it == core_->windows.end()) return no_window(label);
    // Erasing the record first makes a second destroy of the same window fail with no_window, so
    // the native destroy and the destroyed event happen once.
    core_->windows.erase(it);
  }
  change_on_main(*core_, [app = *this, label = std::string(label)] {
    app.core_->backend->destroy_window(label);
    WindowEvent event{WindowEvent::Kind::destroyed, label};
    // When this runs, the record is already gone: a handler that looks the label up finds nothing
    // and has to work from the event alone.
    if (app.core_->window_handler) app.core_->window_handler(app, event);
  });
  return {};
}

std::string AppHandle::page_address(std::string_view label) const { return core_->backend->page_address(label); }

void AppHandle::emit(std::string_view event, const json::Value& payload) { core_->sink.emit(event, payload); }

void AppHandle::emit_to(std::string_view label, std::string_view event, const json::Value& payload) {
  core_->sink.emit_to(label, event, payload);
}

core::EventSink& AppHandle::events() const { return core_->sink; }

MainLoop& AppHandle::loop() const { return core_->loop; }
bool AppHandle::is_main_thread() const { return core_->loop.is_main_thread(); }

// True means the task ran or was accepted by the loop. An accepted task can still be dropped if
// the loop ends before its turn.
bool AppHandle::run_on_main(MainLoop::Task task) const {
  if (core_->loop.is_main_thread()) {
    task();
    return true;
  }
  return core_->loop.post(std::move(task));
}

// The same code goes to the handler and then to quit(). Without a run handler nothing can prevent
// the exit, and the loop ends.
void AppHandle::exit(int code) const {
  auto ask = [core = core_, code] {
    RunEvent event{RunEvent::Kind::exit_requested, code};
    if (core->run_handler) core->run_handler(AppHandle(core), event);
    if (!event.prevent_exit) core->loop.quit(code);
  };
  run_on_main(std::move(ask));
}

// Calls quit() on the calling thread, without a posted turn, so exit_requested is not raised. The
// exit event still follows in App::run().
void AppHandle::force_exit(int code) const { core_->loop.quit(code); }

const std::string& AppHandle::page_key() const { return core_->key; }

Backend& AppHandle::backend() const { return *core_->backend; }
Dialogs& AppHandle::dialogs() const { return core_->backend->dialogs(); }
Clipboard& AppHandle::clipboard() const { return core_->backend->clipboard(); }

// ---- App ------------------------------------------------------------------------------

App::App(std::unique_ptr<Backend> backend, Capability capability)
    : core_(std::make_shared<detail::AppCore>(std::move(backend), std::move(capability))) {
  // Made in the constructor, so the key is there before start() hands this App to the back end.
  core_->key = make_key();
}

// Covers an App that was started but not run. After a normal run() this is the second stop, so a
// back end must accept being stopped twice.
App::~App() { core_->backend->stop(); }

void App::set_command_handler(CommandHandler handler) { core_->command_handler = std::move(handler); }
void App::on_window_event(WindowEventHandler handler) { core_->window_handler = std::move(handler); }
void App::on_run_event(RunEventHandler handler) { core_->run_handler = std::move(handler); }
void App::on_page_load(PageLoadHandler handler) { core_->page_load_handler = std::move(handler); }
// Registering a scheme again replaces its handler. Leaving out the gate then also removes the
// earlier one, so the scheme is no longer admitted over loopback HTTP.
void App::register_scheme(std::string scheme, SchemeHandler handler, SchemeGate gate) {
  if (gate)
    core_->scheme_gates.insert_or_assign(scheme, std::move(gate));
  else
    core_->scheme_gates.erase(scheme);
  // The name is moved only here, in the last use, because the gate lines above still need it.
  core_->schemes.insert_or_assign(std::move(scheme), std::move(handler));
}

std::expected<void, ShellError> App::start() { return core_->backend->start(*this); }

int App::run() {
  auto app = handle();
  // Ready is raised from the first turn of the loop, so work it posts runs after it.
  core_->loop.post([this, app] {
    RunEvent ready{RunEvent::Kind::ready};
    if (core_->run_handler) core_->run_handler(app, ready);
  });
  // Blocks until the loop ends; the value is the exit code that run() returns and the exit event
  // carries.
  int code = core_->backend->run(core_->loop);
  RunEvent exit{RunEvent::Kind::exit, code};
  // Raised before the back end is stopped, so the handler can still use it. The loop has ended by
  // then, so work posted from here will not run.
  if (core_->run_handler) core_->run_handler(app, exit);
  core_->backend->stop();
  return code;
}

void App::submit(IpcRequest request) {
  // The request is moved into the task; if the loop has ended (or ends before it runs),
  // destroying the task destroys the reply, which answers with its fault sentence.
  auto shared = std::make_shared<IpcRequest>(std::move(request));
  // The task captures this App by pointer, so the App must outlive the turns of its loop.
  core_->loop.post([this, shared] { route(std::move(*shared)); });
}

// The order of the checks is the rule: the key comes first, so a sender without it learns nothing
// about commands or arguments. Each refusal sends one answer and returns.
void App::route(IpcRequest request) {
  if (!key_matches(request.key)) {
    request.reply.send(Answer::failure("This request did not come from a Quorbit window."));
    return;
  }
  if (!request.args.is_object()) {
    if (request.args.is_null()) {
      // A command without arguments may send null; it becomes an empty object, so later code can
      // count on an object. An array, a string or a number is refused.
      request.args = json::Value::object();
    } else {
      request.reply.send(Answer::failure(fmt::format("Command {} needs an object of arguments.", request.command)));
      return;
    }
  }
  if (request.command.starts_with(facility::prefix)) {
    // Names are compared whole, so an unknown "shell:" name also gets the ACL sentence, and no
    // name with this prefix reaches the command handler.
    if (!core_->capability.allowed.contains(request.command)) {
      request.reply.send(Answer::failure(not_allowed_sentence(request.command)));
      return;
    }
    serve_facility(request);
    return;
  }
  // True hands the reply over to the handler, so nothing more may be sent here. False leaves the
  // request untouched, and the not-found answer below uses its reply.
  if (core_->command_handler && core_->command_handler(handle(), request)) return;
  request.reply.send(Answer::failure(not_found_sentence(request.command)));
}

void App::serve_facility(IpcRequest& request) {
  auto app = handle();
  const auto& name = request.command;
  const auto& args = request.args;
  // Turns a window result into the answer: null for success, the error's sentence for failure. It
  // captures the request by reference, so it is good only within this call.
  auto done = [&](std::expected<void, ShellError> r) {
    request.reply.send(r ? Answer::result(nullptr) : Answer::failure(r.error().message));
  };
  if (name == facility::listen) {
    std::string event;
    std::optional<std::string> target;
    auto read = json::Fields("listen arguments").required("event", event).optional("target", target).read(args);
    if (!read) return request.reply.send(Answer::failure(read.error().message));
    if (!is_valid_event_name(event))
      return request.reply.send(Answer::failure(fmt::format("{} is not a valid event name.", event)));
    // The listener belongs to the page that asked, and the id in the answer is what that page
    // later passes to unlisten.
    auto id = core_->listeners.listen(request.page, std::move(event), std::move(target));
    return request.reply.send(Answer::result(id));
  }
  if (name == facility::unlisten) {
    std::uint64_t id = 0;
    auto read = json::Fields("unlisten arguments").required("id", id).read(args);
    if (!read) return request.reply.send(Answer::failure(read.error().message));
    // The page is passed along with the id, so the id is looked up for the asking page. The answer
    // is null whatever the id was.
    core_->listeners.unlisten(request.page, id);
    return request.reply.send(Answer::result(nullptr));
  }
  if (name == facility::home) {
    auto home = paths::home_dir();
    if (!home) return request.reply.send(Answer::failure(home.error().message));
    return request.reply.send(Answer::result(home->string()));
  }
  // The window comes from the request and not from its arguments, so the arguments cannot point
  // these facilities at another window.
  const auto& label = request.window;
  if (name == facility::minimize) return done(app.minimize(label));
  if (name == facility::close) return done(app.request_close(label));
  if (name == facility::start_dragging) {
    // Checked here because start_dragging goes straight to the back end; minimize and
    // request_close check the label themselves.
    if (!app.window(label)) return done(no_window(label));
    core_->backend->start_dragging(label);
    return done({});
  }
  if (name == facility::dropped_files) {
    if (!app.window(label)) return done(no_window(label));
    // The answer is an array even when nothing was dropped; it is then empty.
    auto files = json::Value::array();
    for (auto& path : core_->backend->take_dropped_files(label)) files.push_back(std::move(path));
    return request.reply.send(Answer::result(std::move(files)));
  }
  if (name == facility::is_maximized) {
    auto info = app.window(label);
    if (!info) return done(no_window(label));
    return request.reply.send(Answer::result(info->maximized));
  }
  if (name == facility::toggle_maximize) {
    auto info = app.window(label);
    if (!info) return done(no_window(label));
    // Toggles from the recorded state: a record of false asks for true. set_maximized updates the
    // record at once, so a second toggle request flips it back.
    return done(app.set_maximized(label, !info->maximized));
  }
  // Allowed by the capability but not a facility this shell has.
  request.reply.send(Answer::failure(not_found_sentence(name)));
}

const std::string& App::handle_key() const { return core_->key; }

// Not posted: the listeners are dropped on the calling thread, before this returns.
void App::page_closed(const std::string& page) { core_->listeners.drop_page(page); }

bool App::has_window(std::string_view label) const { return handle().window(label).has_value(); }

bool App::key_matches(std::string_view key) const {
  const auto& expected = core_->key;
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // buffers. Its running time does not show where the first difference lies, which an ordinary
  // comparison could.
  return key.size() == expected.size() && CRYPTO_memcmp(key.data(), expected.data(), key.size()) == 0;
}

// Posted even when called on the main thread, so the back end's callback returns before any close
// handler runs or the window is destroyed.
void App::close_requested(const std::string& label) {
  auto app = handle();
  core_->loop.post([app, label] { (void)app.request_close(label); });
}

void App::page_loaded(const std::string& label) {
  auto app = handle();
  core_->loop.post([app, label, core = core_] {
    // Looked up again at the task's turn, since the window may have been destroyed after its page
    // loaded; the handler is then not called.
    if (core->page_load_handler && app.window(label)) core->page_load_handler(app, label);
  });
}

void App::window_changed(WindowEvent::Kind kind, const std::string& label) {
  auto app = handle();
  core_->loop.post([app, kind, label, core = core_] {
    {
      std::lock_guard lock(core->windows_mutex);
      auto it = core->windows.find(label);
      // A late report about a destroyed window ends here, without an event.
      if (it == core->windows.end()) return;
      if (kind == WindowEvent::Kind::focused) {
        // Reports may come in either order when focus moves from A to B. If B's focused comes
        // first, it clears A, and A's later unfocused touches only A, so B stays focused.
        for (auto& [other, info] : core->windows) info.focused = false;
        it->second.focused = true;
      } else if (kind == WindowEvent::Kind::unfocused) {
        it->second.focused = false;
      }
    }
    WindowEvent event{kind, label};
    // Called after the lock is released, because a handler may ask for a window's record, which
    // takes the same lock. A resize changes nothing in the record and only raises the event.
    if (core->window_handler) core->window_handler(app, event);
  });
}

void App::scheme_request(std::string_view scheme, SchemeRequest request, SchemeResponder responder) {
  auto it = core_->schemes.find(scheme);  // registered before start(); not changed after
  if (it == core_->schemes.end()) return responder.respond(SchemeResponse::not_found());
  // Runs on the calling thread, not the main thread, so a scheme handler must post any work that
  // needs the main one.
  it->second(handle(), std::move(request), std::move(responder));
}

bool App::scheme_admits(std::string_view scheme, std::string_view path) const {
  auto it = core_->scheme_gates.find(scheme);  // registered before start(); not changed after
  // A scheme registered without a gate has no entry here, so leaving the gate out refuses loopback
  // requests.
  return it != core_->scheme_gates.end() && it->second(handle(), path);
}

}  // namespace quorbit::desktop::window_shell
