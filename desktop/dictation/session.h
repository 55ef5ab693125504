// The press side of a dictation take: what is learned about the focused field while the
// user still speaks, and the refusals that are certain early.
//
// Session::begin (at the press) starts, on the blocking pool, the target job (capture
// the focused field, prepare its application for text delivery, settle) and, in
// dictation, a model warm-up for the polish; switching to Command Mode starts a model
// warm-up for a rewrite and, once, the selection job (read the selection, once more
// after 120 ms when there is none). Every settled value re-checks the early refusal; a
// refusal is handed to the voice take's refuse_dictation with the session number.
//
// Refusals, first that applies:
//   | own window        | "Dictation can’t type into Quorbit’s own windows yet."           |
//   | password field    | "Nothing is typed into a password field."                        |
//   | secure input      | "Secure Keyboard Entry is on in another app, so Quorbit can’t type." |
//   | Command Mode, once the selection is read:                                            |
//   |   none or blank   | "Select some text first."                                        |
//   |   > 24,000 chars  | "That selection is too long to rewrite."                         |
//   |   terminal        | "Command Mode can’t rewrite text in a terminal."                 |
//   |   no text field   | "That text can’t be edited here."                                |
// On Linux "Secure Keyboard Entry" is another client's active keyboard grab.
//
// Threading: Captured is behind one mutex, held only to store a value and compute the
// refusal; refuse_dictation is called after it is released.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "desktop/dictation/voice_take.h"
#include "desktop/platform/types.h"

namespace quorbit::desktop::dictation {

// One capture of the focused field.
struct Capture {
  std::optional<platform::TextTarget> target;  // none when no focused application was read
  bool secure_input = false;                   // another client holds the keyboard
  bool own_window = false;                     // one of our windows has the keyboard
};

// What a session has learned so far.
struct Captured {
  std::optional<std::optional<std::string>> selection;        // outer: read yet; inner: the selected text
  std::optional<std::optional<platform::TextTarget>> target;  // outer: captured yet
  bool secure_input = false;
  bool own_window = false;
  bool command_mode = false;

  [[nodiscard]] std::optional<std::string> early_refusal() const;
};

// The refusal sentences.
namespace refusal {
inline constexpr const char* own_window = "Dictation can’t type into Quorbit’s own windows yet.";
inline constexpr const char* password = "Nothing is typed into a password field.";
inline constexpr const char* secure_input = "Secure Keyboard Entry is on in another app, so Quorbit can’t type.";
inline constexpr const char* select_first = "Select some text first.";
inline constexpr const char* too_long = "That selection is too long to rewrite.";
inline constexpr const char* terminal = "Command Mode can’t rewrite text in a terminal.";
inline constexpr const char* not_editable = "That text can’t be edited here.";
inline constexpr const char* click_first = "Click into a text field first.";
}  // namespace refusal

inline constexpr std::size_t kLongestSelection = 24'000;  // Unicode scalar values

class Session {
 public:
  [[nodiscard]] static std::unique_ptr<Session> begin(const window_shell::AppHandle& app, bool command_mode);
  // The refusal already certain after the switch, if any.
  std::optional<std::string> switch_mode(const window_shell::AppHandle& app, bool command_mode);
  [[nodiscard]] std::optional<std::string> early_refusal() const;

  std::uint64_t number() const { return number_; }
  bool command_mode() const { return command_mode_; }
  // The jobs, for run_take. The target job always exists; the selection job once Command
  // Mode was chosen.
  std::shared_future<Capture> target_job() const { return target_job_; }
  std::optional<std::shared_future<std::optional<std::string>>> selection_job() const { return selection_job_; }

 private:
  Session() = default;
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();  // guards *captured_
  std::shared_ptr<Captured> captured_ = std::make_shared<Captured>();
  std::shared_future<Capture> target_job_;
  std::optional<std::shared_future<std::optional<std::string>>> selection_job_;
  std::uint64_t number_ = 0;
  bool command_mode_ = false;
};

// Reads the focused field (see the header comment); blocks up to about 120 ms more when
// the field is not recognised at first.
Capture capture_target(const window_shell::AppHandle& app);
// Whether one of our windows (other than voice overlays) is focused and visible.
bool quorbit_window_has_keyboard(const window_shell::AppHandle& app);
// The selection, read once more after 120 ms when there is none.
std::optional<std::string> read_selection(const window_shell::AppHandle& app);

// Where the text goes: the target (with the selection in Command Mode), or the refusal.
struct Delivery {
  platform::TextTarget target;
  std::optional<std::string> selection;
};
std::variant<Delivery, std::string> plan_delivery(bool command_mode, const Capture& capture,
                                                  const std::optional<std::string>& selection);

// Unicode scalar values of UTF-8 text.
std::size_t scalar_count(std::string_view text);

}  // namespace quorbit::desktop::dictation
