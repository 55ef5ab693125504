// The model commands behind the settings page's model section, over the model runtime:
//
//   | command          | arguments      | answer                                   |
//   |------------------|----------------|------------------------------------------|
//   | list_models      | — (async)      | {"local_models": [...], "models": [...]} |
//   | start_download   | model          | the model's local status                 |
//   | cancel_download  | model          | the model's local status                 |
//   | delete_model     | model (async)  | the model's local status                 |
//   | server_status    | —              | the runtime's status                     |
//
// A "models" entry (keys in alphabetical order): "description", "display_name", "id",
// "local" (the catalogue descriptor or null), "provider" ("local_model" or
// "apple_intelligence"), "provider_display_name", "supports_reasoning_effort" (false),
// "unavailable_reason" (why the system model cannot be used, else null). The system
// model's availability is asked of its helper once per listing.
//
// Downloads report "model-download-progress"; a completed download of the chosen model
// warms the server (install_download_warmup).
//
// Threading: start_download, cancel_download and server_status return at once;
// list_models and delete_model block their task-pool thread.
#pragma once

#include <expected>
#include <string>

#include "core/json/json.h"
#include "core/model/runtime.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::planning {

namespace json = core::json;
std::expected<json::Value, std::string> list_models(const window_shell::AppHandle& app);
std::expected<json::Value, std::string> start_download(const window_shell::AppHandle& app, const std::string& model);
std::expected<json::Value, std::string> cancel_download(const window_shell::AppHandle& app, const std::string& model);
std::expected<json::Value, std::string> delete_model(const window_shell::AppHandle& app, const std::string& model);
std::expected<json::Value, std::string> server_status(const window_shell::AppHandle& app);

// After a completed download, the runtime loads the model the settings choose.
void install_download_warmup(const window_shell::AppHandle& app, core::model::ModelRuntime& runtime);

}  // namespace quorbit::desktop::planning
