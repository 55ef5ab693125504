// The GTK backend's requests: the script message handler "quorbit". See gtk_backend.h.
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

void answer_now(const HeldReply& held, const Answer& answer) {
  // Raw bytes travel as Base64: a reply's value crosses to the page's process by
  // serialisation, which does not carry an ArrayBuffer.
  std::string text;
  if (answer.kind == Answer::Kind::bytes)
    text = fmt::format(R"({{"ok":true,"bytes":"{}"}})", core::base64_encode(answer.body));
  else if (answer.kind == Answer::Kind::json)
    text = fmt::format(R"({{"ok":true,"value":{}}})", answer.body);
  else
    text = fmt::format(R"({{"ok":false,"error":{}}})", answer.body);
  JSCValue* value = jsc_value_new_from_json(held.context, text.c_str());
  if (value) {
    webkit_script_message_reply_return_value(held.reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(held.reply, "The answer could not be read.");
  }
}

void release(HeldReply& held) {
  webkit_script_message_reply_unref(held.reply);
  g_object_unref(held.context);
}

void refuse(WebKitScriptMessageReply* reply, JSCContext* context, std::string_view sentence) {
  HeldReply held{reply, context};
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
  auto held = std::make_shared<HeldReply>(
      HeldReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))});
  Reply answer(command, [backend, held](Answer a) mutable {
    backend->on_gtk([held, a = std::move(a)] {
      answer_now(*held, a);
      release(*held);
    });
  });
  w->host->submit(
      IpcRequest{std::move(command), std::move(args), w->label, w->page, std::move(key), std::move(answer)});
  return TRUE;
}

}  // namespace

void install_ipc(NativeWindow& window) {
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content, "quorbit", nullptr);
  g_signal_connect(window.content, "script-message-with-reply-received::quorbit", G_CALLBACK(on_message), &window);
}

}  // namespace quorbit::desktop::window_shell
