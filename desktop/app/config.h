// The application's fixed configuration and the context start-up builds from it once,
// on a thread of its own with an 8 MiB stack, before the shell's application is made.
// The product's names (records/product.h) are kept here under the application's names.
//
//   | value            | here                                                           |
//   |------------------|----------------------------------------------------------------|
//   | windows declared | none: every window is made in code                             |
//   | content policy   | none                                                           |
//   | front end        | the embedded build (frontend/dist compiled in)                 |
//   | page access      | the shell facilities pages use (access.h)                      |
//   | local files      | the clipboard history's image folders (asset_scope.h)          |
#pragma once

#include <memory>
#include <string_view>

#include "desktop/records/product.h"
#include "desktop/window_shell/app.h"
#include "desktop/window_shell/assets.h"

namespace quorbit::desktop::app {

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// The application context: what the shell is built with.
struct AppContext {
  std::string_view name = records::product_name;
  std::string_view version_text = records::version;
  SemanticVersion package_version;
  std::string_view identifier_text = records::identifier;
  std::shared_ptr<const window_shell::AssetSource> assets;  // the embedded front end
  window_shell::Capability capability;                      // what pages may call of the shell
};

// Assembles the context in one pass; reads no file, setting or environment variable.
AppContext build_context();

// Runs build_context on a new thread with an 8 MiB stack and waits for it. A thread that
// cannot be started ends the process with status 101 and "unable to create thread with
// 8MiB stack: …".
AppContext build_context_on_thread();

}  // namespace quorbit::desktop::app
