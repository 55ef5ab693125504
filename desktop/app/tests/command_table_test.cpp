// The whole command table, command_table.json beside this file, against the dispatcher
// that quorbit-desktop serves (serve_commands, as the program calls it):
//   - every row is registered under its name, and nothing is registered that no row lists;
//   - each row runs sync or async as it says, reads its argument keys in its order with
//     their kinds, optional or required, and is given the calling window when it says so;
//   - each kind accepts and refuses the values its kind does (enumerations their words,
//     records a sample of their own);
//   - each row names the windows that may call it and the sentence every other gets;
// and, in a program launched over the headless shell in a home of its own:
//   - a request without a required key, from a window the row allows, is answered with
//     the sentence naming that key;
//   - every row answers each window of every other kind its refusal sentence, before its
//     arguments are read, and a request from another site's page is refused by the page
//     server;
//   - a row the Linux build leaves out answers its sentence, and the rows that can be
//     asked without harm answer their kind of result.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "core/json/json.h"
#include "desktop/app/commands.h"
#include "desktop/app/tests/launched.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/background_work.h"

namespace quorbit::desktop::app {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using dispatch::Execution;
using dispatch::Parameter;
using window_shell::Answer;

const json::Value& rows() {
  static const json::Value table = [] {
    std::ifstream in(fs::path(QUORBIT_SOURCE_DIR) / "desktop/app/tests/command_table.json");
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto parsed = json::parse(text);
    if (!parsed) throw std::runtime_error("command_table.json: " + parsed.error().message);
    return (*parsed)["rows"];
  }();
  return table;
}

std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// The row's mode as this build runs it.
std::string mode_of(const json::Value& row) {
  return row.contains("linux_mode") ? row["linux_mode"]["mode"].get<std::string>() : row["mode"].get<std::string>();
}

// A window label that matches none of the patterns ("editor-*" matches "editor-7").
bool matches(const json::Value& patterns, const std::string& label) {
  for (const auto& p : patterns) {
    auto pattern = p.get<std::string>();
    if (pattern.ends_with('*') ? label.starts_with(pattern.substr(0, pattern.size() - 1)) : label == pattern)
      return true;
  }
  return false;
}
// One window of every kind the program makes.
const std::vector<std::string> every_kind{
    "library",       "settings",           "onboarding",     "activity",          "editor",
    "editor-7",      "text-editor-1",      "preview-1",      "pinned-2",          "voice-overlay-shared",
    "video-capture", "recording-controls", "scroll-capture", "clipboard-history", "color-picker"};

// The windows of the kinds the row does not allow.
std::vector<std::string> other_windows(const json::Value& allowed) {
  std::vector<std::string> out;
  for (const auto& label : every_kind)
    if (!matches(allowed, label)) out.push_back(label);
  return out;
}

// A window the row allows; none when it allows no window.
std::optional<std::string> caller_of(const json::Value& row) {
  for (const auto& label : every_kind)
    if (matches(row["windows"]["allowed"], label)) return label;
  return std::nullopt;
}

struct CommandTableRows : ::testing::Test {
  window_shell::App app{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  std::shared_ptr<const dispatch::Dispatcher> dispatcher = serve_commands(app);
  const dispatch::CommandTable& table = dispatcher->table();
};

TEST_F(CommandTableRows, EveryRowIsRegisteredAndNothingElse) {
  std::set<std::string> listed;
  std::vector<std::string> missing, unlisted;
  for (const auto& row : rows()) {
    auto name = row["name"].get<std::string>();
    listed.insert(name);
    if (!table.find(name)) missing.push_back(name);
  }
  for (auto name : table.names())
    if (!listed.contains(std::string(name))) unlisted.emplace_back(name);
  EXPECT_EQ(listed.size(), 188u);
  EXPECT_TRUE(missing.empty()) << "not registered: " << join(missing);
  EXPECT_TRUE(unlisted.empty()) << "registered but listed by no row: " << join(unlisted);
}

TEST_F(CommandTableRows, EachRowHasItsModeArgumentsAndCallingWindow) {
  for (const auto& row : rows()) {
    auto name = row["name"].get<std::string>();
    const auto* command = table.find(name);
    if (!command) continue;  // named by the test above
    EXPECT_EQ(command->execution == Execution::sync ? "sync" : "async", mode_of(row)) << name;
    std::vector<std::string> keys, expected_keys;
    bool window = false;
    for (const auto& p : command->parameters) {
      if (p.source == Parameter::Source::window) window = true;
      if (p.source != Parameter::Source::arg) continue;
      keys.push_back(p.key);
    }
    for (const auto& a : row["args"]) expected_keys.push_back(a["key"].get<std::string>());
    EXPECT_EQ(join(keys), join(expected_keys)) << name << ": argument keys";
    EXPECT_EQ(window, row["window"].get<bool>()) << name << ": calling window supplied";
    if (keys != expected_keys) continue;
    std::size_t i = 0;
    for (const auto& p : command->parameters) {
      if (p.source != Parameter::Source::arg) continue;
      const auto& a = row["args"][i++];
      EXPECT_EQ(p.kind, a["kind"].get<std::string>()) << name << ": kind of " << p.key;
      EXPECT_EQ(p.optional, a.value("optional", false)) << name << ": " << p.key << " optional";
    }
  }
}

// Values each kind takes and refuses, beside the row's own words and samples.
struct KindValues {
  std::vector<json::Value> accepted, refused;
};
KindValues values_of(const json::Value& arg) {
  const auto kind = arg["kind"].get<std::string>();
  static const std::map<std::string, KindValues> plain{
      {"string", {{"", "x"}, {1, true, json::Value::object()}}},
      {"boolean", {{true, false}, {"true", 1}}},
      {"number", {{0, -2.5, 1e300}, {"1", true}}},
      {"u8", {{0, 255}, {256, -1, 1.5, "1"}}},
      {"u32", {{0, 4294967295u}, {4294967296u, -1, 0.5}}},
      {"u64", {{0, 18446744073709551615u}, {-1, 0.5, "1"}}},
      {"i32", {{-2147483648, 2147483647}, {2147483648u, -2147483649, 0.5}}},
      {"any", {{nullptr, 1, "x", json::Value::object(), json::Value::array()}, {}}},
      {"list of string", {{json::Value::array(), json::Value::array({"a", "b"})}, {"a", json::Value::array({1})}}},
  };
  if (auto it = plain.find(kind); it != plain.end()) return it->second;
  if (kind == "enumeration") {
    KindValues v{{}, {"not-a-variant", 1}};
    for (const auto& word : arg["values"]) v.accepted.push_back(word);
    return v;
  }
  if (kind == "record") return {{arg["sample"]}, {"x", 1}};
  if (kind == "list of record")
    return {{json::Value::array(), json::Value::array({arg["sample"]})}, {"x", json::Value::array({1})}};
  ADD_FAILURE() << "no values for the kind " << kind;
  return {};
}

TEST_F(CommandTableRows, EachRowNamesTheWindowsThatMayCallIt) {
  for (const auto& row : rows()) {
    auto name = row["name"].get<std::string>();
    const auto* command = table.find(name);
    if (!command) continue;
    std::set<std::string> named(command->callers.patterns().begin(), command->callers.patterns().end()), listed;
    for (const auto& w : row["windows"]["allowed"]) listed.insert(w.get<std::string>());
    EXPECT_EQ(named, listed) << name;
    EXPECT_EQ(command->callers.refusal(name), row["windows"]["refusal"].get<std::string>()) << name;
  }
}

TEST_F(CommandTableRows, EachArgumentTakesTheValuesOfItsKind) {
  for (const auto& row : rows()) {
    auto name = row["name"].get<std::string>();
    const auto* command = table.find(name);
    if (!command) continue;
    std::map<std::string, const Parameter*> by_key;
    for (const auto& p : command->parameters)
      if (p.source == Parameter::Source::arg) by_key[p.key] = &p;
    for (const auto& arg : row["args"]) {
      auto key = arg["key"].get<std::string>();
      auto found = by_key.find(key);
      if (found == by_key.end()) continue;  // named by the test above
      const auto& refusal = found->second->refusal;
      auto [accepted, refused] = values_of(arg);
      (arg.value("optional", false) || arg["kind"] == "any" ? accepted : refused).push_back(nullptr);
      for (const auto& v : accepted)
        EXPECT_EQ(refusal(v), std::nullopt) << name << ": " << key << " refused " << json::to_compact(v);
      for (const auto& v : refused)
        EXPECT_NE(refusal(v), std::nullopt) << name << ": " << key << " took " << json::to_compact(v);
      if (arg["kind"] == "enumeration") {
        EXPECT_TRUE(refusal("not-a-variant").value_or("").starts_with("unknown variant `not-a-variant`")) << name;
      }
    }
  }
}

// The program as it launches, in a home of its own; requests come in as a page's would.
struct CommandTableLaunched : testing::LaunchedProgram {
  // Rows the program does not register are named by CommandTableRows; here they are passed over.
  bool served(const json::Value& row) const { return dispatcher->table().find(row["name"].get<std::string>()); }

  // The arguments with "{item}" replaced by the id of a picture in the library.
  json::Value with_item(json::Value args) {
    for (auto& [key, value] : args.items())
      if (value == "{item}") value = library_item();
    return args;
  }
};

// Whether the answer is of the shape the row promises: "null", "boolean", "string",
// "number", "list", "object", {"object": [its keys, exactly], "values": {some of them}}
// or {"fails": sentence}.
void expect_shape(const std::string& name, const Answer& answer, const json::Value& shape) {
  if (shape.is_object() && shape.contains("fails")) {
    EXPECT_EQ(answer.failure_text(), shape["fails"].get<std::string>()) << name;
    return;
  }
  ASSERT_EQ(answer.kind, Answer::Kind::json) << name << " failed: " << answer.failure_text();
  auto value = json::parse(answer.body);
  ASSERT_TRUE(value) << name;
  if (shape.is_object()) {
    ASSERT_TRUE(value->is_object()) << name << ": " << answer.body;
    std::vector<std::string> keys, expected;
    for (const auto& [k, v] : value->items()) keys.push_back(k);
    for (const auto& k : shape["object"]) expected.push_back(k.get<std::string>());
    std::sort(keys.begin(), keys.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(join(keys), join(expected)) << name << ": " << answer.body;
    if (!shape.contains("values")) return;
    for (const auto& [key, v] : shape["values"].items()) EXPECT_EQ((*value)[key], v) << name << ": " << key;
    return;
  }
  static const std::map<std::string, bool (json::Value::*)() const noexcept> is{
      {"null", &json::Value::is_null},     {"boolean", &json::Value::is_boolean}, {"string", &json::Value::is_string},
      {"number", &json::Value::is_number}, {"list", &json::Value::is_array},      {"object", &json::Value::is_object}};
  auto test = is.at(shape.get<std::string>());
  EXPECT_TRUE(((*value).*test)()) << name << " answered " << answer.body << ", not " << shape.get<std::string>();
}

TEST_F(CommandTableLaunched, ARequestWithoutARequiredKeyIsAnsweredWithItsName) {
  for (const auto& row : rows()) {
    auto caller = caller_of(row);
    if (!served(row) || !caller) continue;
    auto name = row["name"].get<std::string>();
    for (const auto& arg : row["args"]) {
      if (arg.value("optional", false)) continue;
      auto key = arg["key"].get<std::string>();
      EXPECT_EQ(ask(name, json::Value::object(), *caller).failure_text(),
                fmt::format("invalid args `{0}` for command `{1}`: command {1} missing required key {0}", key, name));
      break;
    }
  }
}

TEST_F(CommandTableLaunched, EveryRowRefusesTheWindowsItDoesNotName) {
  for (const auto& row : rows()) {
    if (!served(row)) continue;
    auto name = row["name"].get<std::string>();
    const auto& windows = row["windows"];
    for (const auto& from : other_windows(windows["allowed"])) {
      // Without its arguments as well: the window is looked at before anything else.
      for (const auto& args : {windows.value("args", json::Value::object()), json::Value::object()})
        EXPECT_EQ(ask(name, args, from).failure_text(), windows["refusal"].get<std::string>())
            << name << " from " << from;
    }
  }
}

TEST_F(CommandTableLaunched, ThePageServerRefusesARequestFromAnotherSite) {
  if (!app->handle().window("library")) {
    ASSERT_TRUE(app->handle().create_window({.label = "library"}));
  }
  ASSERT_TRUE(app->start());
  auto& backend = dynamic_cast<window_shell::HeadlessBackend&>(app->handle().backend());
  const std::string own = fmt::format("http://127.0.0.1:{}", backend.port());
  // The library window's page emptying the library's trash, as a page of another site
  // that knows the port and the library page's key would ask.
  const auto address = app->handle().page_address("library");
  const auto key = address.substr(address.find("&key=") + 5);
  auto post = [&](const httplib::Headers& extra) {
    httplib::Headers headers{{"X-Quorbit-Key", key}, {"X-Quorbit-Window", "library"}, {"X-Quorbit-Page", "page-1"}};
    headers.insert(extra.begin(), extra.end());
    auto sent = std::async(std::launch::async, [&] {
      httplib::Client client("127.0.0.1", backend.port());
      return client.Post("/shell/ipc/library_empty_trash", headers, "{}", "application/json");
    });
    while (sent.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) app->handle().loop().run_pending();
    auto result = sent.get();
    return result ? result->status : -1;
  };
  EXPECT_EQ(post({{"Origin", "http://attacker.example"}}), 403);
  EXPECT_EQ(post({{"Origin", "null"}}), 403);
  EXPECT_EQ(post({{"Host", "attacker.example"}}), 403);
  EXPECT_EQ(post({{"Origin", own}}), 200);
  EXPECT_EQ(post({}), 200);  // no browser: a program of the user's that holds the key
}

TEST_F(CommandTableLaunched, RowsAskedWithoutHarmAnswerTheirKindOfResult) {
  for (const auto& row : rows()) {
    if (!row.contains("probe") || !served(row)) continue;
    auto name = row["name"].get<std::string>();
    const auto& probe = row["probe"];
    auto args = with_item(probe.value("args", json::Value::object()));
    expect_shape(name, ask(name, args, probe["window"]), probe["answer"]);
  }
}

TEST_F(CommandTableLaunched, RowsLeftOutOnLinuxAnswerTheirSentence) {
  for (const auto& row : rows()) {
    if (!row.contains("linux") || !served(row)) continue;
    auto name = row["name"].get<std::string>();
    const auto& linux = row["linux"];
    EXPECT_FALSE(linux["why"].get<std::string>().empty()) << name;
    auto answer = ask(name, with_item(linux.value("args", json::Value::object())), caller_of(row).value_or("library"));
    if (linux.contains("unavailable"))
      EXPECT_EQ(answer.failure_text(), linux["unavailable"].get<std::string>()) << name;
    else
      expect_shape(name, answer, linux["answer"]);
  }
}

}  // namespace
}  // namespace quorbit::desktop::app
