// JSON forms of the shared platform records. See types.h.
#include "desktop/platform/types.h"

namespace quorbit::platform {

std::string_view hotkey_action_name(HotkeyAction action) { return json::enum_name(action, hotkey_action_names); }

void to_json(json::Value& out, HotkeyAction action) { out = std::string(hotkey_action_name(action)); }

json::Result<void> decode(const json::Value& v, HotkeyAction& out) {
  // Reads through the same name table that to_json writes through, so a name added there takes
  // effect in both directions.
  return json::decode_enum(v, out, hotkey_action_names);
}

void to_json(json::Value& out, const PreviewDisplay& display) {
  out = json::Value{{"id", display.id}, {"name", display.name}, {"isPrimary", display.is_primary}};
}

void to_json(json::Value& out, const MicrophoneDevice& device) {
  out = json::Value{{"id", device.id}, {"name", device.name}};
}

void to_json(json::Value& out, MicrophonePermission permission) {
  out = std::string(json::enum_name(permission, microphone_permission_names));
}

std::string WindowChrome::query() const {
  std::string q;
  // Each part brings its own "&", so the result can only follow a query that already has a first
  // parameter. Captions on with backdrop "hud" gives "&captions=1&backdrop=hud". The backdrop test
  // is for presence, not content: a backdrop that is set but empty still adds "&backdrop=".
  if (captions) q += "&captions=1";
  if (backdrop) q += "&backdrop=" + *backdrop;
  return q;
}

}  // namespace quorbit::platform
