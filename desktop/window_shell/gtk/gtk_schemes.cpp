// The GTK backend's page and media schemes and its navigation policy. See gtk_backend.h.
#include <libsoup/soup.h>

#include <strings.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "core/tasks/tasks.h"
#include "desktop/window_shell/app.h"
#include "desktop/window_shell/gtk/native_window.h"

namespace quorbit::desktop::window_shell {

namespace {

using NativeWindow = GtkBackend::NativeWindow;

struct Installed {
  GtkBackend* backend;
  BackendHost* host;
  const GtkBackend::Options* options;
};

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
    default:
      return status < 400 ? "OK" : "Error";
  }
}

// Answers a request on the GTK thread. The type comes from a Content-Type header (set on
// the response and among its headers), the length is counted here, and every answer
// carries "nosniff".
void finish(WebKitURISchemeRequest* request, SchemeResponse response, bool cross_origin) {
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  g_bytes_unref(bytes);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(answer, guint(response.status), reason_phrase(response.status));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::string type = "application/octet-stream";
  for (const auto& [name, value] : response.headers) {
    if (strcasecmp(name.c_str(), "Content-Type") == 0)
      type = value;
    else if (strcasecmp(name.c_str(), "Content-Length") != 0)
      soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  // The type goes into the headers as well: once a response carries headers WebKit reads
  // the type from them, and under "nosniff" a style sheet without one is dropped whole
  // (the page then draws unstyled, while its scripts still run).
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  if (cross_origin) {
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", std::string(page_origin).c_str());
    soup_message_headers_replace(headers, "Access-Control-Expose-Headers",
                                 "Content-Range, Accept-Ranges, Content-Length, X-Content-Type-Options");
  }
  webkit_uri_scheme_response_set_content_type(answer, type.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

// Answers a request held by a worker: the answer, and the reference the worker held, go
// back to the GTK thread, as WebKit objects live there. Dropped unrun at exit.
void finish_later(GtkBackend& backend, WebKitURISchemeRequest* held, SchemeResponse response, bool cross_origin) {
  backend.on_gtk([held, response = std::move(response), cross_origin]() mutable {
    finish(held, std::move(response), cross_origin);
    g_object_unref(held);
  });
}

SchemeResponse plain(int status, std::string_view text) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}}, std::string(text)};
}

std::string query_value(const char* query, const char* name) {
  if (!query) return {};
  GHashTable* form = soup_form_decode(query);
  auto* value = static_cast<const char*>(g_hash_table_lookup(form, name));
  std::string out = value ? value : "";
  g_hash_table_unref(form);
  return out;
}

// quorbit://localhost/shell/asset?key=&path=: the file is checked and read on a worker.
void serve_local_file(const Installed& in, WebKitURISchemeRequest* raw, GUri* uri) {
  std::string key = query_value(g_uri_get_query(uri), "key");
  std::string path = query_value(g_uri_get_query(uri), "path");
  if (!in.host->key_matches(key) || !in.options->local_files) {
    finish(raw, plain(403, refused_sentence), false);
    return;
  }
  auto* backend = in.backend;
  auto check = in.options->local_files;
  auto* held = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(raw));
  bool posted = core::blocking_pool().post([backend, check, path, held] {
    auto file = check(path);
    SchemeResponse response = plain(file.status, file.status == 404 ? "Not found" : "Forbidden");
    if (file.status == 200) {
      std::ifstream stream(file.path, std::ios::binary);
      std::string body(std::istreambuf_iterator<char>(stream), {});
      if (stream.bad() || !stream.is_open())
        response = plain(404, "Not found");
      else
        response = {200, {{"Content-Type", std::string(mime_type(file.path))}, {"Cache-Control", "no-store"}}, body};
    }
    finish_later(*backend, held, std::move(response), false);
  });
  if (!posted) finish_later(*backend, held, plain(404, "Not found"), false);
}

void serve_page(WebKitURISchemeRequest* raw, gpointer data) {
  const auto& in = *static_cast<Installed*>(data);
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(raw), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri || g_strcmp0(g_uri_get_host(uri), "localhost") != 0) {
    if (uri) g_uri_unref(uri);
    finish(raw, plain(404, "Not found"), false);
    return;
  }
  char* decoded = g_uri_unescape_string(g_uri_get_path(uri), nullptr);
  std::string path = decoded ? decoded : "";
  g_free(decoded);
  if (path == "/shell/asset") {
    serve_local_file(in, raw, uri);
    g_uri_unref(uri);
    return;
  }
  if (constexpr std::string_view answers = "/shell/answer/"; path.starts_with(answers)) {
    g_uri_unref(uri);
    // Only the view of the page that asked, once; anything else is not there.
    auto bytes = in.backend->take_answer(webkit_uri_scheme_request_get_web_view(raw), path.substr(answers.size()));
    if (!bytes) {
      finish(raw, plain(404, "Not found"), false);
      return;
    }
    finish(raw, {200, {{"Content-Type", "application/octet-stream"}, {"Cache-Control", "no-store"}}, std::move(*bytes)},
           false);
    return;
  }
  g_uri_unref(uri);
  auto resolved = in.options->assets ? resolve_page_file(*in.options->assets, path) : std::nullopt;
  std::optional<std::string> bytes = resolved ? asset_bytes(resolved->asset) : std::nullopt;
  if (!bytes) {
    // A file the build stored damaged is missing, not served as something else.
    if (resolved) std::fprintf(stderr, "Could not decode the embedded file %s\n", resolved->path.c_str());
    finish(raw, plain(404, "Not found"), false);
    return;
  }
  finish(raw,
         {200,
          {{"Content-Type", std::string(resolved->asset.mime)},
           {"Cache-Control", "no-store"},
           {"Referrer-Policy", "no-referrer"}},
          std::move(*bytes)},
         false);
}

// quorbit-video://localhost/<path>: everything of the request goes to the host's handler
// on a worker; its answer comes back to the GTK thread.
void serve_video(WebKitURISchemeRequest* raw, gpointer data) {
  const auto& in = *static_cast<Installed*>(data);
  SchemeRequest request;
  const char* method = webkit_uri_scheme_request_get_http_method(raw);
  request.method = method ? method : "GET";
  const char* path = webkit_uri_scheme_request_get_path(raw);
  request.path = std::string("/") + (path && *path == '/' ? path + 1 : (path ? path : ""));
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(raw)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char *name = nullptr, *value = nullptr;
    while (soup_message_headers_iter_next(&it, &name, &value)) request.headers.emplace_back(name, value);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(raw)) {
    char buffer[16384];
    gssize n = 0;
    while ((n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr)) > 0)
      request.body.append(buffer, std::size_t(n));
    g_object_unref(body);
  }
  auto* held = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(raw));
  auto* backend = in.backend;
  auto* host = in.host;
  // The handler answers once, from any thread; a responder it drops answers 404.
  auto answer = [backend, held](SchemeResponse response) { finish_later(*backend, held, std::move(response), true); };
  bool posted = core::blocking_pool().post([host, request = std::move(request), answer]() mutable {
    host->scheme_request(video_scheme, std::move(request), SchemeResponder(answer));
  });
  if (!posted) finish_later(*backend, held, SchemeResponse::not_found(), true);
}

bool outside_address(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:") ||
         uri.starts_with("tel:");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto& options = *static_cast<const GtkBackend::Options*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // documents already passed the checks below
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view uri = raw ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Only a link the person followed goes out, and only to the system's opener.
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        outside_address(uri))
      options.open_external(std::string(uri));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  bool own_page = uri.starts_with(page_origin) && uri.size() > page_origin.size() && uri[page_origin.size()] == '/';
  if (own_page || uri == "about:blank") return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void install_schemes(GtkBackend& backend, WebKitWebContext* context, BackendHost& host,
                     const GtkBackend::Options& options) {
  auto* in = new Installed{&backend, &host, &options};  // lives as long as the context: the process
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_web_context_register_uri_scheme(context, std::string(page_scheme).c_str(), serve_page, in, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(video_scheme).c_str(), serve_video, in, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(page_scheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(page_scheme).c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(video_scheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(video_scheme).c_str());
}

void install_navigation_policy(NativeWindow& window, const GtkBackend::Options& options) {
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy),
                   const_cast<GtkBackend::Options*>(&options));
  // window.open and every other request for a new web view is refused.
  g_signal_connect(window.view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
}

}  // namespace quorbit::desktop::window_shell
