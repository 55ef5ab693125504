// The clipboard monitor. See monitor.h.
#include "desktop/clipboard_history/monitor.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <thread>

#include "clipboard/capture_policy/capture_policy.h"
#include "clipboard/classifier/classifier.h"
#include "core/ids/ids.h"
#include "core/tasks/tasks.h"
#include "core/time/time.h"
#include "desktop/clipboard_history/pictures.h"
#include "desktop/files/storage.h"
#include "desktop/platform/applications.h"
#include "desktop/platform/own_writes.h"
#include "desktop/platform/pasteboard_watch.h"
#include "desktop/platform/shell.h"
#include "desktop/records/product.h"
#include "desktop/window_shell/clock.h"

namespace quorbit::desktop::clipboard_history {

namespace {

using namespace std::chrono_literals;
using clipboard::Entry;
using clipboard::Kind;
using platform::PasteboardContent;

// Turns clipboard copies into history entries on a background thread. start applies the
// configuration and launches run, which opens the store, brings its entries in line with the
// settings, hands it to ClipboardHistory and then alternates between waiting for a copy and
// calling poll. poll takes one change through snapshot, source, policy checks and thumbnail to a
// stored entry and a change notice. catch_up sends the same poll to the blocking pool; the seen
// count, shared under its lock, lets only one of the two handle a given change.
constexpr std::int64_t max_payload = 25'165'824;  // 24 MiB

// Sleeps in 250 ms steps on the application's clock; false when the monitor was
// stopped meanwhile.
bool wait(ClipboardHistory& history, core::Clock& clock, std::chrono::seconds total) {
  // A wait of 2 s is eight steps, so a stop request is noticed within about 250 ms, not after the
  // full retry delay of up to 60 s.
  for (auto left = std::chrono::milliseconds(total); left > 0ms; left -= 250ms) {
    if (history.monitor_stopped()) return false;
    clock.sleep_for(std::min<std::chrono::milliseconds>(left, 250ms));
  }
  return !history.monitor_stopped();
}

// Blocks until the store opens; an empty answer means only that the monitor was stopped during a
// wait. The data directory is asked for again on each attempt, so a failure there is retried just
// like a failure to open the store.
std::optional<clipboard::Store> open_store(const window_shell::AppHandle& app, ClipboardHistory& history) {
  for (int attempt = 1;; ++attempt) {
    std::string failure;
    if (auto data = storage::data_directory(app); !data) {
      failure = data.error();
    } else if (auto store = clipboard::Store::open(*data / "ClipboardHistory"); store) {
      return std::move(*store);
    } else {
      failure = store.error().message;
    }
    std::fprintf(stderr, "Clipboard history is unavailable (attempt %d): %s\n", attempt, failure.c_str());
    history.set_open_error(failure);
    // Attempt 1 gives 2 << 0 = 2 s and attempt 5 gives 2 << 4 = 32 s. From attempt 6 on the shift
    // stays at 5, and the resulting 64 is cut to 60. Capping the shift also keeps it from
    // overflowing after many attempts.
    auto seconds = std::min(2 << std::min(attempt - 1, 5), 60);
    if (!wait(history, *window_shell::app_clock(app), std::chrono::seconds(seconds))) return std::nullopt;
  }
}

// Brings the stored entries in line with a configuration. Errors are dropped: the next
// start-up pass or settings change tries again.
void apply_config(const records::ClipboardConfig& config, clipboard::Store& store) {
  // With secrets recorded, entries from sensitive applications stay but become secret; otherwise
  // they are removed.
  if (config.record_secrets)
    (void)store.mark_secret_from(config.sensitive_apps);
  else
    (void)store.purge_excluded(config.sensitive_apps);
  (void)store.set_retention(config.retention, records::now_ms());
  (void)store.purge_excluded(config.excluded_apps);
  // Needed besides the purge by application: poll also marks an entry secret because of its
  // content or a concealed clipboard, whichever application it came from.
  if (!config.record_secrets) (void)store.purge_secrets();
}

// Tells run whether the start-up pass worked with outdated settings. A field that apply_config
// reads has to be compared here, or a change to it made during the pass would not reach the stored
// entries.
bool same(const records::ClipboardConfig& a, const records::ClipboardConfig& b) {
  return a.excluded_apps == b.excluded_apps && a.sensitive_apps == b.sensitive_apps && a.retention == b.retention &&
         a.enabled == b.enabled && a.record_secrets == b.record_secrets;
}

// The start-up pass on the opened store, before anyone else can see it; answers the
// configuration it applied.
records::ClipboardConfig start_up_pass(ClipboardHistory& history, clipboard::Store& store) {
  // One copy of the configuration serves the whole pass and is returned, so that run can compare
  // exactly what was applied with what is current afterwards.
  auto config = history.config();
  apply_config(config, store);
  (void)store.recompute_facets();
  // Both results are written back: a thumbnail when the file yields one, otherwise a mark that
  // none is available.
  for (const auto& [id, path] : store.files_missing_thumbnails()) {
    if (auto thumbnail = thumbnails::from_file(path))
      (void)store.set_thumbnail(id, thumbnail->bytes, thumbnail->extension);
    else
      (void)store.mark_thumbnail_unavailable(id);
  }
  return config;
}

// Until the clipboard changes hands, so that each copy is read before the next one
// replaces it, but at most 250 ms: the stop and the maintenance are looked at in
// between. A platform that cannot tell when the clipboard changes is sampled every 400 ms.
void wait_for_copy(ClipboardHistory& history, platform::PasteboardWatch* watch, core::Clock& clock) {
  // Without a watch there is nothing to wake the thread, so it sleeps a fixed time and leaves it
  // to poll to compare the counts.
  if (watch == nullptr) {
    clock.sleep_for(400ms);
    return;
  }
  std::optional<std::uint64_t> seen;
  {
    // The lock covers only the copying of the count. Held through the wait, it would block a
    // catch-up poll for up to 250 ms. The result of the wait is ignored because poll compares the
    // counts itself.
    std::lock_guard lock(history.seen_mutex());
    seen = history.seen_count;
  }
  (void)watch->wait_for_pasteboard_change(seen, 250ms);
}

// The body of the monitor thread. It takes the application handle by value because it runs on
// after start has returned.
void run(window_shell::AppHandle app) {
  auto history = app.try_state<ClipboardHistory>();
  auto shell = app.try_state<platform::Shell>();
  if (!history || !shell) return;
  auto& pasteboard = *shell->pasteboard;
  // Without a change count one copy cannot be told from the next, so the thread ends before it
  // opens the store.
  if (!pasteboard.pasteboard_change_count()) return;
  auto store = open_store(app, *history);
  if (!store) return;
  auto applied = start_up_pass(*history, *store);
  // From here on with_store reaches the store, and the local variable has been moved from and must
  // not be used again.
  notify_changed(app, history->install_store(std::move(*store)));
  history->set_open_error(std::nullopt);
  // Settings changed during the pass reached a configuration the pass had already copied
  // and no store: apply the current configuration once more now that the store is in
  // its slot.
  if (auto current = history->config(); !same(current, applied)) {
    auto revision = history->with_store([&](clipboard::Store& s) {
      auto before = s.revision();
      apply_config(current, s);
      return s.revision() != before ? std::optional(s.revision()) : std::nullopt;
    });
    // Two layers are checked: the outer one is whether the store was available, the inner one
    // whether applying the configuration moved the revision. Windows are not told to reload when
    // nothing changed.
    if (revision && *revision) notify_changed(app, **revision);
  }
  auto clock = window_shell::app_clock(app);
  auto maintained = clock->steady();
  while (!history->monitor_stopped()) {
    wait_for_copy(*history, shell->pasteboard_watch.get(), *clock);
    if (history->monitor_stopped()) break;
    poll(app, *history, pasteboard, false);
    // Maintenance is checked after each poll, so it also runs when nothing is copied. The time is
    // reset before reaping, and a notice goes out only if entries were removed.
    if (clock->steady() - maintained >= 5s) {
      maintained = clock->steady();
      auto reaped = history->with_store([](clipboard::Store& s) -> std::optional<std::uint64_t> {
        auto removed = s.reap(records::now_ms());
        if (removed && *removed > 0) return s.revision();
        return std::nullopt;
      });
      if (reaped && *reaped) notify_changed(app, **reaped);
    }
  }
}

// The newline goes in only between paths: "/a/b" and "/c" become "/a/b\n/c". poll stores this text
// as the payload of a file entry.
std::string joined_paths(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& path : paths) {
    if (!out.empty()) out += '\n';
    out += records::path_text(path);
  }
  return out;
}

// Empty text counts as blank too, since the search then finds no other character.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// Makes a readable name from the last part of an id: "org.example.viewer" gives "Viewer", and an
// id without a dot is used whole. An id that ends in a dot has no last part and gives no name.
std::optional<std::string> name_from_bundle_id(std::string_view id) {
  auto last = id.substr(id.rfind('.') == std::string_view::npos ? 0 : id.rfind('.') + 1);
  if (last.empty()) return std::nullopt;
  gunichar first = g_utf8_get_char_validated(last.data(), gssize(last.size()));
  // GLib answers -1 for invalid and -2 for incomplete UTF-8. The part is then returned unchanged,
  // because stepping to the next character is only defined for valid text.
  if (first == gunichar(-1) || first == gunichar(-2)) return std::string(last);
  const char* rest = g_utf8_next_char(last.data());
  // Full upper-casing of the first character (ß becomes SS).
  gchar* upper = g_utf8_strup(last.data(), rest - last.data());
  std::string out = upper;
  g_free(upper);
  out.append(rest, last.data() + last.size());
  return out;
}

}  // namespace

std::string own_bundle_id() { return std::string(records::identifier); }

// The configuration is in place before the thread exists, so the start-up pass already sees the
// user's settings. Without a managed ClipboardHistory nothing is started.
void start(const window_shell::AppHandle& app, const core::settings::Settings& settings) {
  auto history = app.try_state<ClipboardHistory>();
  if (!history) return;
  auto config = records::ClipboardConfig::from_settings(settings);
  history->enabled.store(config.enabled);
  history->set_config(std::move(config));
  try {
    std::thread thread([app] { run(app); });
    // Linux limits a thread name to 15 characters and refuses a longer one outright, hence the
    // shortened name.
    pthread_setname_np(thread.native_handle(), "clipboard-histo");
    history->adopt_monitor(std::move(thread));
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "Could not start clipboard history: %s\n", error.what());
  }
}

// A source mark on the clipboard wins over the application passed in, and with neither the source
// stays empty. A mark leaves `focused` unset, so poll then asks for no terminal session. This
// takes the store lock, so it must not be called from inside with_store.
Source resolve_source(const std::optional<std::string>& marker,
                      const std::optional<platform::ForegroundApplication>& focused, std::string_view own_id,
                      ClipboardHistory& history) {
  Source source;
  if (marker) {
    source.bundle_id = *marker;
    // The comparison ignores ASCII case. The program's own copies get the fixed name without a
    // search of the store.
    if (g_ascii_strcasecmp(marker->c_str(), std::string(own_id).c_str()) == 0) {
      source.name = std::string(own_name);
      return source;
    }
    auto stored = history.with_store([&](clipboard::Store& store) -> std::optional<std::string> {
      for (const auto& entry : store.entries())
        if (entry.source_bundle_id == *marker) return entry.source_name;
      return std::nullopt;
    });
    // The name stored with the first matching entry is preferred, which keeps one application
    // under one name. If the store is not open, no entry matches or that entry has no name, the
    // name is made from the id.
    source.name = stored && *stored ? **stored : name_from_bundle_id(*marker);
    return source;
  }
  if (focused) {
    source.bundle_id = focused->bundle_id;
    if (!focused->name.empty()) source.name = focused->name;
    source.focused = focused;
  }
  return source;
}

namespace {

// The application a copy without a source mark came from: the clipboard's owner where the
// platform can name it, else the application in front (which made the copy in the usual
// case), unless that is this program while the owner is another process: a copy made
// elsewhere (by a tool run from a script, say) is never ours.
std::optional<platform::ForegroundApplication> copying_application(const platform::PasteboardSnapshot& snapshot,
                                                                   platform::Applications& applications) {
  const auto& owner = snapshot.owner;
  // An owner without a bundle id is not returned, but its process id still counts below. With this
  // program as process 500 in front and an owner with process id 700, the answer is none; if the
  // owner's process id is unknown, the application in front is returned.
  if (owner && owner->bundle_id) return owner;
  auto focused = applications.keyboard_focus_application();
  const std::int32_t self = ::getpid();
  if (focused && focused->pid == self && owner && owner->pid && *owner->pid != self) return std::nullopt;
  return focused;
}

}  // namespace

void poll(const window_shell::AppHandle& app, ClipboardHistory& history, platform::Pasteboard& pasteboard,
          bool catch_up) {
  std::lock_guard seen(history.seen_mutex());
  if (!history.enabled.load()) {
    // Forgetting the count makes the first poll after enabling prime again, so nothing copied
    // while the history was off is recorded.
    history.seen_count.reset();
    return;
  }
  auto count = pasteboard.pasteboard_change_count();
  if (!count) return;
  if (!history.seen_count) {
    if (!catch_up) history.seen_count = count;
    return;
  }
  // The count is stored before the clipboard is read. With 41 seen and 42 now, this poll handles
  // 42 and the next one finds 42 == 42 and returns. A copy that is refused or fails further down
  // is therefore not tried again.
  auto previous = std::exchange(history.seen_count, count);
  if (*previous == *count) return;

  platform::PasteboardSnapshot snapshot;
  std::uint8_t write_class = platform::own_writes::foreign;
  {
    // The snapshot and the class of its write are taken under one hold of the own-writes lock. The
    // class is looked up by the snapshot's own change count, because the clipboard may have
    // changed again since `count` was read.
    std::lock_guard writes(platform::own_writes::lock());
    snapshot = pasteboard.read_pasteboard();
    if (snapshot.change_count) write_class = platform::own_writes::ring().class_of(*snapshot.change_count);
  }
  if (!snapshot.content) return;
  auto config = history.config();
  auto own_id = own_bundle_id();
  Source source;
  switch (write_class) {
    case platform::own_writes::transient:
      return;
    case platform::own_writes::for_user:
      source.bundle_id = own_id;
      source.name = std::string(own_name);
      break;
    // An entry put back on the clipboard from the history is credited to the application in its
    // source mark. No focused application is passed, as this program made the write.
    case platform::own_writes::history_entry:
      source = resolve_source(snapshot.source_bundle_id, std::nullopt, own_id, history);
      break;
    default: {
      std::optional<platform::ForegroundApplication> focused;
      if (!snapshot.source_bundle_id)
        focused = copying_application(snapshot, *app.state<platform::Shell>().applications);
      source = resolve_source(snapshot.source_bundle_id, focused, own_id, history);
    }
  }

  const auto& content = *snapshot.content;
  Kind kind = Kind::text;
  std::optional<std::string> text;
  std::int64_t bytes = 0;
  switch (content.kind) {
    case PasteboardContent::Kind::text:
      kind = clipboard::classifier::kind_for_text(content.text);
      text = content.text;
      bytes = std::int64_t(text->size());
      break;
    case PasteboardContent::Kind::files:
      kind = Kind::file;
      text = joined_paths(content.files);
      // For files this is the length of the joined path list, not the size of the files, so a
      // large file passes the payload limit.
      bytes = std::int64_t(text->size());
      break;
    case PasteboardContent::Kind::image:
      kind = Kind::image;
      bytes = std::int64_t(content.png.size());
      break;
  }
  bool secret_content = snapshot.concealed || (text && clipboard::capture_policy::looks_like_a_secret(*text));
  bool excluded = clipboard::capture_policy::is_excluded(source.bundle_id, config.excluded_apps);
  bool sensitive = clipboard::capture_policy::is_excluded(source.bundle_id, config.sensitive_apps);
  bool empty = text ? blank(*text) : bytes == 0;
  // Exactly 24 MiB is still accepted. `enabled` is checked again because the configuration was
  // copied after the atomic flag was read and may have changed in between.
  if (bytes > max_payload || !config.enabled || snapshot.transient || snapshot.auto_generated || excluded || empty)
    return;
  bool secret = secret_content || sensitive;
  // A copy is secret through its content, a concealed clipboard or a sensitive source. Unless
  // secrets are recorded it is dropped here, before an entry or thumbnail is made.
  if (secret && !config.record_secrets) return;
  std::optional<std::string> agent;
  if (source.focused) agent = app.state<platform::Shell>().applications->terminal_agent_session(*source.focused);

  Entry entry;
  entry.id = core::new_uuid();
  entry.kind = kind;
  if (text) {
    entry.facets = clipboard::classifier::facets(*text);
    if (entry.facets.contains(clipboard::Facet::color)) entry.color = clipboard::classifier::resolve_color(*text);
    entry.payload = text;
    entry.preview = clipboard::classifier::preview_text(*text);
  } else {
    entry.preview = "Image";
    entry.image_width = content.width;
    entry.image_height = content.height;
  }
  entry.source_bundle_id = source.bundle_id;
  entry.source_name = source.name;
  entry.agent_session = agent;
  entry.copied_at = records::now_ms();
  entry.secret = secret;
  entry.byte_count = bytes;

  // The thumbnail is made before the store lock is taken, so decoding a picture does not hold up
  // other users of the store.
  std::optional<clipboard::Thumbnail> thumbnail;
  if (kind == Kind::image) {
    thumbnail = thumbnails::from_png(content.png);
  } else if (auto path = entry.single_file_path(); path && clipboard::classifier::is_image_path(*path)) {
    thumbnail = thumbnails::from_file(*path);
  }
  std::optional<std::string_view> png;
  if (kind == Kind::image) png = content.png;
  auto recorded = history.with_store([&](clipboard::Store& store) -> clipboard::StoreResult<std::uint64_t> {
    // The entry is moved into the store and must not be read afterwards. The revision is read
    // after reaping, so a single notice covers both the new entry and any removed ones.
    auto r = store.record(std::move(entry), thumbnail, png);
    (void)store.reap(records::now_ms());
    if (!r) return std::unexpected(r.error());
    return store.revision();
  });
  if (!recorded) return;  // the store is not open: the copy is dropped
  if (!*recorded) {
    std::fprintf(stderr, "Could not record a clipboard entry: %s\n", recorded->error().message.c_str());
    return;
  }
  notify_changed(app, **recorded);
}

// Answers false while the count is not primed or the platform gives none, so catch_up then has
// nothing to do. A poll in progress holds this lock to its end, so its change already counts as
// seen here.
bool changed_since_seen(ClipboardHistory& history, platform::Pasteboard& pasteboard) {
  std::optional<std::uint64_t> seen;
  {
    std::lock_guard lock(history.seen_mutex());
    seen = history.seen_count;
  }
  auto now = pasteboard.pasteboard_change_count();
  return seen && now && *seen != *now;
}

void ClipboardHistory::catch_up(const window_shell::AppHandle& app, std::chrono::milliseconds timeout) {
  clipboard_history::catch_up(app, timeout);
}

void catch_up(const window_shell::AppHandle& app, std::chrono::milliseconds timeout) {
  auto history = app.try_state<ClipboardHistory>();
  if (!history) return;
  auto pasteboard = app.state<platform::Shell>().pasteboard;
  if (!changed_since_seen(*history, *pasteboard)) return;
  // The promise is shared because the task may still be running after the caller has timed out and
  // returned. For the same reason the task captures everything by value.
  auto done = std::make_shared<std::promise<void>>();
  auto signal = done->get_future();
  bool posted = core::blocking_pool().post([app, history, pasteboard, done] {
    poll(app, *history, *pasteboard, true);
    done->set_value();
  });
  // If the pool refuses the task, nobody would fulfil the promise, so there is no wait.
  if (posted) (void)signal.wait_for(timeout);
}

}  // namespace quorbit::desktop::clipboard_history
