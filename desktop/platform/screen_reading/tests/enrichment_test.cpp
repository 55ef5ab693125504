// Enrichment of capture sources on a scripted tree with a manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/platform/screen_reading/enrichment.h"
#include "desktop/platform/screen_reading/tests/fake_tree.h"

namespace quorbit::platform::screen_reading {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr core::geometry::Rect kBounds{100, 100, 800, 600};

struct Fixture {
  core::ManualClock clock;
  int requests = 0;
  TreeBuilder tree{&clock, &requests};
  FakeService service;
  Fixture() { service.clock = &clock; }

  // A window of application pid with the source's frame.
  Node window(std::int32_t pid, std::string title = "Editor", core::geometry::Rect frame = kBounds) {
    auto app = service.apps[pid];
    if (!app) app = service.apps[pid] = tree.node("AXApplication", std::nullopt);
    auto w = tree.node("AXWindow", frame, {{"AXTitle", std::move(title)}});
    app->windows.push_back(w);
    return w;
  }
  static desktop::records::CaptureSource source(std::int32_t pid, std::string app = "Editor app",
                                                core::geometry::Rect bounds = kBounds) {
    desktop::records::CaptureSource s;
    s.app = std::move(app);
    s.pid = pid;
    s.bounds = bounds;
    s.window_id = 77;
    return s;
  }
  desktop::records::SourceContext enriched(std::vector<desktop::records::CaptureSource> sources,
                                           bool after_preview = false, core::geometry::Rect focus = kBounds) {
    return enrich_sources(service, clock, desktop::records::SourceContext{std::move(sources), {}, true}, focus,
                          after_preview);
  }
};

core::geometry::Rect inside(double dx, double dy) { return {kBounds.x + dx, kBounds.y + dy, 80, 20}; }

TEST(Enrichment, RecordsVisibleTextAndNeverReadsPasswords) {
  Fixture f;
  auto w = f.window(10, "Editor");
  TreeBuilder::add(w, f.tree.node("AXButton", inside(10, 10), {{"AXTitle", "Save"}}));
  TreeBuilder::add(w, f.tree.node("AXTextField", inside(10, 40), {{"AXValue", "hello"}, {"AXTitle", "ignored"}}));
  auto secret = TreeBuilder::add(
      w, f.tree.node("AXTextField", inside(10, 70), {{"AXSubrole", "AXSecureTextField"}, {"AXValue", "hunter2"}}));
  TreeBuilder::add(secret, f.tree.node("AXStaticText", inside(12, 72), {{"AXTitle", "hunter2 again"}}));
  auto group = TreeBuilder::add(w, f.tree.node("AXGroup", inside(0, 100), {{"AXTitle", "Group title"}}));
  TreeBuilder::add(group, f.tree.node("AXStaticText", inside(5, 105), {{"AXTitle", "In the group"}}));
  TreeBuilder::add(w, f.tree.node("AXStaticText", inside(10, 130), {{"AXTitle", "   "}}));
  TreeBuilder::add(w, f.tree.node("AXStaticText", inside(10, 150), {{"AXTitle", std::string(601, 'x')}}));
  std::string six_hundred(200, 'y');
  for (int i = 0; i < 400; ++i) six_hundred += "é";  // 600 characters, 1000 bytes
  TreeBuilder::add(w, f.tree.node("AXStaticText", inside(10, 170), {{"AXTitle", six_hundred}}));
  TreeBuilder::add(w, f.tree.node("AXStaticText", inside(10, 190), {{"AXTitle", "  padded  "}}));
  TreeBuilder::add(w, f.tree.node("AXImage", inside(10, 210), {{"AXDescription", "Logo"}}));
  auto outside = TreeBuilder::add(
      w, f.tree.node("AXStaticText", core::geometry::Rect{2000, 2000, 50, 20}, {{"AXTitle", "Outside"}}));
  TreeBuilder::add(outside, f.tree.node("AXStaticText", inside(10, 230), {{"AXTitle", "Child of outside"}}));
  TreeBuilder::add(
      w, f.tree.node("AXWebArea", inside(0, 250), {{"AXURL", "https://example.test/page"}, {"AXTitle", "Page"}}));

  auto out = f.enriched({Fixture::source(10)});
  const auto& s = out.sources[0];
  EXPECT_THAT(out.notes, IsEmpty());
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& e : s.elements) seen.emplace_back(e.role, e.text.size() > 20 ? "long" : e.text);
  EXPECT_THAT(seen, ElementsAre(std::pair<std::string, std::string>{"AXButton", "Save"},
                                std::pair<std::string, std::string>{"AXTextField", "hello"},
                                std::pair<std::string, std::string>{"AXStaticText", "long"},
                                std::pair<std::string, std::string>{"AXStaticText", "  padded  "},
                                std::pair<std::string, std::string>{"AXImage", "Logo"},
                                std::pair<std::string, std::string>{"AXStaticText", "In the group"},
                                std::pair<std::string, std::string>{"AXStaticText", "Child of outside"}));
  EXPECT_EQ(s.elements[0].frame, inside(10, 10));
  for (const auto& e : s.elements) EXPECT_EQ(e.text.find("hunter2"), std::string::npos);
  EXPECT_EQ(s.url, "https://example.test/page");
  EXPECT_EQ(s.url_source, "Accessibility · web area");
  EXPECT_TRUE(s.web_page);
  EXPECT_EQ(s.window_title, "Editor");  // filled from the accessibility title
}

TEST(Enrichment, PageAddresses) {
  struct Case {
    std::string name;
    std::map<std::string, std::string, std::less<>> window;  // the window's own attributes
    std::map<std::string, std::string, std::less<>> field;   // an address field's attributes, when any
    std::optional<std::string> web_area_url;                 // a web area, with this AXURL when set
    bool web_area = false;
    std::optional<std::string> url;
    std::optional<std::string> label;
    std::vector<std::string> notes;
    bool web_page = false;
  };
  const std::string no_url = "Editor app: The browser accessibility tree did not expose a full page URL on this scan.";
  const std::vector<Case> cases{
      {"address without scheme",
       {},
       {{"AXIdentifier", "urlbar"}, {"AXValue", "example.test"}},
       {},
       true,
       {},
       {},
       {no_url},
       true},
      {"address with a password", {}, {}, "https://user:pw@example.test/", true, {}, {}, {no_url}, true},
      {"document file",
       {{"AXDocument", "file:///home/u/notes.txt"}},
       {},
       {},
       false,
       "file:///home/u/notes.txt",
       "Accessibility · document",
       {},
       false},
      {"document wins",
       {{"AXDocument", "https://doc.test/"}},
       {},
       "https://area.test/",
       true,
       "https://doc.test/",
       "Accessibility · document",
       {},
       true},
      {"address bar",
       {},
       {{"AXDescription", "Address and search bar"}, {"AXValue", "https://bar.test/x"}},
       {},
       true,
       "https://bar.test/x",
       "Accessibility · address bar",
       {},
       true},
      {"web area wins over the bar",
       {},
       {{"AXIdentifier", "OMNIBOX"}, {"AXValue", "https://bar.test/"}},
       "https://area.test/",
       true,
       "https://area.test/",
       "Accessibility · web area",
       {},
       true},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto w = f.window(10);
    for (const auto& [k, v] : c.window) w->attributes[k] = v;
    if (!c.field.empty()) TreeBuilder::add(w, f.tree.node("AXTextField", inside(0, 0), c.field));
    if (c.web_area) {
      auto area = TreeBuilder::add(w, f.tree.node("AXWebArea", inside(0, 40)));
      if (c.web_area_url) area->attributes["AXURL"] = *c.web_area_url;
    }
    const auto out = f.enriched({Fixture::source(10)});
    EXPECT_EQ(out.sources[0].url, c.url) << c.name;
    EXPECT_EQ(out.sources[0].url_source, c.label) << c.name;
    EXPECT_EQ(out.notes, c.notes) << c.name;
    EXPECT_EQ(out.sources[0].web_page, c.web_page) << c.name;
  }
}

TEST(Enrichment, FindsTheWindowByFrameOrSaysItIsNotAvailable) {
  const std::string missing =
      "Editor app: The captured window is not yet available in the application accessibility tree.";
  {  // Two untitled windows with the source's frame: neither is known to be the one.
    Fixture f;
    f.window(10, "");
    f.window(10, "");
    EXPECT_THAT(f.enriched({Fixture::source(10)}).notes, ElementsAre(missing));
  }
  {  // One of them moved by 3 points: the other one is read.
    Fixture f;
    f.window(10, "moved", core::geometry::Rect{kBounds.x + 3, kBounds.y, kBounds.width, kBounds.height});
    f.window(10, "kept",
             core::geometry::Rect{kBounds.x + 2.9, kBounds.y - 2.9, kBounds.width + 4.9, kBounds.height - 4.9});
    const auto out = f.enriched({Fixture::source(10)});
    EXPECT_THAT(out.notes, IsEmpty());
    EXPECT_EQ(out.sources[0].window_title, "kept");
  }
  {  // The numbered window decides, even when another one matches the frame.
    Fixture f;
    f.window(10, "numbered", core::geometry::Rect{kBounds.x, kBounds.y, kBounds.width + 5, kBounds.height})->number =
        77;
    f.window(10, "other");
    EXPECT_THAT(f.enriched({Fixture::source(10)}).notes, ElementsAre(missing));
  }
  {  // No windows at all, and an application without accessibility element.
    Fixture f;
    f.service.apps[10] = f.tree.node("AXApplication", std::nullopt);
    EXPECT_THAT(f.enriched({Fixture::source(10), Fixture::source(11, "Other")}).notes,
                ElementsAre(missing, "Other: The application accessibility connection is temporarily unavailable."));
  }
}

TEST(Enrichment, AnApplicationThatQuitOrChangedIsNotRead) {
  const std::string gone = "Editor app: The captured application is no longer available.";
  struct Case {
    std::optional<std::string> source_id;
    std::optional<std::optional<std::string>> running;
    bool read;
  };
  const std::vector<Case> cases{
      {"org.example.Editor", std::nullopt, false},                  // quit
      {"org.example.Editor", std::optional<std::string>{}, false},  // runs without an id
      {"org.example.Editor", std::optional<std::string>{"org.other.App"}, false},
      {std::nullopt, std::optional<std::string>{"org.other.App"}, false},
      {std::nullopt, std::nullopt, true},  // without an id the connection is still tried
      {"org.example.Editor", std::optional<std::string>{"org.example.Editor"}, true},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.window(10);
    f.service.ids[10] = c.running;
    auto source = Fixture::source(10);
    source.bundle_id = c.source_id;
    const auto out = f.enriched({source});
    EXPECT_EQ(out.notes.empty(), c.read) << c.source_id.value_or("none");
    if (!c.read) {
      EXPECT_THAT(out.notes, ElementsAre(gone));
    }
    EXPECT_EQ(f.service.asked.size(), c.read ? 1U : 0U);
  }
}

TEST(Enrichment, OrdersSourcesAndSkipsOurOwnWindows) {
  Fixture f;
  for (int pid : {1, 2, 3, 4}) f.window(pid);
  auto own = Fixture::source(f.service.own, "Quorbit");
  auto panel = Fixture::source(2, "Panel");
  panel.layer = 5;
  auto far = Fixture::source(3, "Far", core::geometry::Rect{3000, 0, 800, 600});
  f.window(3)->rect = core::geometry::Rect{3000, 0, 800, 600};
  const auto out = f.enriched({own, panel, far, Fixture::source(4, "Near")});
  EXPECT_THAT(f.service.asked, ElementsAre(4, 3, 2));
  EXPECT_EQ(out.sources[0], own);
  EXPECT_THAT(out.notes, IsEmpty());
}

TEST(Enrichment, StopsAtTheBudgetWithOneNote) {
  Fixture f;
  std::vector<desktop::records::CaptureSource> sources;
  for (int pid = 1; pid <= 5; ++pid) {
    auto w = f.window(pid, "Window " + std::to_string(pid));
    if (pid == 2) {  // its last check, the window's title, takes the rest of the budget
      w->on_read = [&f, titles = 0](std::string_view name) mutable {
        if (name == "AXTitle" && ++titles == 2) f.clock.advance(1400ms);
      };
    }
    auto s = Fixture::source(pid, "App " + std::to_string(pid));
    sources.push_back(s);
  }
  const auto out = f.enriched(sources);
  EXPECT_THAT(out.notes,
              ElementsAre("Accessibility scan reached its time limit; some source details may be incomplete."));
  EXPECT_EQ(out.sources[1].window_title, "Window 2");
  for (int i = 2; i < 5; ++i) EXPECT_EQ(out.sources[i], sources[i]);
}

TEST(Enrichment, AStoppedApplicationCostsTheBudgetPlusOneRequest) {
  // Every request of a stopped application waits for the full messaging time-out.
  Fixture f;
  auto w = f.window(10);
  std::function<void(const Node&, int)> grow = [&](const Node& n, int depth) {
    n->cost = 60ms;
    if (depth < 6)
      for (int i = 0; i < 4; ++i) grow(TreeBuilder::add(n, f.tree.node("AXStaticText", inside(i, depth))), depth + 1);
  };
  grow(w, 0);
  f.service.apps[10]->cost = 60ms;
  const auto start = f.clock.steady();
  const auto out = f.enriched({Fixture::source(10), Fixture::source(11, "Second")});
  EXPECT_LE(f.clock.steady() - start, 1400ms + 60ms * 4);
  EXPECT_FALSE(out.notes.empty());
}

TEST(Enrichment, APageTitleChangingDuringTheWalkEmptiesTheElements) {
  Fixture f;
  auto w = f.window(10, "Inbox");
  auto label = TreeBuilder::add(w, f.tree.node("AXStaticText", inside(0, 0), {{"AXTitle", "Message"}}));
  label->on_walked = [w] { w->attributes["AXTitle"] = "Inbox (1)"; };
  const auto out = f.enriched({Fixture::source(10)});
  EXPECT_THAT(out.sources[0].elements, IsEmpty());
  EXPECT_THAT(out.notes, ElementsAre("Editor app: Page metadata changed or was temporarily unavailable during URL "
                                     "verification."));
}

TEST(Enrichment, AfterAPreviewOnlyUnchangedWindowsAreRead) {
  const std::string changed = "Editor app: The captured window changed; later page details were omitted.";
  {  // No title to compare: not read.
    Fixture f;
    f.window(10);
    const auto out = f.enriched({Fixture::source(10)}, true);
    EXPECT_THAT(out.notes, ElementsAre(changed));
    EXPECT_THAT(f.service.asked, IsEmpty());
  }
  {  // The title changed after the walk: the source is put back as it was.
    Fixture f;
    auto w = f.window(10, "Editor");
    TreeBuilder::add(w, f.tree.node("AXButton", inside(0, 0), {{"AXTitle", "Save"}}));
    int calls = 0;
    f.service.unchanged = [&](std::uint32_t, std::int32_t, std::string_view title, bool) {
      return ++calls < 3 && title == "Editor";
    };
    auto source = Fixture::source(10);
    source.window_title = "Editor";
    const auto out = f.enriched({source}, true);
    EXPECT_THAT(out.notes, ElementsAre(changed));
    EXPECT_EQ(out.sources[0], source);
  }
}

TEST(Enrichment, WithoutAccessibilityTheContextComesBackUnchanged) {
  Fixture f;
  f.window(10);
  desktop::records::SourceContext context{{Fixture::source(10)}, {"earlier note"}, false};
  EXPECT_EQ(enrich_sources(f.service, f.clock, context, kBounds, false), context);
  EXPECT_THAT(f.service.asked, IsEmpty());
}

}  // namespace
}  // namespace quorbit::platform::screen_reading
