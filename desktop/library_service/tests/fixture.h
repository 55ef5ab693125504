// A headless application with the library service managed over a temporary data folder.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/library_service/state.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "library/tests/png_fixture.h"
#include "tests/support/files.h"

namespace quorbit::desktop::library_service::testing {

namespace fs = std::filesystem;

// The folder name joins the process id and the test name, so test processes running side by side
// do not share data. Members initialize in declaration order, so `shell` exists before `app` takes
// its handle.
struct ServiceTest : ::testing::Test {
  fs::path data = fs::temp_directory_path() / ("quorbit-library-service-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  window_shell::App shell{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  window_shell::AppHandle app = shell.handle();
  std::shared_ptr<LibraryState> state;

  void SetUp() override {
    // Leftovers of a run that ended before TearDown, under a process id now used again, would
    // otherwise look like an existing library.
    fs::remove_all(data);
    fs::create_directories(data);
    manage();
  }
  void TearDown() override {
    // The environment belongs to the whole process, so answers left set would reach the dialogs of
    // the next test.
    unsetenv("QUORBIT_DIALOG_ANSWERS");
    fs::remove_all(data);
  }
  void manage() {
    state = std::make_shared<LibraryState>(data);
    app.manage(state);
  }
  void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // The headless dialogs take these answers, one line per dialog.
  void answer_dialogs(const std::string& lines) {
    write(data / "answers", lines);
    setenv("QUORBIT_DIALOG_ANSWERS", (data / "answers").c_str(), 1);
  }
};

}  // namespace quorbit::desktop::library_service::testing
