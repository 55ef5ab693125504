// Captures on their way into the library. See saving.h.
#include "desktop/library_service/saving.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ids/ids.h"
#include "library/validate.h"

namespace quorbit::desktop::library_service {

namespace {

constexpr std::size_t max_text = 16 * 1024 * 1024;
constexpr std::size_t max_app = 1000;
constexpr std::size_t max_window_title = 16000;
constexpr std::size_t max_sources = 100;
constexpr std::size_t max_elements = 10000;

// Cuts UTF-8 text to at most `limit` bytes at a character boundary.
void cut(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
  text.resize(limit);
}

bool finite_frame(const library::Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
         r.width >= 0 && r.height >= 0;
}

void normalize_source(library::Source& source) {
  cut(source.app, max_app);
  cut(source.window_title, max_window_title);
  if (source.visible_fraction) {
    double f = *source.visible_fraction;
    source.visible_fraction = std::isfinite(f) ? std::optional(std::clamp(f, 0.0, 1.0)) : std::nullopt;
  }
  std::erase_if(source.elements, [](const library::ContextElement& e) { return !finite_frame(e.frame); });
  if (source.elements.size() > max_elements) source.elements.resize(max_elements);
  for (auto& element : source.elements) cut(element.text, max_text);
}

void emit_library_changed(const window_shell::AppHandle& app) {
  window_shell::AppHandle(app).emit("library-changed", nullptr);
}

}  // namespace

// ---- building a pending capture -----------------------------------------------------

library::CaptureContext normalize_context(std::optional<library::CaptureContext> context) {
  library::CaptureContext c = context ? std::move(*context) : library::CaptureContext{};
  std::erase_if(c.sources, [](const library::Source& s) {
    return library::sources::is_system_overlay_source(s.app, s.bundle_id);
  });
  if (c.captured_at.empty()) c.captured_at = now();
  if (c.capture_mode.empty()) c.capture_mode = "unknown";
  if (c.sources.size() > max_sources) c.sources.resize(max_sources);
  cut(c.ocr_text, max_text);
  for (auto& source : c.sources) normalize_source(source);
  return c;
}

std::string capture_title(const library::CaptureContext& context, std::string_view kind_title) {
  std::string title(kind_title);
  if (!context.sources.empty()) {
    const auto& first = context.sources.front();
    title = library::has_non_space(first.window_title) ? first.window_title
                                                       : fmt::format("{} \u00B7 {}", kind_title, first.app);
  }
  return library::char_prefix(title, 160);
}

PendingCapture text_pending(std::string id, std::string text, std::optional<library::CaptureContext> context,
                            std::string note) {
  library::NewItem item;
  item.id = std::move(id);
  item.context = normalize_context(std::move(context));
  item.title = capture_title(item.context, "Text");
  item.note = std::move(note);
  item.payload = library::NewText{std::move(text)};
  return {std::move(item), nullptr, {}};
}

PendingCapture image_pending(const records::EditorCapture& capture, std::shared_ptr<const std::string> png,
                             std::optional<library::CaptureContext> context, std::string note) {
  library::NewItem item;
  item.id = capture.id;
  item.context = normalize_context(std::move(context));
  item.title = capture_title(item.context, "Screenshot");
  item.note = std::move(note);
  item.payload = library::NewImage{capture.width, capture.height};
  return {std::move(item), std::move(png), {}};
}

// ---- on the locked slot ---------------------------------------------------------------

SaveResult persist_pending(LibrarySlot& slot, const PendingCapture& capture) {
  const auto& id = capture.item.id;
  std::optional<std::string_view> png;
  if (capture.png) {
    png = *capture.png;
  } else if (capture.encoding) {
    // Met by a retry or a discard before its own save had the bytes: the encoder never
    // needs the slot, so waiting for it here cannot hold it up. A picture that could not
    // be encoded is not linked to any library: there is nothing to store, now or later.
    const auto& encoded = capture.encoding->wait();
    if (!encoded) return std::unexpected(encoded.error());
    png = **encoded;
  }
  // Linked before anything can fail: a capture whose save fails still belongs to the
  // library it was meant for.
  slot.references[id] = CaptureReference{slot.path, id};
  bool discarded = slot.discarded.contains(id);
  auto library = store(slot);
  if (!library) return std::unexpected(library.error());
  auto item = capture.item;
  item.context = normalize_context(std::move(item.context));
  auto stored = (*library)->ingest(item, png);
  if (!stored) return std::unexpected(stored.error().message);
  if (!capture.labels.empty()) {
    // Labels an analysis found while the capture waited: the model's, not the user's tags.
    if (auto labelled = (*library)->enrich(id, stored->context, stored->context, capture.labels); !labelled)
      std::fprintf(stderr, "Could not enrich capture metadata: %s\n", labelled.error().message.c_str());
  }
  if (discarded && !stored->trashed_at) {
    if (auto trashed = (*library)->set_trashed(id, stored->revision_id, true); !trashed)
      return std::unexpected(trashed.error().message);
  }
  slot.references[id] = CaptureReference{(*library)->root(), id};
  return {};
}

SaveResult persist_registered_pending(LibrarySlot& slot, PendingCapture capture, std::promise<void>* registered) {
  std::string id = capture.item.id;
  // The newer registration wins, so a save never reports success for content it dropped.
  slot.pending.insert_or_assign(id, std::move(capture));
  PendingCapture copy = slot.pending.at(id);
  if (registered) registered->set_value();
  auto saved = persist_pending(slot, copy);
  if (saved) slot.pending.erase(id);
  return saved;
}

std::vector<std::string> retry_pending(LibrarySlot& slot) {
  std::vector<PendingCapture> captures;  // std::map keeps them in ascending byte order
  for (const auto& [id, capture] : slot.pending) captures.push_back(capture);
  std::vector<std::string> failures;
  for (const auto& capture : captures) {
    if (auto saved = persist_pending(slot, capture); saved)
      slot.pending.erase(capture.item.id);
    else
      failures.push_back(fmt::format("{}: {}", capture.item.id, saved.error()));
  }
  return failures;
}

HeldOutcome held_outcome_in(LibrarySlot& slot, const std::string& id) {
  if (slot.held.contains(id)) return {};
  auto reference = slot.references.find(id);
  if (reference == slot.references.end()) return {};
  HeldOutcome unavailable{HeldOutcomeKind::unavailable, {}};
  if (!same_path(reference->second.library_root, slot.path)) return unavailable;
  auto library = store(slot);
  if (!library) return unavailable;
  auto item = (*library)->get(reference->second.item_id);
  if (!item || item->trashed_at) return unavailable;
  return {HeldOutcomeKind::saved, reference->second.item_id};
}

std::expected<std::string, std::string> referenced_library(
    LibrarySlot& slot, const std::string& id,
    const std::function<std::expected<std::string, std::string>(library::Library&, const std::string&)>& work) {
  for (auto* table : {&slot.held, &slot.pending}) {
    auto found = table->find(id);
    if (found == table->end()) continue;
    PendingCapture copy = found->second;
    if (auto saved = persist_pending(slot, copy); !saved) return std::unexpected(saved.error());
    table->erase(id);
  }
  return with_reference(slot, id, "The original library is unavailable. Reconnect its drive before saving.", work);
}

std::expected<std::string, std::string> with_reference(
    LibrarySlot& slot, const std::string& id, std::string_view unavailable,
    const std::function<std::expected<std::string, std::string>(library::Library&, const std::string&)>& work) {
  auto reference = slot.references.find(id);
  if (reference == slot.references.end())
    return std::unexpected(std::string("This capture is no longer linked to its library."));
  const auto [root, item_id] = reference->second;
  if (same_path(root, slot.path)) {
    auto library = store(slot);
    if (!library) return std::unexpected(library.error());
    return work(**library, item_id);
  }
  // Another library, opened for this call only: its drive may be gone.
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(root / "library.json", ec)))
    return std::unexpected(std::string(unavailable));
  auto other = library::Library::open(root);
  if (!other) return std::unexpected(other.error().message);
  return work(*other, item_id);
}

// ---- from the application ----------------------------------------------------------------

void report_save_error(const window_shell::AppHandle& app, const std::string& error) {
  std::fprintf(stderr, "Library save failed: %s\n", error.c_str());
  window_shell::DialogOptions dialog;
  dialog.title = "Capture not saved";
  dialog.message = fmt::format(
      "The capture is still open, but it has not been saved to the library. Keep Quorbit open until you retry or "
      "export it.\n\n{}",
      error);
  dialog.level = window_shell::DialogOptions::Level::error;
  dialog.ok_label = "Retry saves";
  dialog.cancel_label = "Keep open";
  // Answered on a thread of its own: the dialog's answer arrives on the main thread.
  auto answer = std::make_shared<std::future<bool>>(app.dialogs().confirm(std::move(dialog)));
  (void)core::blocking_pool().post([app, answer] {
    if (!answer->get()) return;  // "Keep open" or closed: the captures stay pending
    if (auto retried = library_retry_saves(app); !retried) report_save_error(app, retried.error());
  });
}

bool is_held_capture(const window_shell::AppHandle& app, const std::string& id) {
  return app.state<LibraryState>().lock_slot()->held.contains(id);  // broken or not
}

std::expected<HeldOutcome, std::string> held_outcome(const window_shell::AppHandle& app, const std::string& id) {
  return with_slot(
      app, [id](LibrarySlot& slot) -> std::expected<HeldOutcome, std::string> { return held_outcome_in(slot, id); });
}

namespace {

// The second half of an encoded picture's save, on the locked slot once its encoder has
// finished: the registration is stored, or dropped when the encode failed.
SaveResult store_encoded(LibrarySlot& slot, const std::string& id, const records::PendingPng& encoding) {
  auto found = slot.pending.find(id);
  if (found == slot.pending.end()) return {};  // a retry or a discard stored it meanwhile
  if (found->second.encoding.get() == &encoding && !encoding.wait()) {
    // Nothing of a picture without a PNG stays behind: no retry could bring it back.
    slot.pending.erase(found);
    return std::unexpected(encoding.wait().error());
  }
  PendingCapture copy = found->second;  // the newest registration under the id
  auto saved = persist_pending(slot, copy);
  if (saved) slot.pending.erase(id);
  return saved;
}

// A picture whose PNG is still being encoded: registered at once, so the card and the
// quit sequence know of it, and stored once the encoder has finished, without the slot
// held while it works.
SaveResult persist_encoded(const window_shell::AppHandle& app, PendingCapture capture,
                           std::shared_ptr<std::promise<void>> registered) {
  auto state = app.try_state<LibraryState>();
  auto busy = std::make_shared<BusyGuard>(state->count_busy());
  const std::string id = capture.item.id;
  auto encoding = capture.encoding;
  auto registration = with_slot_of(state, [capture = std::move(capture), registered](LibrarySlot& slot) mutable {
    std::string key = capture.item.id;
    slot.pending.insert_or_assign(std::move(key), std::move(capture));
    if (registered) registered->set_value();
    return SaveResult{};
  });
  if (!registration) return registration;
  (void)encoding->wait();
  auto saved = with_slot_of(state, [id, encoding, busy](LibrarySlot& slot) {
    auto result = store_encoded(slot, id, *encoding);
    busy->release();
    return result;
  });
  if (saved) emit_library_changed(app);
  return saved;
}

}  // namespace

SaveResult persist_registered(const window_shell::AppHandle& app, PendingCapture capture,
                              std::shared_ptr<std::promise<void>> registered) {
  if (!capture.png && capture.encoding) return persist_encoded(app, std::move(capture), std::move(registered));
  auto state = app.try_state<LibraryState>();
  // Lowered as soon as the store work has run, while the slot is still held; when the
  // work never runs it goes with the dropped closure.
  auto busy = std::make_shared<BusyGuard>(state->count_busy());
  auto saved = with_slot_of(state, [capture = std::move(capture), registered, busy](LibrarySlot& slot) mutable {
    auto result = persist_registered_pending(slot, std::move(capture), registered.get());
    busy->release();
    return result;
  });
  if (saved) emit_library_changed(app);
  return saved;
}

std::shared_future<SaveResult> begin_save(const window_shell::AppHandle& app, PendingCapture capture) {
  auto busy = std::make_shared<BusyGuard>(app.state<LibraryState>().count_busy());
  auto registered = std::make_shared<std::promise<void>>();
  auto signal = registered->get_future();
  auto result = std::make_shared<std::promise<SaveResult>>();
  std::shared_future<SaveResult> handle = result->get_future().share();
  bool posted = core::task_pool().post([app, capture = std::move(capture), registered, result, busy]() mutable {
    auto saved = persist_registered(app, std::move(capture), std::move(registered));
    busy->release();  // before the answer: whoever reads it must not find the save still counted
    result->set_value(std::move(saved));
  });
  if (!posted) {
    result->set_value(std::unexpected(std::string("The library operation stopped: The task pool has stopped.")));
    return handle;
  }
  registered.reset();
  // Fires at registration; broken (the promise dropped unfired) when the save ended first.
  try {
    signal.get();
  } catch (const std::future_error&) {
  }
  return handle;
}

std::shared_future<SaveResult> begin_capture_png_save(const window_shell::AppHandle& app,
                                                      const records::EditorCapture& capture,
                                                      std::shared_ptr<const std::string> png,
                                                      std::optional<library::CaptureContext> context,
                                                      std::string note) {
  return begin_save(app, image_pending(capture, std::move(png), std::move(context), std::move(note)));
}

std::shared_future<SaveResult> begin_capture_png_save(const window_shell::AppHandle& app,
                                                      const records::EditorCapture& capture,
                                                      std::shared_ptr<const records::PendingPng> png,
                                                      std::optional<library::CaptureContext> context,
                                                      std::string note) {
  auto pending = image_pending(capture, nullptr, std::move(context), std::move(note));
  pending.encoding = std::move(png);
  return begin_save(app, std::move(pending));
}

std::shared_future<SaveResult> begin_text_save(const window_shell::AppHandle& app, std::string id, std::string text,
                                               std::optional<library::CaptureContext> context, std::string note) {
  return begin_save(app, text_pending(std::move(id), std::move(text), std::move(context), std::move(note)));
}

SaveResult save_capture_png(const window_shell::AppHandle& app, const records::EditorCapture& capture,
                            std::shared_ptr<const std::string> png, std::optional<library::CaptureContext> context,
                            std::string note) {
  return persist_registered(app, image_pending(capture, std::move(png), std::move(context), std::move(note)));
}

SaveResult save_capture(const window_shell::AppHandle& app, const records::EditorCapture& capture,
                        std::optional<library::CaptureContext> context, std::string note) {
  constexpr std::string_view prefix = "data:image/png;base64,";
  if (capture.data_url.size() <= 21 || !capture.data_url.starts_with(prefix))
    return std::unexpected(std::string("The library capture must be PNG."));
  auto png = core::base64_decode(std::string_view(capture.data_url).substr(prefix.size()));
  if (!png) return std::unexpected(std::string("The capture could not be decoded for the library."));
  return save_capture_png(app, capture, std::make_shared<const std::string>(std::move(*png)), std::move(context),
                          std::move(note));
}

SaveResult save_color(const window_shell::AppHandle& app, std::string id, std::string hex,
                      std::optional<library::CaptureContext> context, std::string note) {
  library::NewItem item;
  item.id = std::move(id);
  item.context = normalize_context(std::move(context));
  item.title = fmt::format("{} \u00B7 {}", hex, capture_title(item.context, "Color"));
  item.note = std::move(note);
  item.payload = library::NewColor{std::move(hex)};
  return persist_registered(app, PendingCapture{std::move(item), nullptr, {}});
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

SaveResult library_retry_saves(const window_shell::AppHandle& app) {
  auto failures = with_slot(app, [](LibrarySlot& slot) -> std::expected<std::vector<std::string>, std::string> {
    return retry_pending(slot);
  });
  if (!failures) return std::unexpected(failures.error());
  emit_library_changed(app);
  if (failures->empty()) return {};
  return std::unexpected(fmt::format("{} captures remain unsaved:\n{}", failures->size(), join_lines(*failures)));
}

}  // namespace quorbit::desktop::library_service
