// The fixed planner texts, the plan schema, the policy reminder and plan resolution.
#include <algorithm>

#include <gtest/gtest.h>

#include "core/planner/generated_plan.h"
#include "core/planner/texts.h"
#include "core/regex/text.h"

namespace quorbit::core::planner {
namespace {

// Splits at each line feed and always returns one more entry than there are line feeds: "a\nb"
// gives two lines, an empty text gives one empty line, and a trailing line feed gives an empty
// last entry. The entries are views into the caller's text, so that text has to outlive the
// vector.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto nl = text.find('\n');
    // With no line feed left, nl is npos and substr takes the whole rest; storing it before the
    // exit test keeps a last line that has no line feed.
    out.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) return out;
    text = text.substr(nl + 1);
  }
}

TEST(FixedTexts, InstructionsBlockAndSchemaAreExact) {
  const auto instructions = model_instructions();
  const auto lines = lines_of(instructions);
  EXPECT_EQ(lines.size(), 36u);
  EXPECT_EQ(core::text::length(instructions), 3045u);
  // Indexes count from 0 and blank lines count too, so re-wrapping a paragraph shifts these spot
  // checks even when no word changes.
  EXPECT_EQ(lines[4], "Action meanings:");
  EXPECT_EQ(lines[21], "  beneath the selected target; arrow means an arrow specifically");
  EXPECT_EQ(lines[25], "  number follow-up such as \"2\", \"three\", or \"and four\"; plural requests such as");
  EXPECT_EQ(lines[29], "\"Text\" may instead name existing screen content, as in \"highlight the text Save\";");
  EXPECT_TRUE(lines[35].ends_with("stroke width 4, padding 0, and font size 24."));

  const auto block = local_output_instructions();
  EXPECT_EQ(block.size(), 8275u);
  EXPECT_TRUE(block.starts_with("\n\nOUTPUT FORMAT\n"));
  // Two leading line feeds, then 13 + 9 + 5 lines of three sections and 1 + 32 of the examples.
  EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 2 + 13 + 9 + 5 + 33 - 1);
  for (std::size_t i = 0; i < block.size(); ++i) {
    // Plain char may be signed, which would make the arrow's first byte 0xE2 negative and hide it
    // from this comparison; hence the cast.
    if (static_cast<unsigned char>(block[i]) >= 0x80) {
      EXPECT_EQ(block.substr(i, 3), "\u2192");  // the arrow is the only non-ASCII character
      // Together with the loop's own ++i this steps over all three bytes of the arrow. Otherwise
      // its second byte would be taken for the start of another character and fail.
      i += 2;
    }
  }
  const auto block_lines = lines_of(block);
  EXPECT_EQ(block_lines[block_lines.size() - 4],
            "Request \"Box [P1].\" with policy \"No valid rectangle target exists; return zero rectangle actions\":");
  EXPECT_EQ(block_lines.back(), R"({"reply":"Nothing changed.","actions":[]})");
  // Every example's JSON line reads as a plan, each action with the twelve keys in order.
  int examples = 0;
  for (auto line : block_lines) {
    // Only lines that begin with the reply object count as examples; the format description also
    // shows such an object, but in the middle of a sentence.
    if (!line.starts_with("{\"reply\"")) continue;
    ++examples;
    const auto value = json::parse(line);
    ASSERT_TRUE(value) << line;
    ASSERT_TRUE(read_payload(*value)) << line;
    // The last two examples have an empty action list, so this loop does not run for them.
    for (const auto& action : (*value)["actions"]) {
      std::vector<std::string> keys;
      for (const auto& [k, v] : action.items()) keys.push_back(k);
      EXPECT_EQ(keys,
                (std::vector<std::string>{"type", "kind", "target", "start_target", "end_target", "annotation",
                                          "destination", "text", "color", "stroke_width", "font_size", "padding"}));
    }
  }
  EXPECT_EQ(examples, 16);

  const auto schema = json_text();
  EXPECT_EQ(schema.size(), 1017u);
  const auto parsed = json::parse(schema);
  ASSERT_TRUE(parsed);
  std::vector<std::string> outer;
  for (const auto& [k, v] : parsed->items()) outer.push_back(k);
  EXPECT_EQ(outer, (std::vector<std::string>{"type", "additionalProperties", "required", "properties"}));
  // Parsing and writing back must give the same bytes, so the schema text has to be in compact
  // form already, with its keys in the order the writer emits.
  EXPECT_EQ(json::to_compact(*parsed), schema);
  EXPECT_EQ((*parsed)["properties"]["actions"]["maxItems"], 12);
}

TEST(PolicyReminder, RestatesBindingLines) {
  EXPECT_EQ(policy_reminder({}, true), "");
  // The short "*" restatements come first, then the policy lines themselves behind "- ", with no
  // line feed at the end.
  EXPECT_EQ(policy_reminder({"Return zero actions.", "Every label action must use kind number."}, false),
            "\n\nBINDING POLICY (restated; these override the request wording):\n"
            "* actions = [] (return no actions at all)\n"
            "* label kind = number (text is the digits only)\n"
            "- Return zero actions.\n- Every label action must use kind number.");
  const auto stroke = policy_reminder({"Valid segment endpoints: G1S, G1E."}, false);
  EXPECT_NE(stroke.find("* segment start_target = G1S, end_target = G1E (the drawn stroke;"), std::string::npos);
  // A fixed start and end are given only when the list is just the S and E of one gesture. A third
  // endpoint (T4), or ends of two gestures (G1S, G2E), yields a list to choose from.
  for (const char* line : {"Valid segment endpoints: G1S, G1E, T4.", "Valid segment endpoints: G1S, G2E."}) {
    EXPECT_NE(policy_reminder({line}, false).find("must both come from:"), std::string::npos) << line;
  }
  const std::string target = "Use rectangle target T3, never a P-ID that merely points to it.";
  // The same policy line gains the rectangle restatement only when the second argument is true.
  EXPECT_EQ(policy_reminder({target}, false).find("* rectangle target"), std::string::npos);
  EXPECT_NE(policy_reminder({target}, true).find("* rectangle target = T3 (not the P-ID in the request)"),
            std::string::npos);
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. Pass only text that
// parses and reads as a payload; malformed input is tried at the end of the next test without this
// helper.
GeneratedPlan resolve_text(std::string_view text) {
  const auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  const auto payload = read_payload(*value);
  EXPECT_TRUE(payload) << text;
  return resolved(*payload);
}

TEST(GeneratedPlan, ResolvesActionsAndExplainsRejections) {
  EXPECT_TRUE(resolve_text(R"({"reply":"Done","actions":[]})").actions.empty());
  EXPECT_EQ(resolve_text(R"({"reply":"Done"})").reply, "Done");

  struct Case {
    const char* action;
    // Index of the expected alternative in the action variant, so reordering the alternatives
    // breaks the table. Empty means the action must be rejected with exactly the given message.
    std::optional<std::size_t> variant;
    const char* message;
  };
  // Names are case-sensitive ("Box" and "Rectangle" fail). An edit with a null annotation falls
  // back to target, but a blank one is rejected. An unknown colour or an extra key does not reject
  // the action.
  const Case cases[] = {
      {R"({"type":"rectangle","kind":"line","target":"E1"})", 0, ""},
      {R"({"type":"rectangle","kind":null,"target":"E1"})",
       {},
       "rectangle action had kind none, which is not a rectangle tool"},
      {R"({"type":"rectangle","kind":"Box","target":"E1"})",
       {},
       "rectangle action had kind Box, which is not a rectangle tool"},
      {R"({"type":"label","kind":"number","target":"P1","text":"  3 "})", 2, ""},
      {R"({"type":"label","kind":"text","target":"P1","text":"  "})", {}, "label action had no text"},
      {R"({"type":"edit","annotation":" ","target":"A1","color":"blue"})", {}, "edit action had no annotation"},
      {R"({"type":"edit","annotation":null,"target":"A1","color":"pink"})", 3, ""},
      {R"({"type":"edit","kind":"star","annotation":"A1"})", {}, "edit action had unknown kind star"},
      {R"({"type":"segment","kind":"arrow","start_target":"T1","end_target":null})",
       {},
       "segment action had no end_target"},
      {R"({"type":"Rectangle"})", {}, "unknown action type Rectangle"},
      {R"({"type":"move","annotation":"A1","destination":"P2"})", 4, ""},
      {R"({"type":"clear","shadow":true})", 6, ""},
  };
  for (const auto& c : cases) {
    const auto plan = resolve_text(std::string(R"({"reply":"x","actions":[)") + c.action + "]}");
    if (c.variant) {
      // Has to stop the test on failure, since the next line reads element 0.
      ASSERT_EQ(plan.actions.size(), 1u) << c.action;
      EXPECT_EQ(plan.actions[0].action.index(), *c.variant) << c.action;
      EXPECT_TRUE(plan.rejected.empty()) << c.action;
    } else {
      EXPECT_TRUE(plan.actions.empty()) << c.action;
      EXPECT_EQ(plan.rejected, std::vector<std::string>{c.message}) << c.action;
    }
  }
  const auto label = resolve_text(R"({"actions":[{"type":"label","kind":"number","target":"P1","text":" 3 "}]})");
  EXPECT_EQ(std::get<GeneratedAction::Label>(label.actions[0].action).text, "3");
  const auto pink = resolve_text(R"({"actions":[{"type":"edit","target":"A1","color":"pink"}]})");
  // The unknown colour is dropped and the edit survives without one; its annotation comes from
  // target, as the key is absent.
  EXPECT_FALSE(std::get<GeneratedAction::Edit>(pink.actions[0].action).color);
  EXPECT_EQ(std::get<GeneratedAction::Edit>(pink.actions[0].action).annotation, "A1");

  // Malformed payloads are refused whole.
  for (const char* bad : {R"({"actions":[{"kind":"box"}]})", R"({"actions":[{"type":"clear","type":"clear"}]})",
                          R"({"actions":[{"type":"rectangle","padding":"4"}]})", R"({"reply":3})"}) {
    const auto value = json::parse(bad);
    // Either stage may refuse the input; testing value first keeps a failed parse from being
    // dereferenced.
    EXPECT_TRUE(!value || !read_payload(*value)) << bad;
  }
  EXPECT_EQ(trim_whitespace(" \t a b \u00a0"), "a b");
  // Line feeds are not trimmed, and they shield the spaces behind them, so this text comes back
  // unchanged.
  EXPECT_EQ(trim_whitespace("\n a \n"), "\n a \n");
}

}  // namespace
}  // namespace quorbit::core::planner
