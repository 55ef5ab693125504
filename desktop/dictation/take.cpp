// The release side of a dictation take. See take.h.
#include "desktop/dictation/take.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "core/activity/state.h"
#include "core/dictation/polish.h"
#include "core/dictation/prompts.h"
#include "core/ids/ids.h"
#include "core/settings/state.h"
#include "core/speech/transcribe.h"
#include "desktop/dictation/model.h"
#include "desktop/platform/applications.h"
#include "desktop/platform/shell.h"
#include "desktop/ports/editor_takes.h"

namespace quorbit::desktop::dictation {

namespace {

using namespace std::chrono_literals;
namespace cs = core::speech;
using Transcription = std::expected<cs::Transcript, std::string>;

// Carries a recording from its voiced span to text typed into another application or put in place
// of its selection. run_take is the spine: it starts the transcription, collects the field and
// selection meanwhile, and then waits for the transcript, so the slow parts overlap. A step either
// hands its value on or returns the TakeOutcome that ends the take, and an early return also
// cancels the running transcription. This limit applies to one wait, so a value that needs both
// attempts can take 3 seconds.
constexpr auto kFieldWait = 1500ms;

std::string two_decimals(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  // All-blank text must return here, since the length below needs a first and a last position. For
  // "  ab " these are 2 and 3, so 3 - 2 + 1 = 2 characters are kept.
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

std::string request_id(const window_shell::AppHandle& app, const std::string& owner,
                       const std::optional<std::string>& diagnostics) {
  // Without a managed voice take the id is a fresh UUID and the diagnostics are not passed on.
  if (auto take = app.try_state<VoiceTake>()) return take->noted_request(app, owner, diagnostics);
  return core::new_uuid();
}

// The transcription on a task of its own; `abandon` cancels it when nobody waits.
std::shared_future<Transcription> start_transcription(const window_shell::AppHandle& app, std::string owner,
                                                      std::string id, std::string wav,
                                                      std::optional<std::string> prompt, core::CancelFlag abandon) {
  // The lambda is mutable so that the strings, the whole WAV among them, can be moved onward; in a
  // const closure std::move would end in copies.
  return core::blocking_pool()
      .submit([app, owner = std::move(owner), id = std::move(id), wav = std::move(wav), prompt = std::move(prompt),
               abandon]() mutable -> Transcription {
        auto speech = app.try_state<cs::SpeechState>();
        auto activity = app.try_state<core::activity::ActivityState>();
        auto registry = app.try_state<cs::RequestRegistry>();
        // This text contains neither "Cancelled" nor "Settings", so speech_notice shows the
        // general sentence for it.
        if (!speech || !activity || !registry) return std::unexpected(std::string("Requests are unavailable."));
        cs::TranscriptionContext context{.speech = *speech, .activity = *activity, .registry = *registry};
        context.take_diagnostics = [app](const std::string& label, const std::string& request) {
          auto takes = app.try_state<ports::EditorTakes>();
          return takes ? takes->take_diagnostics(label, request) : std::nullopt;
        };
        return cs::transcribe_plain(context, std::move(owner), std::move(id), std::move(wav), std::move(prompt),
                                    std::move(abandon));
      })
      .share();
}

// The platform speaks of roles by their AX names ("AXTextField"); the activity panel shows
// them as words ("text field"). A role without the AX form is shown as it is.
std::string role_words(const std::string& role) {
  // The length test must come first, as it makes role[2] readable. The casts to unsigned char
  // matter too: isupper and tolower are undefined for negative values.
  if (role.size() < 3 || !role.starts_with("AX") || !std::isupper(static_cast<unsigned char>(role[2]))) return role;
  std::string out;
  for (char c : std::string_view(role).substr(2)) {
    const auto u = static_cast<unsigned char>(c);
    // A space goes before each capital except the first: "AXTextField" gives "text field", and a
    // run of capitals is spelled out, so "AXURLField" gives "u r l field".
    if (std::isupper(u) && !out.empty()) out += ' ';
    out += static_cast<char>(std::tolower(u));
  }
  return out;
}

std::string field_note(const platform::TextTarget& target) {
  // The order decides when several flags are set: a password field that also accepts text is noted
  // as a password field. A full note reads like "unknown app · text field · takes text".
  std::string kind = target.password_field ? "password field"
                     : target.terminal     ? "terminal"
                     : target.accepts_text ? "takes text"
                                           : "no text field";
  return target.application.bundle_id.value_or("unknown app") + " · " +
         (target.role ? role_words(*target.role) : "no focused element") + " · " + kind;
}

// Raises the transcription's abandon flag when the take ends without having awaited it.
struct Abandon {
  core::CancelFlag flag;
  bool awaited = false;
  // As a destructor this covers each return and exception in run_take, so a new early exit needs
  // no cancelling code of its own.
  ~Abandon() {
    if (!awaited) flag.cancel();
  }
};

// Whether the kept audio rises and falls as speech does: syllables and the gaps between
// words span more than 8 dB of frame level. A steady sound that the energy detector
// took for voice (a fan, mains hum, hiss) does not, and is no request for the speech
// server.
bool varies_like_speech(const std::string& wav) {
  auto header = cs::parse_wav(wav);
  // Audio that cannot be parsed counts as not varying, so finish_audio reports it as no voice
  // rather than as an error.
  if (!header) return false;
  auto samples = cs::read_pcm16(wav, *header);
  if (!samples) return false;
  constexpr std::size_t kFrame = 256;
  std::vector<double> levels;
  // Only whole frames are measured; up to 255 samples at the end are left out.
  for (std::size_t at = 0; at + kFrame <= samples->size(); at += kFrame) {
    double sum = 0;
    for (std::size_t i = at; i < at + kFrame; ++i) sum += double((*samples)[i]) * double((*samples)[i]);
    // The level is the mean power relative to full scale, in dB: a constant sample of 328 is about
    // 0.01 of 32768 and gives about -40. The floor of 1e-12 turns digital silence into -120
    // instead of the logarithm of zero.
    levels.push_back(10 * std::log10(std::max(sum / kFrame / (32768.0 * 32768.0), 1e-12)));
  }
  // Fewer than ten frames, that is under 2,560 samples, are too few to compare and count as not
  // varying.
  if (levels.size() < 10) return false;
  std::ranges::sort(levels);
  // Compares levels near the 90th and 10th percentiles rather than the extremes. With 20 frames
  // these are sorted entries 18 and 2, so a click that fills one frame lands at entry 19 and does
  // not decide the result.
  return levels[levels.size() * 9 / 10] - levels[levels.size() / 10] >= 8.0;
}

}  // namespace

AudioResult finish_audio(const std::shared_ptr<platform::AudioRecording>& recording) {
  recording->stop();
  auto wav = recording->wav();
  if (!wav) return std::unexpected(wav.error().display());
  auto voice = cs::vad::voice(std::move(*wav));
  // An error or an empty result passes through unchanged; only a span that was found is tested,
  // and a steady one becomes "no voice".
  if (voice && *voice && !varies_like_speech((*voice)->wav)) return std::optional<cs::vad::Voice>();
  return voice;
}

std::string speech_notice(std::string_view error) {
  // Checked first, so an error that contains both words is shown as cancelled. Both searches are
  // case-sensitive, and the limit of 120 below counts bytes, not characters.
  if (error.find("Cancelled") != std::string_view::npos) return "Cancelled.";
  if (error.find("Settings") != std::string_view::npos && error.size() < 120) return std::string(error);
  return "Couldn’t transcribe that. Try again.";
}

std::optional<std::string> outcome_notice(const platform::InsertOutcome& outcome) {
  using Kind = platform::InsertOutcome::Kind;
  if (outcome.kind == Kind::typed || outcome.kind == Kind::sent) return std::nullopt;
  auto text = trimmed(outcome.message);
  if (scalar_count(text) <= 90) return text;
  // The first 90 characters (scalar values), cut back to the last blank among them.
  std::size_t end = 0;
  // count advances by characters and end by bytes: the inner loop takes in the continuation bytes,
  // so the cut does not split a multi-byte character.
  for (std::size_t count = 0; end < text.size() && count < 90; ++count) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  auto cut = text.substr(0, end);
  // Drops everything from the last space, as the final word may be incomplete: a cut ending in
  // "the field, th" becomes "the field," and then, without the comma, "the field". With no space
  // all 90 characters stay.
  if (auto blank = cut.rfind(' '); blank != std::string::npos) cut.resize(blank);
  while (!cut.empty() && (cut.back() == ';' || cut.back() == ',' || cut.back() == '.')) cut.pop_back();
  return cut + "…";
}

TakeOutcome run_take(const window_shell::AppHandle& app, TakeInputs in) {
  // in.timing and in.session are used without a null check, so the caller must set both and keep
  // them alive until this returns.
  auto& timing = *in.timing;
  const auto& session = *in.session;
  Abandon abandon;

  // 1. Settings.
  auto settings_state = app.try_state<core::settings::SettingsState>();
  if (!settings_state) return TakeOutcome::failed("Settings are unavailable.");
  auto settings = settings_state->snapshot();
  if (!settings) return TakeOutcome::failed(settings.error().message);

  // 2. The audio.
  std::optional<AudioResult> audio;
  try {
    audio = in.interrupt.unless_raised(in.audio);
  } catch (const std::exception&) {
    return TakeOutcome::failed("Couldn’t read the recording.");
  }
  // Three layers are opened in turn: no value means interrupted, an error means the audio could
  // not be used, and an empty optional means no voice was found.
  if (!audio) return TakeOutcome::cancelled();
  if (!*audio) return TakeOutcome::failed(audio->error());
  auto voice = std::move(**audio);
  if (!voice) return in.recorded_seconds >= 1.0 ? TakeOutcome::failed("Didn’t hear anything.") : TakeOutcome::done();

  // 3-4. The transcription starts while the field is collected.
  timing.mark("Audio ready");
  timing.note("Speech kept",
              two_decimals(voice->kept_seconds) + " of " + two_decimals(voice->recorded_seconds) + " seconds");
  auto id = request_id(app, in.owner, in.diagnostics);
  std::optional<std::string> prompt;
  if (!settings->dictation_vocabulary.empty())
    prompt = core::dictation::vocabulary_hint(settings->dictation_vocabulary);
  auto transcription =
      start_transcription(app, in.owner, std::move(id), std::move(voice->wav), std::move(prompt), abandon.flag);

  // 5. The field.
  auto capture = join_within(session.target_job(), kFieldWait);
  // Also reached when the job threw, since join_within gives nothing for that too. The new capture
  // sees the field focused now, which may differ from the one at the press.
  if (!capture)
    capture = join_within(core::blocking_pool().submit([app] { return capture_target(app); }).share(), kFieldWait);
  if (!capture) return TakeOutcome::failed("Couldn’t read the focused field in time.");

  // 6. The selection (Command Mode only).
  std::optional<std::string> selection;
  // Without a selection job the selection stays empty, and plan_delivery then refuses a Command
  // Mode take with "Select some text first."
  if (session.command_mode() && session.selection_job()) {
    auto read = join_within(*session.selection_job(), kFieldWait);
    if (!read)
      read = join_within(core::blocking_pool().submit([app] { return read_selection(app); }).share(), kFieldWait);
    if (!read) return TakeOutcome::failed("Couldn’t read the focused field in time.");
    selection = std::move(*read);
  }

  // 7-9. The plan.
  if (capture->target) timing.note("Field", field_note(*capture->target));
  // Planned from the values in hand rather than from the session's early refusal, because results
  // of the second attempts above are not stored in the session.
  auto plan = plan_delivery(session.command_mode(), *capture, selection);
  if (auto* refused = std::get_if<std::string>(&plan)) return TakeOutcome::failed(*refused);
  auto delivery = std::get<Delivery>(std::move(plan));
  timing.mark("Field ready");
  using core::dictation::AppCategory;
  AppCategory category = AppCategory::Other;
  // The terminal flag wins over the bundle id. With the setting off the category stays Other,
  // which still goes to the polish and to finish.
  if (settings->dictation_app_aware_formatting)
    category = delivery.target.terminal ? AppCategory(AppCategory::Terminal)
                                        : AppCategory::from_bundle_id(delivery.target.application.bundle_id);
  auto replacements = core::dictation::CompiledReplacements::create(settings->dictation_replacements);

  // 10. The transcript.
  auto transcript_future = transcription;
  std::optional<Transcription> transcript;
  // Waits in slices of 5 ms so that an interrupt is noticed soon. Returning from here leaves
  // abandon.awaited false, which cancels the transcription.
  for (;;) {
    if (transcript_future.wait_for(5ms) == std::future_status::ready) break;
    if (in.interrupt.raised()) return TakeOutcome::cancelled();
  }
  // Set before get(), which may throw: the task has ended by now, so there is nothing left to
  // cancel.
  abandon.awaited = true;
  try {
    transcript = transcript_future.get();
  } catch (const std::exception& e) {
    // An exception from the task becomes an ordinary error, so both kinds are logged and worded by
    // the same branch.
    transcript = std::unexpected(std::string(e.what()));
  }
  if (!*transcript) {
    std::fprintf(stderr, "Dictation: %s\n", transcript->error().c_str());
    return TakeOutcome::failed(speech_notice(transcript->error()));
  }
  auto text = core::dictation::normalize_transcript((*transcript)->text);
  timing.mark("Transcribed");
  if (text.empty()) return TakeOutcome::failed("Didn’t catch that.");

  std::optional<std::string> note;
  // plan_delivery fills in the selection for Command Mode alone, so its presence tells a rewrite
  // from dictation.
  if (delivery.selection) {
    // 11. Command Mode: the transcript is the instruction.
    auto rewritten = model::command(app, text, *delivery.selection, in.interrupt);
    if (rewritten.kind == model::Command::Kind::interrupted) return TakeOutcome::cancelled();
    // A failed rewrite ends the take and leaves the selection as it was; typing the transcript
    // instead would put the spoken instruction in its place.
    if (rewritten.kind == model::Command::Kind::failed) return TakeOutcome::failed(rewritten.text);
    timing.mark("Rewritten");
    text = std::move(rewritten.text);
  } else {
    // 12. Dictation.
    core::dictation::ReplacedText replaced{text, {}};
    // If the replacements could not be compiled, the transcript goes on unchanged.
    if (replacements) replaced = replacements->apply(text);
    text = replaced.text;
    if (settings->dictation_smart_polish) {
      auto polished = model::polish(app, replaced, category, settings->dictation_vocabulary, in.interrupt);
      switch (polished.kind) {
        case model::Polish::Kind::interrupted:
          return TakeOutcome::cancelled();
        case model::Polish::Kind::by_model:
          timing.mark("Polished by the model");
          text = std::move(polished.text);
          break;
        case model::Polish::Kind::without_model:
          timing.mark("Polished without a model");
          text = std::move(polished.text);
          break;
        case model::Polish::Kind::skipped:
          break;
        // A failed polish does not fail the take: text still holds the transcript with its
        // replacements, and the note tells the user why it was typed that way.
        case model::Polish::Kind::failed:
          timing.mark("Polish failed");
          note = "Typed as spoken. " + (polished.failure.kind == model::Failure::Kind::timed_out
                                            ? std::string("The thinking model took too long.")
                                            : polished.failure.sentence);
          break;
      }
    }
    // Applied after each polish result that gets this far, also when the polish was switched off,
    // skipped or failed.
    text = category.finish(text);
  }

  // 13-15. Delivery.
  if (in.interrupt.raised()) return TakeOutcome::cancelled();
  auto applications = app.state<platform::Shell>().applications;
  auto delivered =
      core::blocking_pool().submit([app, applications, delivery, text]() -> platform::Result<platform::InsertOutcome> {
        // Checked again although plan_delivery did so, because focus can move to one of our
        // windows while the transcript and the model are awaited.
        if (quorbit_window_has_keyboard(app)) return platform::InsertOutcome::failed(refusal::own_window);
        if (delivery.selection) return applications->replace_selection(delivery.target, *delivery.selection, text);
        return applications->insert_text(delivery.target, text);
      });
  // A placeholder that lets outcome be declared outside the try block; get() replaces it, or the
  // handler returns.
  platform::Result<platform::InsertOutcome> outcome = std::unexpected(platform::PlatformError::native(""));
  try {
    outcome = delivered.get();
  } catch (const std::exception&) {
    timing.mark("Typed");
    return TakeOutcome::failed("Could not type that.");
  }
  timing.mark("Typed");
  if (!outcome) return TakeOutcome::failed("Could not type that.");
  using Kind = platform::InsertOutcome::Kind;
  // The polish note is shown only when the text arrived; a failed delivery reports its own message
  // instead.
  if (outcome->kind == Kind::typed || outcome->kind == Kind::sent)
    return note ? TakeOutcome::noted(*note) : TakeOutcome::done();
  // outcome_notice gives none only for typed and sent, which have returned above, so the empty
  // fallback just satisfies the type.
  return TakeOutcome::failed(outcome_notice(*outcome).value_or(""));
}

}  // namespace quorbit::desktop::dictation
