// The command rows of export, share links, the text editor and the colour picker, each
// checked against the real command table: sync or async, the argument keys it takes
// (a missing one gives the dispatcher's sentence naming it) and, for the rows bound to a
// kind of window, the sentence a call from a wrong window gets.
#include <gtest/gtest.h>

#include "desktop/app/commands.h"
#include "desktop/capture/tests/fixture.h"
#include "desktop/sharing/receipts.h"

namespace quorbit::desktop::app {
namespace {

using dispatch::Execution;
namespace json = core::json;

// Runs commands of the real table straight through their run function, with no dispatcher in
// between, and compares the answers with the expected sentences. The Rows fixture holds the table
// and, from its base, the app handle each call is given. One test sends empty arguments so that
// reading them fails; the other sends arguments that can be read, so that the refusal comes from
// the calling window or a closed picker.
struct Row {
  std::string name;
  Execution execution;
  std::vector<std::string> required;  // keys that must be present, in the order they are read
};

struct Rows : capture::testing::CaptureApp {
  // Built when the fixture is constructed, before SetUp, so each test has a table of its own,
  // already frozen when the first name is looked up.
  dispatch::CommandTable table = [] {
    auto t = command_table();
    t.freeze();
    return t;
  }();
  void SetUp() override {
    CaptureApp::SetUp();
    // h and dir come from the base fixture, so this state is added only after the base SetUp has
    // run.
    h.manage(std::make_shared<sharing::SharingState>(dir / "data" / "Sharing"));
  }
  // An unknown name is recorded with EXPECT and answered with a failure, because a gtest ASSERT
  // cannot be used in a function that returns a value.
  window_shell::Answer call(const std::string& name, const json::Value& args, const std::string& window) {
    const auto* command = table.find(name);
    EXPECT_TRUE(command) << name;
    if (!command) return window_shell::Answer::failure("not found");
    return command->run(dispatch::Call{h, name, args, window});
  }
};

TEST_F(Rows, EachRowHasItsExecutionAndItsArgumentKeys) {
  const std::vector<Row> rows{
      {"copy_image", Execution::async, {"dataUrl"}},
      {"share_image", Execution::async, {"dataUrl"}},
      {"save_folder", Execution::async, {}},
      {"library_export_item", Execution::async, {"id"}},
      {"create_share", Execution::async, {"dataUrl"}},
      {"create_text_share", Execution::async, {"text"}},
      {"create_library_share", Execution::async, {"id"}},
      {"create_preview_share", Execution::async, {"id"}},
      {"list_shares", Execution::async, {}},
      {"copy_share_link", Execution::async, {"id"}},
      {"open_share_link", Execution::async, {"id"}},
      {"delete_share", Execution::async, {"id"}},
      {"get_text_capture", Execution::sync, {}},
      {"update_text_capture", Execution::sync, {"text", "revision"}},
      {"copy_text_capture", Execution::async, {}},
      {"save_text_capture", Execution::async, {}},
      {"discard_text_capture", Execution::async, {}},
      {"close_text_editor", Execution::sync, {}},
      {"pick_color", Execution::async, {}},
      {"capture_text", Execution::async, {}},
      {"get_color_picker", Execution::async, {}},
      {"get_color_picker_pixels", Execution::async, {"generation"}},
      {"picker_ready", Execution::sync, {}},
      {"finish_color_picker", Execution::async, {"x", "y"}},
      {"cancel_color_picker", Execution::sync, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto* command = table.find(row.name);
    // Ends the whole test at the first name that is not registered, since the lines below
    // dereference the pointer.
    ASSERT_TRUE(command);
    EXPECT_EQ(command->execution, row.execution);
    // With no required key, an empty object would get past the argument reading and the command
    // itself would run.
    if (row.required.empty()) continue;
    // The window "nobody" is no obstacle here: the missing key is expected to be reported before
    // the window matters.
    auto answer = command->run(dispatch::Call{h, row.name, json::Value::object(), "nobody"});
    ASSERT_EQ(answer.kind, window_shell::Answer::Kind::failure);
    // An empty object lacks all the keys, so the sentence names the first one read: for
    // finish_color_picker that is x, and y is not mentioned.
    EXPECT_EQ(answer.failure_text(),
              fmt::format("invalid args `{0}` for command `{1}`: command {1} missing required key {0}",
                          row.required.front(), row.name));
  }
  // A mistyped argument is refused before the command runs.
  auto typed = call("update_text_capture", {{"text", "t"}, {"revision", "one"}}, "text-editor-1");
  // Here text is valid, so reading reaches revision, where a string stands for a number. Only the
  // start of the sentence is compared, not the detail after it.
  EXPECT_NE(typed.failure_text().find("invalid args `revision` for command `update_text_capture`"), std::string::npos);
}

TEST_F(Rows, ACallFromAWrongWindowGetsItsRowsSentence) {
  const std::string png = "data:image/png;base64,AAAA";
  struct Case {
    std::string name;
    json::Value args;
    std::string window;
    std::string sentence;
  };
  // The arguments must be readable, or the answer would name a key instead of the window. The last
  // two rows do call from "color-picker", but no picking session is open, so they are told that it
  // has closed.
  const std::vector<Case> cases{
      {"create_share",
       {{"dataUrl", png}, {"sourceId", nullptr}},
       "library",
       "Create this share from the screenshot editor."},
      {"create_text_share", {{"text", "t"}}, "text-editor", "Create this share from the text editor."},
      {"create_library_share", {{"id", "x"}}, "editor", "Create this share from the library."},
      {"get_text_capture", json::Value::object(), "editor", "This text editor is no longer available."},
      {"update_text_capture", {{"text", "t"}, {"revision", 1}}, "library", "This text editor is no longer available."},
      {"close_text_editor", json::Value::object(), "library", "This text editor is no longer available."},
      {"cancel_color_picker", json::Value::object(), "editor", "This window is not a color picker."},
      {"picker_ready", {{"generation", 1}}, "editor", "This color picker has closed."},
      {"get_color_picker_pixels", {{"generation", 1}}, "color-picker", "This color picker has closed."},
      {"finish_color_picker", {{"x", 0}, {"y", 0}}, "color-picker", "This color picker has closed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = call(c.name, c.args, c.window);
    ASSERT_EQ(answer.kind, window_shell::Answer::Kind::failure);
    EXPECT_EQ(answer.failure_text(), c.sentence);
  }
  // A picker window without a session is answered null, not refused.
  EXPECT_EQ(call("get_color_picker", json::Value::object(), "color-picker").body, "null");
}

}  // namespace
}  // namespace quorbit::desktop::app
