// Parked library requests: one at a time, fetched once, only by the library window.
#include <gtest/gtest.h>

#include <unistd.h>

#include "desktop/app/lifecycle.h"
#include "desktop/library_search/library_search.h"
#include "desktop/window_shell/headless/headless_backend.h"

namespace quorbit::desktop::library_search {
namespace {

// Drives the request slot through a headless shell, with the tests playing the page by calling
// take_library_search themselves. SetUp registers the feature states first, since state() and the
// functions under test look up the same LibrarySearchState in the app.
struct Requests : ::testing::Test {
  window_shell::App shell{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  window_shell::AppHandle app = shell.handle();
  void SetUp() override { app::manage_feature_states(app); }
  LibrarySearchState& state() { return app.state<LibrarySearchState>(); }
};

TEST_F(Requests, SearchIsTrimmedParkedAndFetchedOnceByTheLibraryOnly) {
  // The padding mixes ASCII white space with a no-break space and an em space. The literal is
  // split because the b of "blue" is a hex digit and would otherwise be read as part of the \xA0
  // escape.
  ASSERT_TRUE(open(app,
                   " \t\xC2\xA0"
                   "blue sky\xE2\x80\x83\n"));
  EXPECT_TRUE(app.window("library"));  // created for the request
  auto refused = take_library_search(state(), "settings");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Expected the library window.");
  // The refused call above must have left the request in place.
  EXPECT_EQ(take_library_search(state(), "library").value(),
            (core::json::Value{{"kind", "search"}, {"query", "blue sky"}}));
  EXPECT_TRUE(take_library_search(state(), "library").value().is_null());
}

TEST_F(Requests, NewerRequestReplacesAnUnfetchedOne) {
  // A blank query is not rejected: it is parked as a search with nothing in it, until the reveal
  // request replaces it.
  ASSERT_TRUE(open(app, "   "));
  ASSERT_TRUE(send(app, {records::LibraryRequest::Kind::reveal, "4b1f"}));
  EXPECT_EQ(take_library_search(state(), "library").value(), (core::json::Value{{"kind", "reveal"}, {"id", "4b1f"}}));
  EXPECT_TRUE(take_library_search(state(), "library").value().is_null());
}

}  // namespace
}  // namespace quorbit::desktop::library_search
