// The AT-SPI binding against a real accessibility bus and a GTK program, in a session of
// the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <thread>

#include "desktop/platform/linux/screen_reading/atspi/reader.h"
#include "desktop/platform/linux/screen_reading/atspi/tests/session.h"
#include "desktop/platform/linux/screen_reading/x11_window_facts.h"
#include "desktop/window_shell/main_loop.h"
#include "tests/support/wait.h"

namespace quorbit::platform::atspi {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One reader for the process, as in the program: libatspi belongs to one thread.
struct Shared {
  // Declared before the reader, so it is destroyed after it.
  std::shared_ptr<testing::XWindows> windows;
  std::unique_ptr<Reader> reader;
};
Shared& shared() {
  static Shared s = [] {
    // Comes first, so the window list and the reader are made only once the test session is there.
    testing::Session::shared();
    Shared made;
    made.windows = std::make_shared<testing::XWindows>();
    made.reader = std::make_unique<Reader>(Reader::Options{.windows = made.windows});
    return made;
  }();
  return s;
}

// Each test starts a program of its own but borrows the shared reader and window list, so no
// second reader on the session's bus is made here.
struct Bus {
  testing::Program program;
  testing::XWindows& windows = *shared().windows;
  Reader& reader = *shared().reader;

  explicit Bus(std::vector<std::string> args = {}) : program(std::move(args)) {}

  // The program's window as the window list gives it.
  desktop::records::CaptureSource source() {
    // Matched by process id, not by title, because a test changes the title while the program
    // runs. The frontmost window of the process wins.
    for (const auto& w : windows.windows()) {
      if (w.pid != program.pid()) continue;
      desktop::records::CaptureSource s;
      s.app = "Fake client";
      s.window_title = w.title;
      s.bounds = w.frame;
      s.window_id = w.id;
      s.pid = w.pid;
      return s;
    }
    // Records a failure without leaving the test, as a function returning a value cannot use the
    // fatal form; the caller goes on with an empty source.
    ADD_FAILURE() << "no window of the fake program";
    return {};
  }
  // Enriches until the program's tree is on the bus (it registers shortly after it shows).
  desktop::records::SourceContext enriched(bool after_preview = false,
                                           std::optional<desktop::records::CaptureSource> with = std::nullopt) {
    // Taken once, before the loop, so every attempt asks about the same window as it was at the
    // start.
    const auto s = with.value_or(source());
    desktop::records::SourceContext out;
    // 50 attempts with 100 ms between them allow about 5 s, plus the time of the calls. When they
    // run out, the last answer is returned with its note, and the test's own checks fail on it.
    for (int attempt = 0; attempt < 50; ++attempt) {
      out = reader.enrich(desktop::records::SourceContext{{s}, {}, true}, s.bounds, after_preview);
      // Only the "not yet available" note in first place is worth another try; any other note is
      // an answer. With `after_preview` the first answer is returned as it is.
      if (after_preview || out.notes.empty() || out.notes[0].find("not yet available") == std::string::npos) break;
      std::this_thread::sleep_for(100ms);
    }
    return out;
  }
};

// Joins notes, titles, page addresses and element texts into one string, used to show what was
// read when a check fails and to search for text that must be nowhere.
std::string everything(const desktop::records::SourceContext& context) {
  std::string all;
  for (const auto& n : context.notes) all += n + "\n";
  for (const auto& s : context.sources) {
    all += s.window_title + "\n" + s.url.value_or("") + "\n";
    for (const auto& e : s.elements) all += e.role + " " + e.text + "\n";
  }
  return all;
}

TEST(AtspiBus, EnrichesTheWindowOfAnotherProgram) {
  Bus bus;
  const auto out = bus.enriched();
  ASSERT_EQ(out.sources.size(), 1U);
  const auto& s = out.sources[0];
  EXPECT_THAT(out.notes, IsEmpty()) << everything(out);
  std::vector<std::string> seen;
  for (const auto& e : s.elements) seen.push_back(e.role + " " + e.text);
  EXPECT_THAT(seen, Contains("AXButton Save")) << everything(out);
  EXPECT_THAT(seen, Contains("AXStaticText Inside the group"));
  EXPECT_THAT(seen, Contains("AXTextField example.test"));
  EXPECT_THAT(seen, Contains("AXStaticText Page text"));
  const auto all = everything(out);
  // These search the joined text and not just the elements, so a note, a title or the page address
  // carrying one of them fails too.
  EXPECT_THAT(all, ::testing::Not(HasSubstr("Group title")));
  EXPECT_THAT(all, ::testing::Not(HasSubstr("Outside the window")));
  EXPECT_THAT(all, ::testing::Not(HasSubstr("xxxxxxxxxx")));
  EXPECT_THAT(all, ::testing::Not(HasSubstr("hunter2")));
  // True for an empty text as well as one of spaces only: neither may be listed as an element.
  for (const auto& e : s.elements) EXPECT_FALSE(e.text.find_first_not_of(' ') == std::string::npos);
  EXPECT_EQ(s.url, "https://example.test/page");
  EXPECT_EQ(s.url_source, "Accessibility · document");
  EXPECT_TRUE(s.web_page);
}

TEST(AtspiBus, PageAddressesThatAreNotKept) {
  const std::string no_url = "Fake client: The browser accessibility tree did not expose a full page URL on this scan.";
  // No page address, and one with a user name and password; the address field shows
  // "example.test" without a scheme in both.
  for (const auto& doc_url : {std::string(""), std::string("https://user:pw@example.test/")}) {
    Bus bus({"--doc-url=" + doc_url});
    const auto out = bus.enriched();
    EXPECT_FALSE(out.sources[0].url) << doc_url;
    EXPECT_TRUE(out.sources[0].web_page) << doc_url;
    // The list must match in full: the missing address is reported once, and no other note comes
    // with it.
    EXPECT_THAT(out.notes, ::testing::ElementsAre(no_url)) << doc_url;
    EXPECT_THAT(everything(out), ::testing::Not(HasSubstr("pw@"))) << doc_url;
  }
}

TEST(AtspiBus, AWindowThatChangedAfterThePreviewIsNotRead) {
  Bus bus;
  // The window as it was before the change; handing it to the reader later is what makes the
  // mismatch.
  const auto before = bus.source();
  ASSERT_EQ(before.window_title, "Quorbit test window");
  (void)bus.enriched();  // the tree is on the bus
  // The program answers this signal by changing its title. The wait that follows is needed because
  // the signal returns before the window list shows the new one.
  kill(bus.program.pid(), SIGUSR1);
  (void)test_support::wait_until([&] { return bus.source().window_title != before.window_title; });
  const auto out = bus.enriched(true, before);
  EXPECT_THAT(out.notes,
              ::testing::ElementsAre("Fake client: The captured window changed; later page details were omitted."));
  // Compares the whole source, so nothing read from the changed window may have been added to it.
  EXPECT_EQ(out.sources[0], before);
}

TEST(AtspiBus, AStoppedProgramCostsNoMoreThanTheBudget) {
  Bus bus;
  (void)bus.enriched();
  const auto source = bus.source();
  // A stopped process keeps its window and its place on the bus but answers nothing, so messages
  // to it can only time out.
  kill(bus.program.pid(), SIGSTOP);
  const auto start = std::chrono::steady_clock::now();
  // Calls the reader directly, since the retries in `enriched` would be counted in the measured
  // time.
  const auto out = bus.reader.enrich(desktop::records::SourceContext{{source}, {}, true}, source.bounds, false);
  const auto took = std::chrono::steady_clock::now() - start;
  // Woken before the checks, so the program runs again by the time `bus` is destroyed.
  kill(bus.program.pid(), SIGCONT);
  EXPECT_LT(took, 1500ms);
  EXPECT_FALSE(out.notes.empty());
}

TEST(AtspiBus, HitTestOverTheSaveButton) {
  Bus bus;
  const auto enriched = bus.enriched();
  const auto& s = enriched.sources[0];
  const auto save = std::ranges::find_if(s.elements, [](const auto& e) { return e.text == "Save"; });
  // Fatal, because `save` is dereferenced below.
  ASSERT_NE(save, s.elements.end()) << everything(enriched);
  // The capture shows the window at twice its size.
  const double w = s.bounds.width * 2, h = s.bounds.height * 2;
  // From global points to capture pixels: the centre of the button, less the window's origin,
  // times 2. With the window at (100, 50) and a 60 by 20 button at (120, 80), the centre (150, 90)
  // becomes (100, 80).
  const desktop::records::Point probe{(save->frame.x + save->frame.width / 2 - s.bounds.x) * 2,
                                      (save->frame.y + save->frame.height / 2 - s.bounds.y) * 2};
  const auto seen = bus.reader.analyze({probe}, s.bounds, w, h);
  EXPECT_TRUE(seen.available);
  ASSERT_GE(seen.elements.size(), 2U);
  EXPECT_EQ(seen.elements[0].id, "E1");
  EXPECT_EQ(seen.elements[0].label, "AXButton \"Save\"");
  // The rectangle comes back in capture pixels, so the tolerance of 1 is half a point.
  EXPECT_NEAR(seen.elements[0].rect->x, (save->frame.x - s.bounds.x) * 2, 1);
  EXPECT_NEAR(seen.elements[0].rect->width, save->frame.width * 2, 1);
  EXPECT_EQ(seen.elements[1].id, "E2");
}

TEST(AtspiBus, WithoutABusNothingIsReadAndNothingFails) {
  const char* display = getenv("DISPLAY");
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied because the calls below may invalidate what `getenv` returned; afterwards the pointers
  // serve only to tell whether a variable was set.
  const std::string saved_display = display ? display : "", saved_address = address ? address : "";
  // libatspi can find its bus through its own variable, a property on the X display or the session
  // bus, so all three ways are closed before the reader is made.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorbit-test-bus", 1);
  unsetenv("AT_SPI_BUS_ADDRESS");
  unsetenv("DISPLAY");
  Reader reader({.windows = nullptr});
  EXPECT_FALSE(reader.available());
  desktop::records::CaptureSource source;
  source.app = "Someone";
  source.pid = 1;
  const desktop::records::SourceContext context{{source}, {"kept"}, true};
  auto out = reader.enrich(context, core::geometry::Rect{0, 0, 10, 10}, false);
  // The note that came in stays and none is added: a missing bus is not reported as a problem of
  // the source.
  EXPECT_THAT(out.notes, ::testing::ElementsAre("kept"));
  EXPECT_EQ(out.sources, context.sources);
  EXPECT_FALSE(reader.analyze({{1, 1}}, core::geometry::Rect{0, 0, 10, 10}, 10, 10).available);
  EXPECT_FALSE(accessibility_enabled());
  if (display) setenv("DISPLAY", saved_display.c_str(), 1);
  if (address) setenv("DBUS_SESSION_BUS_ADDRESS", saved_address.c_str(), 1);
}

// Given an owner (the program's GTK loop), every job runs on the owner's thread, and one
// it refuses or drops unrun (its loop ended with the job queued) is answered on the
// caller's thread as without a bus.
TEST(AtspiBus, GivenAnOwnerEveryJobRunsThereAndOneItCannotTakeIsAnsweredWithoutABus) {
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string saved_address = address ? address : "";
  // With no bus to reach, `bus_up` must be false even in the case where the owner runs the job.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorbit-test-bus", 1);
  desktop::window_shell::MainLoop loop;
  std::thread owner_thread([&] { loop.run(); });
  // Read before the join, after which the thread object no longer has this id.
  const auto owner_id = owner_thread.get_id();
  struct Case {
    const char* owner;
    std::function<bool(std::function<void()>)> hand;
    std::thread::id runs_on;
  };
  // "drops" claims to have taken the job but destroys it unrun, so the returned true alone cannot
  // tell the reader that the job will run.
  const std::vector<Case> cases{
      {"takes", [&](std::function<void()> job) { return loop.post(std::move(job)); }, owner_id},
      {"refuses", [](std::function<void()>) { return false; }, std::this_thread::get_id()},
      {"drops", [](std::function<void()>) { return true; }, std::this_thread::get_id()},
  };
  for (const auto& c : cases) {
    Reader reader({.windows = nullptr, .owner = c.hand});
    // The second job shows that the choice of thread holds after the first one was run, refused or
    // dropped.
    for (int job = 0; job < 2; ++job) {
      // Both start at values the checks reject, so a job that never ran fails them. Capturing them
      // by reference works because `run_job` waits.
      std::optional<std::thread::id> ran_on;
      bool bus_up = true;
      reader.run_job(10ms, [&](bool up) {
        ran_on = std::this_thread::get_id();
        bus_up = up;
      });
      EXPECT_EQ(ran_on, c.runs_on) << c.owner << ", job " << job;
      EXPECT_FALSE(bus_up) << c.owner;
    }
  }
  // The loop must run until the last case is done, and the thread must be joined before it and
  // `loop` are destroyed.
  loop.quit(0);
  owner_thread.join();
  if (address) setenv("DBUS_SESSION_BUS_ADDRESS", saved_address.c_str(), 1);
}

TEST(AtspiBus, OpeningTheSettingsTurnsAccessibilityOn) {
  testing::Session::shared();
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_TRUE(bus);
  // Switched off first, so that finding it on later proves the call under test did it, whatever
  // the session started with.
  GVariant* off =
      g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                                  g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(FALSE)),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  ASSERT_TRUE(off);
  g_variant_unref(off);
  EXPECT_FALSE(accessibility_enabled()) << "setup reads it as not granted";
  ASSERT_TRUE(open_accessibility_settings());
  EXPECT_TRUE(accessibility_enabled());
  // Asks the bus itself, so the result does not rest on `accessibility_enabled` alone.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                                "Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  ASSERT_TRUE(reply);
  // The property comes wrapped in a variant; unpacking gives a reference of its own, released
  // apart from the reply.
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  EXPECT_TRUE(g_variant_get_boolean(value));
  g_variant_unref(value);
  g_variant_unref(reply);
  g_object_unref(bus);
}

}  // namespace
}  // namespace quorbit::platform::atspi

namespace quorbit::platform::linux_screen {
namespace {

TEST(X11WindowFacts, ListsAnotherProgramsWindowWithItsProcessAndTitle) {
  atspi::testing::Program program;
  auto connection = x11::Connection::open();
  ASSERT_TRUE(connection);
  X11WindowFacts facts(std::move(connection));
  std::optional<atspi::ScreenWindow> listed;
  // Waits up to about 2.5 s (50 times 50 ms) for the new program's window to be listed.
  for (int i = 0; i < 50 && !listed; ++i) {
    for (const auto& w : facts.windows())
      if (w.pid == program.pid()) listed = w;
    if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->title, "Quorbit test window");
  EXPECT_GE(listed->frame.width, 600);
  EXPECT_EQ(facts.window(listed->id)->pid, program.pid());
  // Tests the outer optional only: the process was found, whether or not it has an application id.
  EXPECT_TRUE(facts.application_id(program.pid()));
  // Above the highest process id Linux can give out (4194304), so no process can have it.
  EXPECT_FALSE(facts.application_id(999'999'999));
  EXPECT_FALSE(facts.window(0));
}

}  // namespace
}  // namespace quorbit::platform::linux_screen
