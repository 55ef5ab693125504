// The GTK backend's requests: the script message handler "quorbit". See gtk_backend.h.
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "core/ids/ids.h"
#include "desktop/window_shell/app.h"
#include "desktop/window_shell/gtk/native_window.h"

namespace quorbit::desktop::window_shell {

namespace {

namespace json = core::json;
using NativeWindow = GtkBackend::NativeWindow;

// The reply of one message, released on the GTK thread.
struct HeldReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;  // the page's script context, for the value of the answer
  GtkBackend* backend = nullptr;
  std::string label;  // the window and page that asked, for an answer of bytes
  std::string page;
};

std::string string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string out;
  if (value && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    out = text ? text : "";
    g_free(text);
  }
  if (value) g_object_unref(value);
  return out;
}

void answer_now(const HeldReply& held, Answer answer) {
  // Raw bytes wait in the backend for the page to fetch them: a reply's value crosses to
  // the page's process as JSON-like data, which carries no ArrayBuffer (one given to it
  // arrives as undefined).
  std::string text;
  if (answer.kind == Answer::Kind::bytes) {
    unsigned parts = GtkBackend::answer_parts(answer.body.size());
    std::string token = held.backend ? held.backend->hold_answer(held.label, held.page, std::move(answer.body)) : "";
    text = token.empty() ? R"({"ok":false,"error":"The answer could not be read."})"
                         : fmt::format(R"({{"ok":true,"fetch":"/shell/answer/{}","parts":{}}})", token, parts);
  } else if (answer.kind == Answer::Kind::json)
    text = fmt::format(R"({{"ok":true,"value":{}}})", answer.body);
  else
    text = fmt::format(R"({{"ok":false,"error":{}}})", answer.body);
  // The answer crosses to the page as its JSON text, which the page parses: a string is
  // copied across as it is, while a value made here would be built in this process's
  // script context and then serialised and rebuilt object by object in the page's
  // (a list of 200 clipboard rows, about 100 KB, took 25 ms that way, 1 ms as text).
  JSCValue* value = jsc_value_new_string(held.context, text.c_str());
  webkit_script_message_reply_return_value(held.reply, value);
  g_object_unref(value);
}

void release(HeldReply& held) {
  webkit_script_message_reply_unref(held.reply);
  g_object_unref(held.context);
}

void refuse(WebKitScriptMessageReply* reply, JSCContext* context, std::string_view sentence) {
  HeldReply held{reply, context, nullptr, {}, {}};
  answer_now(held, Answer::failure(sentence));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<NativeWindow*>(data);
  JSCContext* context = jsc_value_get_context(message);
  // Only our own pages speak to the back end: the view must show the page scheme, and
  // the message carry this run's key. Nothing else reaches the main loop.
  if (!shows_page_scheme(w->view) || !jsc_value_is_object(message)) {
    refuse(reply, context, refused_sentence);
    return TRUE;
  }
  std::string key = string_property(message, "key");
  std::string command = string_property(message, "command");
  if (!w->host->key_matches(key) || command.empty()) {
    refuse(reply, context, refused_sentence);
    return TRUE;
  }
  json::Value args = json::Value::object();
  JSCValue* raw_args = jsc_value_object_get_property(message, "args");
  if (raw_args && !jsc_value_is_undefined(raw_args) && !jsc_value_is_null(raw_args)) {
    char* text = jsc_value_to_json(raw_args, 0);
    auto parsed = text ? json::parse(text) : json::Result<json::Value>(std::unexpected(json::JsonError{"no value"}));
    g_free(text);
    if (!parsed) {
      g_object_unref(raw_args);
      refuse(reply, context, fmt::format("The request's arguments are not JSON: {}", parsed.error().message));
      return TRUE;
    }
    args = std::move(*parsed);
  }
  if (raw_args) g_object_unref(raw_args);

  auto* backend = w->backend;
  auto held = std::make_shared<HeldReply>(HeldReply{webkit_script_message_reply_ref(reply),
                                                    JSC_CONTEXT(g_object_ref(context)), backend, w->label, w->page});
  Reply answer(command, [backend, held](Answer a) mutable {
    backend->on_gtk([held, a = std::move(a)]() mutable {
      answer_now(*held, std::move(a));
      release(*held);
    });
  });
  w->host->submit(
      IpcRequest{std::move(command), std::move(args), w->label, w->page, std::move(key), std::move(answer)});
  return TRUE;
}

struct Expiry {
  GtkBackend* backend;
  std::string token;
};

}  // namespace

std::string GtkBackend::hold_answer(std::string_view label, std::string_view page, std::string bytes) {
  auto* w = find(label);
  auto token = core::new_secret_key();
  if (!w || w->page != page || !token) return {};
  auto* expiry = new Expiry{this, *token};
  guint source = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, guint(answer_hold_limit.count()),
      [](gpointer data) -> gboolean {
        auto* e = static_cast<Expiry*>(data);
        auto it = e->backend->answers_.find(e->token);
        if (it != e->backend->answers_.end()) {
          it->second.expiry = 0;  // this source ends as it returns
          e->backend->answers_.erase(it);
        }
        return G_SOURCE_REMOVE;
      },
      expiry, [](gpointer data) { delete static_cast<Expiry*>(data); });
  const unsigned parts = answer_parts(bytes.size());
  answers_.emplace(*token, HeldAnswer{std::string(label), std::string(page), std::move(bytes), std::vector<bool>(parts),
                                      parts, source});
  return *token;
}

std::optional<std::string> GtkBackend::take_answer(WebKitWebView* view, std::string_view name) {
  // <token>/<part>, the part in decimal digits only.
  auto slash = name.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view token = name.substr(0, slash), digits = name.substr(slash + 1);
  unsigned index = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  auto it = answers_.find(token);
  if (it == answers_.end()) return std::nullopt;
  auto* w = find(it->second.label);
  if (!w || !view || w->view != view || w->page != it->second.page) return std::nullopt;
  auto& held = it->second;
  if (index >= held.taken.size() || held.taken[index]) return std::nullopt;
  held.taken[index] = true;
  std::size_t n = held.taken.size(), size = held.bytes.size();
  std::string bytes = held.bytes.substr(size * index / n, size * (index + 1) / n - size * index / n);
  if (--held.left == 0) {
    if (held.expiry) g_source_remove(held.expiry);
    answers_.erase(it);
  }
  return bytes;
}

void GtkBackend::drop_answers(std::string_view page) {
  std::erase_if(answers_, [page](auto& entry) {
    if (entry.second.page != page) return false;
    if (entry.second.expiry) g_source_remove(entry.second.expiry);
    return true;
  });
}

void install_ipc(NativeWindow& window) {
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content, "quorbit", nullptr);
  g_signal_connect(window.content, "script-message-with-reply-received::quorbit", G_CALLBACK(on_message), &window);
}

}  // namespace quorbit::desktop::window_shell
