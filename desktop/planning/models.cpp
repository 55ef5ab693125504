// The model commands. See models.h.
#include "desktop/planning/models.h"

#include "core/settings/state.h"
#include "desktop/apple_intelligence/bridge.h"
#include "desktop/platform/conventions.h"

namespace quorbit::desktop::planning {

namespace model = core::model;

namespace {

// Answers the model commands by fetching the shared model runtime from the application state, and
// turns a missing runtime into an error sentence before anything else happens. Download, cancel,
// delete and status requests then go straight to the runtime, whose answer or error comes back
// unchanged. Listing joins the runtime's status of each catalogue model with an entry for each
// suggested model, reusing one availability answer for the system model. The warm-up hook works
// apart from the commands: it reads the settings after a download completes, not when it is
// installed.
std::expected<std::shared_ptr<model::ModelRuntime>, std::string> runtime_of(const window_shell::AppHandle& app) {
  auto runtime = app.try_state<model::ModelRuntime>();
  if (!runtime) return std::unexpected(std::string("The local model server is unavailable."));
  return runtime;
}

json::Value descriptor_object(const model::LocalModelDescriptor& d) {
  json::Value out = json::Value::object();
  out["display_name"] = d.display_name;
  out["download_url"] = d.download_url;
  out["expected_bytes"] = d.expected_bytes;
  out["file_name"] = d.file_name;
  out["id"] = d.id;
  out["license"] = d.license;
  // A descriptor without a checksum still gets the key, with null as its value.
  out["sha256"] = d.sha256 ? json::Value(*d.sha256) : json::Value(nullptr);
  // The same descriptor text is called "summary" here but "description" in model_entry, so the two
  // keys are not interchangeable for the page.
  out["summary"] = d.description;
  return out;
}

// A sentence with the platform's name of the computer and of its settings application.
std::string in_platform_words(std::string_view sentence) {
  // The placeholder names filled in here must match those in braces in the sentences below, such
  // as {deviceName}.
  const auto& words = platform::conventions::current();
  return platform::conventions::fill(sentence,
                                     {{"deviceName", words.device_name}, {"systemSettings", words.system_settings}});
}

// Why the system model cannot be used, or null.
json::Value unavailable_reason(const window_shell::AppHandle& app) {
  // A failed availability query becomes reason text rather than an error, so list_models can still
  // show the local models when the helper does not answer.
  auto available = apple_intelligence::availability(app);
  if (!available) return apple_intelligence::message(available.error());
  if (available->available) return nullptr;
  return available->reason.value_or(in_platform_words(
      "Apple Intelligence is not ready on this {deviceName}. Try again after checking {systemSettings}."));
}

// An id without a descriptor still yields a full entry: unless it is the system model, its display
// name is the id itself, its description is empty and "local" is null.
json::Value model_entry(const std::string& id, const json::Value& reason) {
  auto provider = model::vision_provider_for_model(id);
  auto descriptor = model::descriptor(id);
  const bool system = provider == model::VisionProvider::apple_intelligence;
  json::Value out = json::Value::object();
  out["description"] = system ? in_platform_words(
                                    "Uses the Apple Intelligence model already on your {deviceName}. "
                                    "No extra download.")
                              : (descriptor ? descriptor->description : std::string());
  out["display_name"] = system ? std::string("Apple Intelligence") : (descriptor ? descriptor->display_name : id);
  out["id"] = id;
  out["local"] = descriptor ? descriptor_object(*descriptor) : json::Value(nullptr);
  out["provider"] = system ? "apple_intelligence" : "local_model";
  out["provider_display_name"] = system ? "Apple Intelligence (System Model)" : "Local Model (llama.cpp)";
  out["supports_reasoning_effort"] = false;
  out["unavailable_reason"] = system ? reason : json::Value(nullptr);
  return out;
}

}  // namespace

std::expected<json::Value, std::string> list_models(const window_shell::AppHandle& app) {
  auto runtime = runtime_of(app);
  if (!runtime) return std::unexpected(runtime.error());
  auto reason = unavailable_reason(app);
  json::Value local = json::Value::array();
  for (const auto& d : model::catalog()) {
    auto status = (*runtime)->local_status(d.id);
    // One failed status fails the whole listing; no partial list is returned.
    if (!status) return std::unexpected(status.error());
    local.push_back(std::move(*status));
  }
  json::Value models = json::Value::array();
  for (const auto& id : model::suggested_models()) {
    // model_entry labels everything but the system model as local, so ids of other providers must
    // be dropped before it is called.
    if (model::vision_provider_for_model(id) == model::VisionProvider::other) continue;
    models.push_back(model_entry(id, reason));
  }
  json::Value out = json::Value::object();
  out["local_models"] = std::move(local);
  out["models"] = std::move(models);
  return out;
}

std::expected<json::Value, std::string> start_download(const window_shell::AppHandle& app, const std::string& id) {
  auto runtime = runtime_of(app);
  if (!runtime) return std::unexpected(runtime.error());
  return (*runtime)->start_download(id);
}

std::expected<json::Value, std::string> cancel_download(const window_shell::AppHandle& app, const std::string& id) {
  auto runtime = runtime_of(app);
  if (!runtime) return std::unexpected(runtime.error());
  return (*runtime)->cancel_download(id);
}

std::expected<json::Value, std::string> delete_model(const window_shell::AppHandle& app, const std::string& id) {
  auto runtime = runtime_of(app);
  if (!runtime) return std::unexpected(runtime.error());
  return (*runtime)->delete_model(id);
}

std::expected<json::Value, std::string> server_status(const window_shell::AppHandle& app) {
  auto runtime = runtime_of(app);
  if (!runtime) return std::unexpected(runtime.error());
  return (*runtime)->status();
}

void install_download_warmup(const window_shell::AppHandle& app, model::ModelRuntime& runtime) {
  // Held weakly because a strong pointer inside a callback kept by the runtime would make the
  // runtime own itself and never be freed. shared_from_this requires that a shared_ptr already
  // owns the runtime.
  std::weak_ptr<model::ModelRuntime> weak = runtime.shared_from_this();
  runtime.on_download_complete([app, weak] {
    auto held = weak.lock();
    if (!held) return;
    // The model is passed as a function, so the settings are read when it is called. The callback
    // is not told which download finished; the model warmed is the one the settings name.
    held->warm([app]() -> std::expected<std::string, std::string> {
      auto settings = app.try_state<core::settings::SettingsState>();
      if (!settings) return std::unexpected(std::string("Settings are unavailable."));
      auto snapshot = settings->snapshot();
      if (!snapshot) return std::unexpected(snapshot.error().message);
      return snapshot->vision_model;
    });
  });
}

}  // namespace quorbit::desktop::planning
