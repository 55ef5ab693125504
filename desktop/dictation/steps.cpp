// Dictation's blocking step. See steps.h.
#include "desktop/dictation/steps.h"

#include "core/time/time.h"

namespace quorbit::desktop::dictation::steps {

using namespace std::chrono_literals;

// Asks for the selected text and, only when there is none, pauses through the given sleep or the
// system clock and asks again; an empty string counts as an answer.
std::optional<std::string> read_selection(platform::Applications& applications,
                                          const std::function<void(std::chrono::milliseconds)>& sleep) {
  if (auto text = applications.selected_text()) return text;
  if (sleep)
    sleep(120ms);
  else
    core::system_clock().sleep_for(120ms);
  return applications.selected_text();
}

}  // namespace quorbit::desktop::dictation::steps
