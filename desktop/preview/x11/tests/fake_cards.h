// The cards behind the native view as a test plays them: the ports the preview's state
// offers (ports/card_actions.h), each operation running the function the test gave it,
// or answering as the cards do when their state is not there. `offer` manages it in the
// test's application, as the preview's state is managed in the program.
//
// Threading: the functions may be given while the view calls them (under one mutex).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/ports/card_actions.h"
#include "desktop/ports/cards.h"
#include "desktop/ports/shares.h"

namespace quorbit::desktop::testing {

class FakeCards final : public ports::CardActions, public ports::CardKeys {
 public:
  using Feedback = records::CardFeedback;
  using Action = records::PreviewAction;

  std::function<Feedback(const std::string& label, Action action)> perform;
  std::function<std::expected<std::string, std::string>(const std::string& label)> drag_file;
  std::function<void()> close_all;
  std::function<bool()> library_hint;
  std::function<bool()> consented;
  std::function<Feedback(const std::string& label, bool remember_consent)> share_link;
  std::function<std::optional<std::string>(const std::string& label)> png;
  std::function<bool(const std::string& label)> edit;
  std::function<bool(const std::string& label)> dismiss;
  std::function<bool()> dismiss_all;
  std::function<void(const std::string& label)> dropped;

  // Gives functions (or takes them away) while the view may be calling them.
  void set(const std::function<void(FakeCards&)>& change) {
    std::lock_guard lock(mutex_);
    change(*this);
  }

  // Manages the fake in the application under both ports; the first one stays.
  static std::shared_ptr<FakeCards> offer(const window_shell::AppHandle& app) {
    auto fake = std::make_shared<FakeCards>();
    app.manage(std::shared_ptr<ports::CardActions>(fake));
    app.manage(std::shared_ptr<ports::CardKeys>(fake));
    return fake;
  }

  Feedback perform_card_action(const window_shell::AppHandle&, const std::string& label, Action action) override {
    if (auto f = get(perform)) return f(label, action);
    Feedback closing;
    closing.closing = true;
    return closing;
  }
  std::expected<std::string, std::string> card_drag_file(const window_shell::AppHandle&,
                                                         const std::string& label) override {
    if (auto f = get(drag_file)) return f(label);
    return std::unexpected(std::string(ports::previews_unavailable));
  }
  void close_all_cards(const window_shell::AppHandle&) override {
    if (auto f = get(close_all)) f();
  }
  bool take_library_hint(const window_shell::AppHandle&) override {
    auto f = get(library_hint);
    return f && f();
  }
  bool sharing_consented(const window_shell::AppHandle&) override {
    auto f = get(consented);
    return f && f();
  }
  Feedback share_card_link(const window_shell::AppHandle&, const std::string& label, bool remember_consent) override {
    if (auto f = get(share_link)) return f(label, remember_consent);
    Feedback refused;
    refused.error = std::string(ports::sharing_unavailable);
    return refused;
  }
  std::optional<std::string> card_png(const window_shell::AppHandle&, const std::string& label) override {
    auto f = get(png);
    return f ? f(label) : std::nullopt;
  }
  bool edit_pinned_card(const window_shell::AppHandle&, const std::string& label) override {
    auto f = get(edit);
    return f && f(label);
  }
  bool dismiss_card_by_key(const window_shell::AppHandle&, const std::string& label) override {
    auto f = get(dismiss);
    return f && f(label);
  }
  bool dismiss_all_cards_by_key(const window_shell::AppHandle&) override {
    auto f = get(dismiss_all);
    return f && f();
  }
  void card_dropped_off_screen(const window_shell::AppHandle&, const std::string& label) override {
    if (auto f = get(dropped)) f(label);
  }

 private:
  // A copy of a function, taken under the mutex: the call runs outside it.
  template <class F>
  F get(const F& f) {
    std::lock_guard lock(mutex_);
    return f;
  }
  std::mutex mutex_;
};

}  // namespace quorbit::desktop::testing
