// A released command take run to its end. See process.h.
#include "desktop/voice_capture/process.h"

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <thread>

#include <unistd.h>

#include "core/activity/state.h"
#include "core/ids/ids.h"
#include "core/settings/state.h"
#include "core/speech/transcribe.h"
#include "core/voice_commands/targets.h"
#include "core/voice_commands/text.h"
#include "desktop/bookmark/bookmark.h"
#include "desktop/library_search/library_search.h"
#include "desktop/library_service/saving.h"
#include "desktop/platform/screen_reading.h"
#include "desktop/platform/screenshots.h"
#include "desktop/platform/shell.h"
#include "desktop/ports/cards.h"
#include "desktop/ports/editor_takes.h"
#include "desktop/ports/videos.h"
#include "desktop/records/preview_content.h"
#include "desktop/voice_capture/common.h"
#include "desktop/voice_capture/delivery.h"
#include "desktop/voice_capture/resolution.h"
#include "desktop/voice_capture/sources.h"
#include "desktop/windows/windows.h"

namespace quorbit::desktop::voice_capture {
namespace {

using namespace std::chrono_literals;
using namespace detail;
using core::activity::Kind;

// Carries one released take from its speech and lasso to an action, and keeps the activity request
// that describes it. process starts the display, source and window jobs together, then
// transcribes, interprets and commits, and passes the results to carry_out, which picks the
// handler for the action. Before the commit, waits on jobs go through unless_raised, so a newer
// take can end this one; carry_out gets no interrupt. Results travel as true for an action done,
// false for a quiet end, or a sentence to report. A take made during a recording goes to
// control_recording before any of these jobs start.
constexpr auto thinking_after = 300ms;
constexpr auto race_slice = 20ms;

// Waits for the job unless the interrupt comes first (then nothing).
template <class T>
std::optional<T> unless_raised(std::future<T>& job, const Interrupt& interrupt) {
  // Polls rather than blocking on the future, because two things must be watched at once. The
  // interrupt's wait doubles as the pause between polls, so a job that finishes 5 ms into a 20 ms
  // slice is picked up about 15 ms later.
  while (job.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    if (interrupt.raised() || interrupt.wait_for(race_slice)) return std::nullopt;
  }
  // The interrupt wins even when the job is ready, so a replaced take never goes on with a result
  // that arrived at the same moment. The abandoned job keeps running, which is why the jobs given
  // to this function must own what they use.
  if (interrupt.raised()) return std::nullopt;
  return job.get();
}

// Registers transcriptions of voice takes where no planning registry is managed: each
// request gets a cancel flag of its own.
class TakeRegistry final : public core::speech::RequestRegistry {
 public:
  // Neither argument is read and nothing is stored, so registration cannot fail here and equal
  // names cannot collide. The take's own interrupt reaches the transcription separately, through
  // the flag that transcribe passes.
  std::expected<Registration, std::string> register_for_window(const std::string&, const std::string&) override {
    return Registration{nullptr, core::CancelFlag()};
  }
};

// Files the microphone diagnostics under the pair of take id and new request id, the same pair
// transcribe later hands to the speech command. The id is returned even when there are no
// diagnostics or no EditorTakes to keep them.
std::string noted_request(const window_shell::AppHandle& app, const std::string& take_id,
                          const std::optional<std::string>& diagnostics) {
  std::string request_id = core::new_uuid();
  if (diagnostics)
    if (auto recording = app.try_state<ports::EditorTakes>())
      recording->note_diagnostics(take_id, request_id, *diagnostics);
  return request_id;
}

std::expected<std::string, std::string> transcribe(const window_shell::AppHandle& app, const std::string& take_id,
                                                   const std::optional<std::string>& diagnostics, std::string wav,
                                                   const Interrupt& interrupt) {
  auto speech = app.try_state<core::speech::SpeechState>();
  auto activity = app.try_state<core::activity::ActivityState>();
  if (!speech || !activity) return std::unexpected(std::string("Speech recognition is unavailable."));
  // The shared pointer is held in a local until the command returns. The context takes the
  // registry dereferenced, so the fallback TakeRegistry would be destroyed too early if nothing
  // here owned it.
  std::shared_ptr<core::speech::RequestRegistry> registry = app.try_state<core::speech::RequestRegistry>();
  if (!registry) registry = std::make_shared<TakeRegistry>();
  // Must come before transcribe_command: the take_diagnostics callback below looks the diagnostics
  // up by this request id, and finds them only if they have been noted already.
  std::string request_id = noted_request(app, take_id, diagnostics);
  core::speech::TranscriptionContext context{.speech = *speech, .activity = *activity, .registry = *registry};
  context.take_diagnostics = [app](const std::string& owner, const std::string& request) {
    auto recording = app.try_state<ports::EditorTakes>();
    return recording ? recording->take_diagnostics(owner, request) : std::nullopt;
  };
  return core::speech::transcribe_command(context, take_id, request_id, std::move(wav), interrupt.flag());
}

// Shows "Thinking…" on the result 300 ms after the release unless a stage came first.
void think_later(const window_shell::AppHandle& app, std::string result_id) {
  (void)core::blocking_pool().post([app, result_id = std::move(result_id)] {
    // Runs on a pool thread and holds it for the 300 ms. The state is looked up inside the job, so
    // a program without it simply shows no stage.
    auto state = app.try_state<VoiceCaptureState>();
    if (!state) return;
    state->clock().sleep_for(thinking_after);
    {
      std::lock_guard lock(state->pending_mutex);
      // After the sleep the pending result may be gone, belong to a newer take or already show a
      // stage. With take "t1" the job looks for "t1-result"; if "t2-result" is pending by then, it
      // is left untouched. Test and assignment share one lock so that nothing changes between
      // them, and the lock is released before publish_hud.
      if (!state->pending || state->pending->frame.take_id != result_id || state->pending->stage) return;
      state->pending->stage = Stage{Stage::Kind::thinking, std::string(thinking_stage)};
    }
    publish_hud(app);
  });
}

std::expected<bool, std::string> shown(const windows::ShowResult& result) {
  if (!result) return std::unexpected(result.error());
  return true;
}

// Saves the front page as a bookmark and shows it on a card.
std::expected<bool, std::string> deliver_bookmark(const window_shell::AppHandle& app, records::SourceContext context,
                                                  const platform::Capture& picture,
                                                  const platform::VoiceDisplay& display,
                                                  const std::string& capture_request) {
  auto activity = app.try_state<core::activity::ActivityState>();
  auto detail = [&](std::string label, std::string value) {
    if (activity) activity->detail(capture_request, std::move(label), std::move(value));
  };
  // Floating windows are counted for the activity detail only; the list itself is not filtered
  // here.
  std::size_t floating = 0;
  for (const auto& source : context.sources)
    if (!records::is_document(source)) ++floating;
  if (floating)
    detail("Window selection",
           fmt::format("Ignored {} floating non-page windows; targeting the front document.", floating));
  // The same process id goes to front_source and page_source, so the retry, the logged details and
  // the saved page all choose the front page by one criterion.
  auto own = static_cast<std::int32_t>(::getpid());
  // Some browsers publish the page's address a moment after their window comes to the
  // front: while accessibility is on, the front page is read again (twice at most).
  if (const auto* front = bookmark::front_source(context, own); front && !front->url && context.accessibility_trusted) {
    // The retry has three outcomes: an error becomes a note, an empty reading changes nothing, and
    // a new reading replaces the sources while the notes stay. The time is logged in all three
    // cases.
    auto start = std::chrono::steady_clock::now();
    auto reading = bookmark::retry_missing_url(app, context, display, &context.notes);
    if (!reading)
      context.notes.push_back(reading.error());  // the first reading stands
    else if (*reading)
      context.sources = std::move((*reading)->snapshot.sources);
    detail("URL retry", seconds_text(std::chrono::steady_clock::now() - start));
  }
  // The front page is asked for again because the retry may have replaced context.sources, which
  // would leave the earlier pointer dangling.
  if (const auto* front = bookmark::front_source(context, own)) {
    detail("Page application", front->app);
    detail("URL lookup", front->url.value_or("No full page URL found"));
  }
  // The notes are written after the retry so that its error is among them.
  for (const auto& note : context.notes) detail("Source context note", note);
  auto page = bookmark::page_source(context, own);
  if (!page) return std::unexpected(page.error());
  // The picture travels inside the content as a base64 data URL, so the bookmark needs no image
  // file at this point. A page without an address is still bookmarked, with an empty one.
  records::BookmarkContent content{
      records::EditorCapture{core::new_uuid(), "data:image/png;base64," + core::base64_encode(picture.png),
                             picture.width, picture.height, false},
      page->url.value_or(""), page->window_title, std::nullopt};
  // The time is wall-clock seconds since the Unix epoch with a fraction, unlike the steady clock
  // used for durations.
  bookmark::VoiceBookmarkContext voice{
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(), context.sources,
      std::nullopt};
  // A failed save does not end the command. The error is reported and also put into the content
  // before the card is shown, so the order of saving first and showing second matters; the take
  // still counts as done if the card appears.
  if (auto saved = bookmark::save(app, content, voice); !saved) {
    content.save_error = saved.error();
    library_service::report_save_error(app, saved.error());
  }
  auto cards = app.try_state<ports::CardShow>();
  // Starts out as the error, so a program without CardShow falls through to the same return as a
  // card that could not be shown.
  ports::CardShow::Reveal shown_card = std::unexpected(std::string(ports::previews_unavailable));
  if (cards) shown_card = cards->show_voice_capture(app, records::PreviewContent{content}, records::VoiceCardContext{});
  detail("Action", "bookmark");
  if (!shown_card) return std::unexpected(shown_card.error());
  return true;
}

// The clock that belongs to the voice state, or the system's when there is none. process,
// carry_out and open_recorder all measure a take's elapsed time through it, so their gesture
// frames are taken on one time scale. The reference is valid while the app keeps the state.
core::Clock& state_clock(const window_shell::AppHandle& app) {
  auto state = app.try_state<VoiceCaptureState>();
  return state ? state->clock() : core::system_clock();
}

using WindowJob = std::optional<std::future<platform::Result<std::pair<platform::Capture, records::CaptureSource>>>>;

// The window source of a window capture, with what the display's reading knew of it.
records::SourceContext retain_window_source(records::SourceContext context, records::CaptureSource window) {
  // Id, process and title must all agree, so a window whose title changed between the two readings
  // keeps just what its own capture knew. On a match the address, the page and the elements come
  // from the display's reading; the bounds stay those of the captured window.
  for (const auto& source : context.sources)
    if (source.window_id == window.window_id && source.pid == window.pid &&
        source.window_title == window.window_title) {
      window.url = source.url;
      window.url_source = source.url_source;
      window.web_page = source.web_page;
      window.elements = source.elements;
    }
  // The other windows are dropped, since they are not in the picture. The rest of the context,
  // such as its notes, is kept.
  context.sources = {std::move(window)};
  return context;
}

// The actions that end in deliver_capture. carry_out handles recording, search, opening and
// bookmarks before it asks this, so an action that fails here has no handler at all and is
// refused. A new capture action must be added here.
bool is_capture_action(std::string_view a) {
  return a == "region" || a == "screen" || a == "window" || a == "copy_image" || a == "copy_text" || a == "color" ||
         a == "copy_color";
}

// A model's suggestion runs only once the user confirms it: true to go on, false when
// declined (recorded), or the dialog's sentence.
std::expected<bool, std::string> confirmed(const window_shell::AppHandle& app,
                                           const core::voice_commands::ResolvedVoiceCommand& command,
                                           std::string_view transcript, std::string_view target,
                                           const std::string& capture_request) {
  // A command that needs no confirmation goes on without a dialog. For the others, callers return
  // both the error and the false as they are, so declining ends the take quietly while a failed
  // dialog is reported.
  if (!command.needs_confirmation) return true;
  auto answer = confirm_model_command(app, transcript, command.action, target);
  if (!answer) return std::unexpected(answer.error());
  if (!*answer) {
    if (auto activity = app.try_state<core::activity::ActivityState>())
      activity->detail(capture_request, "Result", "Model suggestion dismissed; no action taken.");
  }
  return *answer;
}

// The answer when words were heard but none of them is a recording control. Silence gets no
// sentence.
inline constexpr std::string_view recording_control_sentence =
    "During a video recording, hold the voice shortcut and say ‘pause recording’, ‘resume recording’, or ‘stop "
    "recording’.";

// A take made during a video recording: its words pause, resume or stop that recording.
std::expected<bool, std::string> control_recording(const window_shell::AppHandle& app, const Take& take,
                                                   std::uint64_t recording, const ReleasedCapture& released,
                                                   const Interrupt& interrupt) {
  if (!released.speech) return false;
  // Transcribed on this thread, not in a pool job, so a newer take can stop it only through the
  // interrupt's flag.
  auto heard = transcribe(app, take.take_id, take.microphone_diagnostics, *released.speech, interrupt);
  if (!heard) return std::unexpected(heard.error());
  if (vc::trim_white_space(*heard).empty()) return false;
  auto control = vc::recording_control(*heard);
  if (!control) return std::unexpected(std::string(recording_control_sentence));
  auto videos = app.try_state<ports::Videos>();
  if (!videos) return std::unexpected(std::string(ports::voice_control_ended_sentence));
  // The recording number stored in the take is passed along, so the control names the recording
  // the take was made in and not whichever one is current by now.
  if (auto applied = videos->control_for_session(app, recording, *control); !applied)
    return std::unexpected(applied.error());
  return true;
}

// A recording command opens the recorder prepared for the display, the window under the
// pointer or the selected area; the recording starts only when the user presses Start.
std::expected<bool, std::string> open_recorder(const window_shell::AppHandle& app, const Take& take,
                                               const core::voice_commands::ResolvedVoiceCommand& command,
                                               const std::string& transcript, WindowJob window_job) {
  core::video::Options options;
  // Cuts off the seven characters of "record_": "record_area" gives "area" and "record_window"
  // gives "window". carry_out calls this function only for actions with that prefix, so substr
  // cannot run past the end.
  options.target = command.action.substr(std::string_view("record_").size());
  options.displayId = take.display.id;
  if (options.target == "area") {
    double elapsed = Seconds(state_clock(app).steady() - take.started).count();
    // The lasso is measured from the display's corner, so the display's origin goes in with it. A
    // refusal ends the command before the user is asked anything.
    auto area = records::recording_selection({take.display.bounds.x, take.display.bounds.y},
                                             take.gesture.frame(elapsed).selection);
    if (!area) return std::unexpected(area.error());
    options.region = core::geometry::Rect{area->x, area->y, area->width, area->height};
  } else if (options.target == "window") {
    if (!window_job) return std::unexpected(std::string("Point at a window and try the voice command again."));
    // Waits without watching the interrupt, as the take is already committed. Of the pair, only
    // the window's id is used; the picture is dropped because the recorder needs the window and
    // not an image of it.
    auto window = window_job->get();
    if (!window) return std::unexpected(window.error().display());
    options.windowId = window->second.window_id;
  }
  if (command.needs_confirmation) {  // declined: nothing is recorded on the request
    auto answer = confirm_model_command(app, transcript, command.action, target_description(command, false));
    if (!answer || !*answer) return answer;
  }
  auto videos = app.try_state<ports::Videos>();
  if (!videos) return std::unexpected(std::string(ports::videos_unavailable_sentence));
  if (auto opened = videos->open_for_voice(app, options); !opened) return std::unexpected(opened.error());
  return true;
}

// Runs after the commit and tests the actions in order of what they need: recording and search
// come before the check on the display's picture, so they work even when that capture failed. The
// remaining actions need the picture, except "window", which brings its own.
std::expected<bool, std::string> carry_out(const window_shell::AppHandle& app, const Take& take,
                                           const core::voice_commands::ResolvedVoiceCommand& command,
                                           const std::string& transcript, platform::Result<platform::Capture> frozen,
                                           WindowJob window_job, records::SourceContext context,
                                           const std::string& capture_request) {
  const std::string& a = command.action;
  auto activity = app.try_state<core::activity::ActivityState>();
  if (a.starts_with("record_")) return open_recorder(app, take, command, transcript, std::move(window_job));
  if (a == "search_library") {
    if (auto opened = library_search::open(app, command.context); !opened) return std::unexpected(opened.error());
    return true;
  }
  if (a != "window" && !frozen) return std::unexpected(frozen.error().display());

  const auto& display = take.display;
  double elapsed = Seconds(state_clock(app).steady() - take.started).count();
  std::optional<core::geometry::Rect> selection;
  // A lasso has no meaning for a window capture, which takes the whole window, so the selection
  // stays empty there.
  if (a != "window")
    if (auto s = take.gesture.frame(elapsed).selection)
      selection = core::geometry::Rect{s->x, s->y, s->width, s->height};
  if (activity) activity->detail(capture_request, "Selection", selection ? "Lasso selected" : "No lasso selection");

  if (a == "open_library" || a == "open_editor" || a == "open_settings") {
    auto go = confirmed(app, command, transcript, target_description(command, false), capture_request);
    if (!go || !*go) return go;
    // Drops the five characters of "open_", so "open_library" shows the window "library" on the
    // display of the take.
    return shown(windows::show_window_on(app, a.substr(5), display.id));
  }

  platform::Capture capture;
  // The area the picture covers, handed to deliver_capture: the display's bounds, replaced by the
  // window's own for a window capture.
  core::geometry::Rect shows = display.bounds;
  if (a == "window") {
    if (!window_job)
      return std::unexpected(std::string(
          "The window capture is unavailable. Hold the voice shortcut and say ‘capture this window’ again."));
    auto window = window_job->get();
    if (!window) return std::unexpected(window.error().display());
    context = retain_window_source(std::move(context), window->second);
    capture = std::move(window->first);
    shows = window->second.bounds;
  } else {
    capture = std::move(*frozen);
  }

  // The selection and the pointer in the capture's pixels.
  double sx = capture.width / std::max(1.0, display.bounds.width);
  // Bounds and pixels differ on dense screens: a 1440 wide display captured at 2880 pixels gives a
  // factor of 2, so a lasso at x 100 and width 50 becomes x 200 and width 100. The lower limit of
  // 1.0 keeps an empty display from causing a division by zero.
  double sy = capture.height / std::max(1.0, display.bounds.height);
  if (selection) *selection = {selection->x * sx, selection->y * sy, selection->width * sx, selection->height * sy};
  records::Point pointer{take.pointer.x * sx, take.pointer.y * sy};
  // Tells a lasso that was begun but came to nothing from none at all. resolve_capture_target
  // refuses the first and may fall back to the whole display for the second.
  bool attempted = take.gesture.selection_attempted();

  if (a == "bookmark") {
    auto go = confirmed(app, command, transcript, target_description(command, false), capture_request);
    if (!go || !*go) return go;
    return deliver_bookmark(app, std::move(context), capture, display, capture_request);
  }
  if (!is_capture_action(a)) return std::unexpected(std::string("This voice command has no supported preview."));
  if (command.needs_confirmation) {
    // Resolved before the dialog so that the user is not asked to confirm a target that would then
    // be refused. Only the refusal matters here: deliver_capture gets the command and the
    // selection as they were.
    auto target = resolve_capture_target(command, selection, attempted, pointer, capture.width, capture.height);
    if (!target) return std::unexpected(target.error());
    auto go = confirmed(app, command, transcript, target_description(command, selection.has_value()), capture_request);
    if (!go || !*go) return go;
  }
  return deliver_capture(app, DeliveryInput{command, std::move(capture), selection, attempted, pointer,
                                            std::move(context), shows, capture_request});
}
}  // namespace

std::string VoiceCaptureState::noted_request(const window_shell::AppHandle& app, const std::string& owner,
                                             const std::optional<std::string>& diagnostics) {
  // The namespace is needed: inside the member, a plain noted_request would find the member itself
  // and call it without end.
  return voice_capture::noted_request(app, owner, diagnostics);
}

std::expected<bool, std::string> process(const window_shell::AppHandle& app, const Take& take, ReleasedCapture released,
                                         const Interrupt& interrupt) {
  auto activity = app.try_state<core::activity::ActivityState>();
  auto settings = app.try_state<core::settings::SettingsState>();
  // Checked before the request begins, so a missing state or unreadable settings return an error
  // without leaving an open entry in the activity log.
  if (!activity || !settings) return std::unexpected(std::string(core::settings::kUnavailable));
  auto snapshot = settings->shared_snapshot();
  if (!snapshot) return std::unexpected(snapshot.error().message);
  // One list of phrases from one settings snapshot serves both should_use_model and the
  // resolution. Reading the settings twice could let a change in between make the logged mode
  // differ from the one used.
  const auto phrases = records::command_phrases((*snapshot)->voice_command_phrases);
  const bool hide_own = (*snapshot)->hide_windows_during_capture;
  // Shared with the release jobs, which may outlive this take when it is replaced.
  const auto& shell = app.state<platform::Shell>();
  std::shared_ptr<platform::Screenshots> screenshots = shell.screenshots;
  std::shared_ptr<platform::ScreenReading> screen_reading = shell.screen_reading;

  // The take's capture request, ended below by what happened.
  std::string capture_request =
      activity->begin_request(Kind::local, "Capture voice result", take.take_id, core::new_uuid());
  auto detail = [&](const std::string& entry, std::string label, std::string value) {
    activity->detail(entry, std::move(label), std::move(value));
  };
  // Holds a failure the user has already seen as a notice. run then returns false, so the caller
  // has no error to report a second time, while the request can still end as failed.
  std::optional<std::string> failure_slot;
  auto run = [&]() -> std::expected<bool, std::string> {
    if (take.recording) return control_recording(app, take, *take.recording, released, interrupt);
    auto& clock = state_clock(app);
    double elapsed = Seconds(clock.steady() - take.started).count();
    vg::GestureFrame gesture = take.gesture.frame(elapsed);
    const auto& display = take.display;
    const bool speech = released.speech.has_value();
    core::geometry::Rect area = display.bounds;
    // The lasso is relative to the display and the screen reader gets desktop coordinates: on a
    // display that begins at x 1440, a lasso at x 100 becomes 1540. Without a lasso the area is
    // the whole display.
    if (gesture.selection)
      area = {display.bounds.x + gesture.selection->x, display.bounds.y + gesture.selection->y,
              gesture.selection->width, gesture.selection->height};

    // The release jobs: the frozen display, the windows on it and, for speech, the
    // window under the pointer.
    auto display_job = core::blocking_pool().submit([screenshots, app, display, capture_request, activity] {
      // Timed inside the job, so the detail shows the capture itself and not the wait for a free
      // pool thread.
      auto start = std::chrono::steady_clock::now();
      auto capture = screenshots->capture_voice_display(app, display);
      activity->detail(capture_request, "Capture pixels", seconds_text(std::chrono::steady_clock::now() - start));
      return capture;
    });
    auto source_job =
        core::blocking_pool().submit([screen_reading, area] { return screen_reading->capture_source_snapshot(area); });
    std::optional<std::future<platform::Result<std::pair<platform::Capture, records::CaptureSource>>>> window_job;
    // A silent take needs no window capture: without words the rules give the region or nothing,
    // never "window".
    if (speech) {
      double x = take.pointer.x + display.bounds.x, y = take.pointer.y + display.bounds.y;
      window_job = core::blocking_pool().submit(
          [screenshots, hide_own, x, y] { return screenshots->capture_window_at_pointer(hide_own, x, y); });
    }
    // Awaited before think_later so that the "Thinking…" stage cannot appear in the display's
    // picture. A failed capture does not end the take here; the error stays in frozen until
    // carry_out meets an action that needs the picture.
    auto frozen = unless_raised(display_job, interrupt);
    if (!frozen) return false;
    std::string result_id = take.take_id + "-result";
    think_later(app, result_id);

    std::string transcript;
    if (speech) {
      // A pool job, so that unless_raised can walk away from a slow transcription. It copies the
      // sound and the interrupt because it may outlive this call.
      auto job = core::blocking_pool().submit(
          [app, take_id = take.take_id, diagnostics = take.microphone_diagnostics, wav = *released.speech, interrupt] {
            return transcribe(app, take_id, diagnostics, wav, interrupt);
          });
      auto heard = unless_raised(job, interrupt);
      if (!heard) return false;
      // Two layers: the outer optional was empty for a replaced take, and the inner expected holds
      // the speech error, which is reported.
      if (!*heard) return std::unexpected(heard->error());
      transcript = std::move(**heard);
    }
    bool selection_complete = gesture.selection.has_value();
    // Silence without a lasso ends here, before an interpretation is logged; the capture request
    // then closes as cancelled.
    if (core::voice_commands::trim_white_space(transcript).empty() && !selection_complete) return false;

    // The interpretation, its own activity request.
    std::string interpretation =
        activity->begin_request(Kind::local, transcript.empty() ? "Capture selected area" : "Interpret voice command",
                                take.take_id, core::new_uuid());
    // The mode is recorded once: the resolution below asks the model exactly when
    // mode_used holds, so the command's own mode never differs from it.
    bool mode_used = vc::should_use_model(transcript, phrases);
    detail(interpretation, "Mode", mode_used ? "model" : "rules");
    auto start = std::chrono::steady_clock::now();
    Resolution resolved = resolve_voice_command(
        app, transcript, selection_complete, phrases,
        [&](std::string_view stage) {
          set_stage(app, result_id, Stage{Stage::Kind::thinking, std::string(stage)});
        },
        interrupt);
    // The resolution runs on this thread and sees the interrupt only through its flag, so whatever
    // it returned after a replacement is discarded here. The interpretation has to be closed too,
    // because the code after run closes only the capture request.
    if (interrupt.raised()) {
      detail(interpretation, "Result", "Replaced by a newer voice command.");
      activity->cancel(interpretation);
      return false;
    }
    auto* command = std::get_if<core::voice_commands::ResolvedVoiceCommand>(&resolved.outcome);
    auto sources = unless_raised(source_job, interrupt);
    if (!sources) return false;
    records::SourceContext context = std::move(*sources);
    // A resolved "region" or "open_library" skips the slower reading and reaches its result
    // sooner. The three actions named here wait for it, since their sources are used right away.
    if (command && command->action != "window" && command->action != "copy_text" && command->action != "bookmark") {
      detail(capture_request, "Source context", "Read after the result shows");
    } else {
      auto enrich_start = std::chrono::steady_clock::now();
      // The job gets a copy of the context because it may still be reading after a newer take has
      // made this call return.
      auto job = core::blocking_pool().submit(
          [screen_reading, context, area] { return screen_reading->enrich_capture_sources(context, area); });
      auto enriched = unless_raised(job, interrupt);
      if (!enriched) return false;
      context = std::move(*enriched);
      detail(capture_request, "Source context", seconds_text(std::chrono::steady_clock::now() - enrich_start));
    }
    if (!mode_used) detail(interpretation, "Rule-match score", fmt::format("{}/100", resolved.confidence.score));
    detail(interpretation, "Match explanation", resolved.confidence.reason);
    detail(interpretation, "Elapsed", seconds_text(std::chrono::steady_clock::now() - start));
    if (auto* failure = std::get_if<std::string>(&resolved.outcome)) {
      activity->fail(interpretation, *failure);
      show_notice(app, result_id, notice_for(*failure, resolved.confidence, mode_used), interrupt);
      failure_slot = *failure;
      return false;
    }
    if (!command) {
      detail(interpretation, "Result", "No action: explicit cancellation.");
      activity->cancel(interpretation);
    } else {
      detail(interpretation, "Action", command->action);
      detail(interpretation, "Context", command->context);
      activity->succeed(interpretation);
    }
    // The last point at which a newer take can stop this one. It commits even when the words
    // cancelled the command, and only then leaves for want of an action.
    if (!commit(app, interrupt) || !command) return false;
    return carry_out(app, take, *command, transcript, std::move(*frozen), std::move(window_job), std::move(context),
                     capture_request);
  };
  auto outcome = run();
  // The slot is tested first because run returned false after showing the notice; without this the
  // request would be logged as cancelled and not as failed.
  if (failure_slot)
    activity->fail(capture_request, *failure_slot);
  else if (!outcome)
    activity->fail(capture_request, outcome.error());
  else if (*outcome)
    activity->succeed(capture_request);
  else
    activity->cancel(capture_request);
  return outcome;
}

}  // namespace quorbit::desktop::voice_capture
