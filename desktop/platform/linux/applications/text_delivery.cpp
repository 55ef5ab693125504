// Text delivery on X11. See text_delivery.h.
#include "desktop/platform/linux/applications/text_delivery.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "core/dictation/terminals.h"
#include "desktop/platform/linux/applications/app_focus.h"
#include "desktop/platform/linux/applications/applications_backend.h"
#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/linux/pasteboard/pasteboard_backend.h"
#include "desktop/platform/linux/pasteboard/x11_clipboard.h"
#include "desktop/platform/linux/screen_reading/atspi/fields.h"
#include "desktop/platform/linux/screen_reading/screen_understanding.h"
#include "desktop/platform/linux/shortcuts/hotkeys.h"
#include "desktop/platform/linux/shortcuts/shortcuts_backend.h"
#include "desktop/platform/own_writes.h"
#include "desktop/records/product.h"

namespace quorbit::platform {

namespace linux_platform {

namespace {

// Loops because write() may take fewer bytes than asked: with 10 bytes left and 4 taken, the next
// call starts at byte 5. An interrupted call is repeated without moving on, and a size of zero
// succeeds without a call. On false, part of the data may already be in the file.
bool write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    auto n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= std::size_t(n);
  }
  return true;
}

// Counterpart of write_all. The end of the file before `size` bytes counts as failure, so a record
// cut short is not taken for a whole one.
bool read_all(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    auto n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= std::size_t(n);
  }
  return true;
}

// One record of the spill file: u32 name length, name, u64 data length, data.
bool write_record(int fd, const desktop::window_shell::ClipboardTarget& target) {
  // The lengths go out in these exact widths and in the machine's own byte order; targets() reads
  // them back the same way, so both sides have to change together.
  auto name_size = std::uint32_t(target.name.size());
  auto data_size = std::uint64_t(target.data.size());
  return write_all(fd, &name_size, sizeof name_size) && write_all(fd, target.name.data(), name_size) &&
         write_all(fd, &data_size, sizeof data_size) && write_all(fd, target.data.data(), target.data.size());
}

}  // namespace

// The spill file lives exactly as long as this object, so whoever needs the saved data has to keep
// the shared pointer. The error_code form of remove keeps a failed removal from throwing out of
// the destructor.
SavedClipboard::~SavedClipboard() {
  if (fd_ >= 0) ::close(fd_);
  if (spill_) {
    std::error_code ec;
    std::filesystem::remove(*spill_, ec);
  }
}

bool SavedClipboard::spill_all() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative path is refused, so the file is not created relative to the
  // working directory.
  if (runtime == nullptr || *runtime != '/') return false;
  std::string name = std::string(runtime) + "/quorbit-clipboard-XXXXXX";
  // mkostemp replaces the six X characters in place, so afterwards `name` holds the path of the
  // file really made.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  // Recorded before the first write: if a write fails halfway, the destructor still closes and
  // removes the partial file, and later add() calls go to the file instead of memory.
  fd_ = fd;
  spill_ = name;
  for (const auto& target : memory_)
    if (!write_record(fd_, target)) return false;
  // clear() alone keeps the vector's capacity; shrink_to_fit asks for that to be released too.
  memory_.clear();
  memory_.shrink_to_fit();
  return true;
}

// The new target counts toward the limits before they are tested, and both limits are inclusive.
// 32 small targets stay in memory; the 33rd is first appended there, then spill_all writes all 33
// in order. Only data bytes count toward kMostBytes, not names. Once a spill file exists, further
// targets are appended to it directly.
bool SavedClipboard::add(const std::string& name, std::string data) {
  ++count_;
  bytes_ += data.size();
  if (!spill_) {
    memory_.push_back({name, std::move(data)});
    if (count_ <= kMostTargets && bytes_ <= kMostBytes) return true;
    return spill_all();
  }
  return fd_ >= 0 && write_record(fd_, {name, std::move(data)});
}

// Gives a copy and leaves the saved state as it was. The file is opened again for reading, so
// reading starts at its first record and the offset of the writing descriptor does not move.
std::optional<std::vector<desktop::window_shell::ClipboardTarget>> SavedClipboard::targets() const {
  if (!spill_) return memory_;
  int fd = ::open(spill_->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<desktop::window_shell::ClipboardTarget> out;
  for (;;) {
    std::uint32_t name_size = 0;
    auto n = ::read(fd, &name_size, sizeof name_size);
    // Zero bytes where a record would start is the regular end of the list. Any other count than
    // the full four bytes fails the check below, and then the whole result is dropped, not just
    // the last record.
    if (n == 0) break;
    std::uint64_t data_size = 0;
    desktop::window_shell::ClipboardTarget target;
    target.name.resize(name_size);
    bool ok = n == sizeof name_size && name_size < 4096 && read_all(fd, target.name.data(), name_size) &&
              read_all(fd, &data_size, sizeof data_size) && data_size <= (std::uint64_t(1) << 32);
    // The buffer is sized only once the stored length has passed its limit of 4 GiB, so a damaged
    // length cannot ask for more memory than that.
    if (ok) {
      target.data.resize(data_size);
      ok = read_all(fd, target.data.data(), data_size);
    }
    if (!ok) {
      ::close(fd);
      return std::nullopt;
    }
    out.push_back(std::move(target));
  }
  ::close(fd);
  return out;
}

}  // namespace linux_platform

namespace {

namespace terminals = core::dictation::terminals;
using linux_platform::SavedClipboard;
using namespace std::chrono_literals;

// The faked key is only an event in the target's queue; the application asks for the clipboard
// later, when it handles it. Restoring at once could make it paste the user's old content instead
// of the text.
constexpr auto kRestoreDelay = 900ms;

// Opened on first use, and the result is kept for the process, a null one included: a failed open
// is not tried again, and save_clipboard checks for it.
x11::ClipboardReader* clipboard_reader() {
  static auto made = x11::ClipboardReader::open();
  return made.get();
}

// The one pending restore (see the header). Its mutex is held across a restore's write.
// Never destroyed: a restore's thread wakes 900 ms after a paste, which may fall while
// the program's end destroys static objects.
struct Pending {
  // Tells the deliveries apart. A sleeping restore compares its own number with this one to see
  // whether the slot is still its own.
  std::uint64_t generation = 0;
  std::optional<std::uint64_t> count;     // the change count after the transient write
  std::shared_ptr<SavedClipboard> saved;  // none: nothing was saved; the restore clears
};
std::mutex& pending_mutex = *new std::mutex;
std::optional<Pending>& pending = *new std::optional<Pending>;  // under pending_mutex
std::uint64_t generations = 0;                                  // under pending_mutex

// Selection read by selected_text, checked by replace_selection.
struct SelectionCapture {
  std::string text;
  std::string bus_name, path;  // the selection owner
  // Takes part in the comparison only when both readings have a range.
  std::optional<std::pair<std::int32_t, std::int32_t>> range;
  std::int32_t pid = 0;
};
std::mutex selection_mutex;
std::optional<SelectionCapture> captured_selection;  // under selection_mutex

// Empty text is blank too. Only these ASCII characters count as blank, so a no-break space makes a
// text non-blank.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// Terminals, and the editors that take a paste where no text element can be seen.
bool pastes_without_text_element(const TextTarget& target) {
  return target.terminal || terminals::pastes_without_text_element(target.application.bundle_id);
}

// Two missing ids are equal, one missing id is not equal to a present one. Letters compare without
// case, byte by byte: "Org.Example" matches "org.example". The cast to unsigned char is needed
// because tolower is undefined for negative values.
bool same_id(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  if (a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i)
    if (std::tolower(static_cast<unsigned char>((*a)[i])) != std::tolower(static_cast<unsigned char>((*b)[i])))
      return false;
  return true;
}

}  // namespace

// ---- observing the target -------------------------------------------------------------

struct linux_platform::ApplicationsBackend::Observation {
  bool secure_input = false;
  bool same_application = false;
  std::optional<atspi::FocusedField> field;
  // This flag and `password` are copied from the field and stay false when no field was found, so
  // `field` has to be tested to tell "no field" from "a field that takes no text".
  bool accepts_text = false;
  bool password = false;
};

bool linux_platform::ApplicationsBackend::accessibility_trusted() { return atspi::accessibility_enabled(); }

// Both the process and the id have to match. Without a focused application the answer is false.
bool linux_platform::ApplicationsBackend::same_application(const TextTarget& target) {
  auto focus = keyboard_focus_application();
  return focus && focus->pid == target.application.pid && same_id(focus->bundle_id, target.application.bundle_id);
}

// Callers pass 0 for an unknown process, which gives no field, as does our own process. When the
// first reading finds nothing the call takes at least 100 ms longer, so callers should not hold a
// lock that others need quickly.
std::optional<atspi::FocusedField> linux_platform::ApplicationsBackend::field_of(std::int32_t pid) {
  if (pid <= 0 || pid == ::getpid()) return std::nullopt;
  // While a voice chord of ours is held, its key grab has taken the focus from the
  // application's point of view.
  const bool grabbed = shortcuts_->voice_chord_held();
  if (auto field = atspi::focused_field(session_->screen()->reader(), pid, grabbed)) return field;
  // A busy application can miss one message's time-out; a second reading decides.
  session_->wait_clock()->sleep_for(100ms);
  return atspi::focused_field(session_->screen()->reader(), pid, grabbed);
}

linux_platform::ApplicationsBackend::Observation linux_platform::ApplicationsBackend::observe(
    const TextTarget& target) {
  Observation o;
  o.same_application = same_application(target);
  o.field = field_of(target.application.pid.value_or(0));
  o.secure_input = secure_keyboard_entry_active();
  if (o.field) {
    o.accepts_text = o.field->accepts_text;
    o.password = o.field->password;
  }
  return o;
}

std::optional<TextTarget> linux_platform::ApplicationsBackend::focused_text_target() {
  auto focus = keyboard_focus_application();
  if (!focus || !focus->pid || *focus->pid == ::getpid()) return std::nullopt;
  TextTarget target;
  target.application = *focus;
  target.terminal = focus->terminal;
  bool pastes_without = pastes_without_text_element(target);
  // Without accessibility the target carries only the application and terminal; role, accepts_text
  // and password_field keep their defaults.
  if (!accessibility_trusted()) return target;
  auto field = field_of(*focus->pid);
  if (!field) {
    // No field could be seen, but a terminal or one of the listed editors is still offered as a
    // target; paste() treats that case as blind.
    target.accepts_text = pastes_without;
    return target;
  }
  target.role = field->role;
  target.accepts_text = field->accepts_text || pastes_without;
  target.password_field = field->password;
  return target;
}

void linux_platform::ApplicationsBackend::prepare_text_target(const ForegroundApplication& application) {
  if (!application.pid || *application.pid == ::getpid() || !accessibility_trusted()) return;
  try {
    // The process number is copied into the thread because `application` may be gone when it runs.
    // The thread is detached and uses `this`, so the backend has to outlive it.
    std::thread([this, pid = *application.pid] { atspi::wake(session_->screen()->reader(), pid); }).detach();
  } catch (const std::system_error&) {
    // No thread: the application is asked when the text is delivered instead.
  }
}

bool linux_platform::ApplicationsBackend::secure_keyboard_entry_active() {
  // X11 has no secure input mode; what stands for it is another client holding the
  // keyboard grab (a password prompt, a screen locker): our own grab then fails.
  auto* connection = linux_platform::focus_connection();
  if (connection == nullptr) return false;
  auto lock = connection->lock();
  Display* d = connection->display();
  // The grab is only a probe: if it succeeds it is released at once, and XSync makes the server
  // handle the release before the function returns. Results other than AlreadyGrabbed and
  // GrabFrozen, such as GrabNotViewable, are not taken for secure input.
  int grabbed = XGrabKeyboard(d, connection->root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (grabbed == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
  XSync(d, False);
  // While a voice chord of ours is held, the grab is our own chord's key grab.
  if (grabbed == AlreadyGrabbed && shortcuts_->voice_chord_held()) return false;
  return grabbed == AlreadyGrabbed || grabbed == GrabFrozen;
}

std::optional<std::string> linux_platform::ApplicationsBackend::selected_text() {
  if (!accessibility_trusted()) return std::nullopt;
  auto focus = keyboard_focus_application();
  if (!focus || !focus->pid) return std::nullopt;
  auto field = field_of(*focus->pid);
  if (!field) return std::nullopt;
  std::lock_guard lock(selection_mutex);
  // Forgetting the capture here keeps a later replace_selection from matching an older selection.
  // The early returns above leave the previous capture in place.
  if (!field->selected_text || blank(*field->selected_text) || field->password) {
    captured_selection.reset();
    return std::nullopt;
  }
  captured_selection =
      SelectionCapture{*field->selected_text, field->owner_bus_name, field->owner_path, field->selection, *focus->pid};
  return field->selected_text;
}

// ---- the clipboard side ---------------------------------------------------------------

Result<> linux_platform::ApplicationsBackend::write_item(std::string_view text, bool transient) {
  auto targets =
      x11::clipboard_targets(PasteboardContent::of_text(std::string(text)), desktop::records::identifier, false);
  // The marker has no data of its own; it is offered beside the text so that programs which know
  // the name can tell the item is temporary.
  if (transient) targets.push_back({"org.nspasteboard.TransientType", ""});
  return pasteboard_->write_clipboard_targets(std::move(targets), "Quorbit could not use the clipboard.");
}

// Must be called without pending_mutex held, since it locks it and the mutex is not recursive.
// Emptying the slot before the write means a restore that wakes later finds nothing to do and
// leaves this copy alone.
InsertOutcome linux_platform::ApplicationsBackend::leave_on_clipboard(std::string_view text,
                                                                      const std::string& reason) {
  {
    std::lock_guard lock(pending_mutex);
    pending.reset();  // the copy left for the user is no one's to restore
  }
  auto written = own_writes::tracked(own_writes::for_user, *pasteboard_, *session_->wait_clock(),
                                     [&] { return write_item(text, false); });
  if (written) return InsertOutcome::copied(reason + " Your text is on the clipboard.");
  return InsertOutcome::failed(reason + " Quorbit could not copy the text either.");
}

// A null `saved` leaves the target list empty, so the write clears the clipboard. If the saved
// data cannot be read, the clipboard is left as it is.
void linux_platform::ApplicationsBackend::put_back(const std::shared_ptr<SavedClipboard>& saved) {
  std::vector<desktop::window_shell::ClipboardTarget> targets;
  if (saved) {
    auto read = saved->targets();
    if (!read) {
      std::fprintf(stderr, "Could not read the saved clipboard back; it stays in %s\n",
                   saved->spill_file() ? saved->spill_file()->c_str() : "memory");
      return;
    }
    targets = std::move(*read);
  }
  (void)own_writes::tracked(own_writes::transient, *pasteboard_, *session_->wait_clock(), [&] {
    return pasteboard_->write_clipboard_targets(std::move(targets), "The clipboard could not be restored.");
  });
}

void linux_platform::ApplicationsBackend::restore_later(std::uint64_t generation) {
  auto restore = [this, generation, clock = session_->wait_clock()] {
    clock->sleep_for(kRestoreDelay);
    std::lock_guard lock(pending_mutex);
    // Say delivery 1 pastes at 0 ms and delivery 2 at 400 ms. Thread 1 wakes at 900 ms, finds
    // generation 2 in the slot and returns; thread 2 restores at about 1300 ms the clipboard that
    // delivery 1 had saved.
    if (!pending || pending->generation != generation) return;  // a later delivery took it over
    auto slot = std::move(*pending);
    pending.reset();
    // A copy the user made meanwhile wins: the saved items are dropped.
    if (slot.count && pasteboard_->pasteboard_change_count() == slot.count) put_back(slot.saved);
  };
  try {
    std::thread(restore).detach();
  } catch (const std::system_error&) {
    // This sleeps the full delay on the caller's thread and then locks pending_mutex, so the
    // caller must not hold it.
    restore();  // no thread: restore on the caller's thread
  }
}

std::shared_ptr<SavedClipboard> linux_platform::ApplicationsBackend::save_clipboard() {
  auto saved = std::make_shared<SavedClipboard>();
  auto* reader = clipboard_reader();
  if (reader == nullptr) return nullptr;
  bool complete = true;
  bool owned = reader->read_targets(
      [&](const std::string& name, std::string data) { complete = saved->add(name, std::move(data)) && complete; });
  if (!owned) return saved;  // an empty clipboard: restoring empties it again
  if (!complete) {
    std::fprintf(stderr, "Could not keep the clipboard for the paste: no room for it under $XDG_RUNTIME_DIR\n");
    return nullptr;
  }
  return saved;
}

InsertOutcome linux_platform::ApplicationsBackend::paste(const TextTarget& target, std::string_view text,
                                                         const Observation& observed) {
  bool pastes_without = pastes_without_text_element(target);
  // True for a terminal or listed editor in which no text-accepting field was seen: the paste is
  // sent without knowing whether it will land.
  bool blind = pastes_without && !observed.accepts_text;
  if (observed.secure_input)
    return InsertOutcome::failed("Secure Keyboard Entry is on in another app, so Quorbit can't type.");
  if (!observed.same_application) return leave_on_clipboard(text, "The focus moved to another app.");
  if (observed.field) {
    if (observed.password) return InsertOutcome::failed("Quorbit won't type into a password field.");
    if (!observed.accepts_text && !pastes_without) return leave_on_clipboard(text, "There's no text field selected.");
  } else if (!blind) {
    return leave_on_clipboard(text, "There's no text field selected.");
  }

  // Held from the look at the slot until the new entry is in it. Otherwise an earlier restore
  // could wake between the write and the new entry and put the old clipboard over the text about
  // to be pasted.
  std::unique_lock slot(pending_mutex);
  // The clipboard may still hold an earlier delivery's text: its saved clipboard is the
  // user's, so this delivery takes it over instead of saving that text.
  std::shared_ptr<SavedClipboard> saved;
  if (pending && pending->count && pasteboard_->pasteboard_change_count() == pending->count)
    saved = pending->saved;
  else
    saved = save_clipboard();
  auto written = own_writes::tracked(own_writes::transient, *pasteboard_, *session_->wait_clock(),
                                     [&] { return write_item(text, true); });
  if (!written) {
    // Still under the lock, so no restore can interleave. The slot is emptied as well, since the
    // saved clipboard has now been handed back.
    if (saved) put_back(saved);
    pending.reset();
    return InsertOutcome::failed("Quorbit could not use the clipboard.");
  }
  // Read after the write, so it is the mark against which later changes are judged: an equal count
  // means the text is still what the clipboard holds.
  auto count = pasteboard_->pasteboard_change_count();
  auto generation = ++generations;
  pending = Pending{generation, count, saved};
  // Released before the key is sent, because leave_on_clipboard, the locks below and
  // restore_later's fallback take the same mutex.
  slot.unlock();

  // Look again just before the key: X11 cannot aim a key at a process, so the field must
  // still be the one observed and the target must still have the keyboard.
  auto again = field_of(target.application.pid.value_or(0));
  // For the same element the role flags of the first reading are kept and only secure input and
  // focus are asked again. A different, missing or never seen field causes a full new observation.
  Observation now = observed;
  if (!again || !observed.field || !again->same_element(*observed.field)) {
    now = observe(target);
  } else {
    now.secure_input = secure_keyboard_entry_active();
    now.same_application = same_application(target);
  }
  // A visible field must not be a password field and must accept text, unless the paste is blind;
  // with no visible field only a blind paste goes out. A terminal without a field is therefore
  // sent the key, while a text field that has vanished is not.
  bool send =
      now.same_application && !now.secure_input && (now.field ? (!now.password && (now.accepts_text || blind)) : blind);
  if (send && post_paste_keystroke(target.application.pid)) {
    // A field that accepts text is taken as proof enough to restore the clipboard later. After a
    // blind paste the text stays on the clipboard, so the user can still paste it by hand.
    if (observed.accepts_text || !pastes_without) {
      restore_later(generation);
      return InsertOutcome::typed();
    }
    std::lock_guard lock(pending_mutex);
    if (pending && pending->generation == generation) pending.reset();  // the text stays; the save goes
    return InsertOutcome::sent(std::string("Sent to ") + (target.terminal ? "the terminal" : "the app") +
                               ". If it didn't appear, your text is on the clipboard.");
  }
  {
    std::lock_guard lock(pending_mutex);
    // Another delivery may have replaced the entry since the unlock; its saved clipboard must then
    // be left to it.
    if (pending && pending->generation == generation) {
      if (pasteboard_->pasteboard_change_count() == count && saved) put_back(saved);
      pending.reset();
    }
  }
  return leave_on_clipboard(text, "Quorbit could not send the paste.");
}

Result<InsertOutcome> linux_platform::ApplicationsBackend::insert_text(const TextTarget& target,
                                                                       std::string_view text) {
  if (blank(text)) return InsertOutcome::failed("There was nothing to type.");
  // Without accessibility no field can be checked, so no key is pressed and the text is only
  // copied.
  if (!accessibility_trusted())
    return leave_on_clipboard(text, "Quorbit needs Accessibility permission to type for you.");
  return paste(target, text, observe(target));
}

// The replacement goes in as an ordinary paste over the selection, so the selection has to be the
// one selected_text captured. Refusals up to that check return a failure and leave the clipboard
// untouched.
Result<InsertOutcome> linux_platform::ApplicationsBackend::replace_selection(const TextTarget& target,
                                                                             std::string_view selection,
                                                                             std::string_view replacement) {
  if (blank(replacement)) return InsertOutcome::failed("There was nothing to type.");
  if (!accessibility_trusted())
    return InsertOutcome::failed("Quorbit needs Accessibility permission to replace your selection.");
  auto observed = observe(target);
  if (observed.secure_input)
    return InsertOutcome::failed("Secure Keyboard Entry is on in another app, so Quorbit can't type.");
  if (!observed.same_application) return InsertOutcome::failed("The focus moved to another app.");
  if (!observed.field) return InsertOutcome::failed("There's no text field selected.");
  if (observed.password) return InsertOutcome::failed("Quorbit won't type into a password field.");
  if (!observed.accepts_text) return InsertOutcome::failed("There's no text field selected.");
  {
    std::lock_guard lock(selection_mutex);
    const auto& field = *observed.field;
    // The capture, the caller's text and the field's present selection must all agree, in the same
    // process and element. The ranges catch equal words in different places: "cat" captured at (3,
    // 6) and now selected at (10, 13) is refused. If either reading has no range, the text and
    // element decide.
    bool unchanged = captured_selection && !blank(selection) && captured_selection->pid == target.application.pid &&
                     captured_selection->text == selection && field.selected_text == std::string(selection) &&
                     captured_selection->bus_name == field.owner_bus_name &&
                     captured_selection->path == field.owner_path &&
                     (!captured_selection->range || !field.selection || captured_selection->range == field.selection);
    if (!unchanged) return InsertOutcome::failed("Your selection changed, so nothing was replaced.");
  }
  return paste(target, replacement, observed);
}

}  // namespace quorbit::platform
