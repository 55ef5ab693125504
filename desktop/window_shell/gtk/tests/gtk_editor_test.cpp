// The annotation editor of the embedded front end in a GTK window: the page's own style
// rules apply, the compiled geometry runs, and a box drawn with the rectangle tool
// reaches the desktop side, flattened, in the page's stored edits.
#include <gtest/gtest.h>

#include <memory>

#include "desktop/window_shell/embedded_assets.h"
#include "tests/support/gtk_harness.h"

namespace quorbit::desktop::testing {
namespace {

// A 400 × 300 picture of one colour as a PNG data URL (ImageMagick).
std::string picture_data_url() {
  auto base64 = shell("convert -size 400x300 xc:'#2a6ab0' png:- | base64 -w0");
  return "data:image/png;base64," + base64;
}

// What the page's style sheet decides for a few of the editor's elements, read in the
// page itself; "missing" for an element the page does not show.
constexpr const char* kStyleProbe = R"((() => {
  const style = (selector, property) => {
    const element = document.querySelector(selector);
    return element ? getComputedStyle(element).getPropertyValue(property) : "missing";
  };
  return JSON.stringify({
    editor: style(".qe-editor", "display"),
    viewport: style(".qe-viewport", "position"),
    button: style(".qe-button", "border-top-left-radius"),
    geometry: typeof window.__quorbitEditor === "object",
  });
})())";

// The rectangle tool dragged from (100, 80) to (250, 200) in image pixels at scale 1.
constexpr const char* kDrawABox = R"((() => {
  const editor = window.__quorbitEditor;
  editor.setTool("rectangle");
  editor.pointerDown({ x: 100, y: 80 }, 1);
  editor.pointerMove({ x: 250, y: 200 });
  editor.pointerUp();
})())";

struct Probe {
  AppHandle app;
  std::string* out;
};

void on_probe(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    gchar* text = jsc_value_to_string(value);
    *probe->out = text;
    g_free(text);
    g_object_unref(value);
  } else {
    *probe->out = error ? error->message : "no answer";
    if (error) g_error_free(error);
  }
  probe->app.force_exit(0);
}

TEST(GtkEditor, TheStyledPageDrawsABoxThatReachesTheStoredEdits) {
  if (window_shell::embedded_files().empty()) GTEST_SKIP() << "built without the front end (frontend/dist)";
  GtkHarness h(GtkBackend::Options{.assets = std::make_shared<EmbeddedAssets>()});
  const json::Value capture = {{"id", "capture-1"}, {"data_url", picture_data_url()}, {"width", 400}, {"height", 300}};
  auto answer = [](json::Value value) {
    return [value](const AppHandle&, IpcRequest& r) {
      r.reply.send(Answer::result(value));
      return true;
    };
  };
  h.commands["get_editor_capture"] = answer(capture);
  h.commands["set_editor_preview_owed"] = answer(nullptr);
  bool done = false;
  // The capture is decoded before its stored edits are asked for; a moment later the
  // page's own store draws a box with the rectangle tool, as a drag on the canvas does.
  h.commands["editor_opened_edits"] = [&](const AppHandle&, IpcRequest& r) {
    r.reply.send(Answer::result(nullptr));
    g_timeout_add(
        500,
        [](gpointer view) {
          webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), kDrawABox, -1, nullptr, nullptr, nullptr, nullptr,
                                              nullptr);
          return G_SOURCE_REMOVE;
        },
        h.backend->web_view("editor-1"));
    return true;
  };
  json::Value preview;
  std::string styles;
  h.commands["update_editor_preview"] = [&](const AppHandle& app, IpcRequest& r) {
    r.reply.send(Answer::result(nullptr));
    if (done) return true;
    done = true;
    preview = r.args;
    webkit_web_view_evaluate_javascript(h.backend->web_view("editor-1"), kStyleProbe, -1, nullptr, nullptr, nullptr,
                                        on_probe, new Probe{app, &styles});
    return true;
  };
  h.run([](const AppHandle& app) {
    ASSERT_TRUE(app.create_window({.label = "editor-1",
                                   .url = "index.html?surface=editor",
                                   .title = "Quorbit Editor",
                                   .width = 1000,
                                   .height = 700}));
  });

  ASSERT_FALSE(styles.empty()) << "no preview arrived";
  auto seen = json::Value::parse(styles, nullptr, false);
  EXPECT_EQ(seen.value("editor", ""), "flex") << styles;
  EXPECT_EQ(seen.value("viewport", ""), "relative") << styles;
  EXPECT_EQ(seen.value("button", ""), "6px") << styles;
  EXPECT_EQ(seen.value("geometry", false), true) << styles;

  EXPECT_TRUE(preview.value("dataUrl", "").starts_with("data:image/png;base64,"));
  EXPECT_EQ(preview.value("base", ""), "edited");
  const auto& annotations = preview["edits"]["document"]["annotations"];
  ASSERT_EQ(annotations.size(), 1U) << preview["edits"].dump();
  EXPECT_EQ(annotations[0].value("kind", ""), "box");
  EXPECT_GT(annotations[0].value("width", 0.0), 20.0);
}

}  // namespace
}  // namespace quorbit::desktop::testing
