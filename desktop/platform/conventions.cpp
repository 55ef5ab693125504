// The platform conventions table. See conventions.h.
#include "desktop/platform/conventions.h"

#include <cstdio>
#include <cstdlib>

namespace quorbit::platform::conventions {

namespace json = core::json;

json::Result<void> decode(const json::Value& v, Trash& t) {
  return json::Fields("struct Trash")
      .required("name", t.name)
      .required("moveTo", t.move_to)
      .required("confirmOne", t.confirm_one)
      .required("confirmMany", t.confirm_many)
      .required("moved", t.moved)
      .required("empty", t.empty)
      .required("location", t.location)
      .required("from", t.from)
      .required("fromLibrary", t.from_library)
      .required("emptyState", t.empty_state)
      .required("emptyStateHint", t.empty_state_hint)
      .read(v);
}

json::Result<void> decode(const json::Value& v, Capabilities& c) {
  return json::Fields("struct Capabilities")
      .required("windowCapture", c.window_capture)
      .required("appleIntelligence", c.apple_intelligence)
      .required("dictationMicrophone", c.dictation_microphone)
      .required("copyFiles", c.copy_files)
      .required("shareItems", c.share_items)
      .read(v);
}

json::Result<void> decode(const json::Value& v, ShortcutBinding& b) {
  return json::Fields("struct ShortcutBinding")
      .required("key_code", b.key_code)
      .required("modifiers", b.modifiers)
      .required("key_label", b.key_label)
      .read(v);
}

json::Result<void> decode(const json::Value& v, Conventions& c) {
  return json::Fields("struct Conventions")
      .required("deviceName", c.device_name)
      .required("systemSettings", c.system_settings)
      .required("trayMenu", c.tray_menu)
      .required("revealInFileManager", c.reveal_in_file_manager)
      .required("showInTaskbar", c.show_in_taskbar)
      .required("launchAtLogin", c.launch_at_login)
      .required("quitApp", c.quit_app)
      .required("quitAnyway", c.quit_anyway)
      .required("shareWith", c.share_with)
      .required("enterKey", c.enter_key)
      .required("microphoneAccess", c.microphone_access)
      .required("playFeedback", c.play_feedback)
      .required("shortcutAccess", c.shortcut_access)
      .required("trash", c.trash)
      .required("capabilities", c.capabilities)
      .required("defaultShortcuts", c.default_shortcuts)
      .required("dialogPrimaryFirst", c.dialog_primary_first)
      .read(v);
}

json::Result<void> decode(const json::Value& v, ByPlatform& p) {
  return json::Fields("struct ByPlatform")
      .required("macos", p.macos)
      .required("windows", p.windows)
      .required("linux", p.linux_)
      .read(v);
}

json::Result<ByPlatform> parse(std::string_view text) {
  ByPlatform table;
  if (auto r = json::read(text, table); !r) return std::unexpected(r.error());
  return table;
}

const ByPlatform& all() {
  static const ByPlatform table = [] {
    auto parsed = parse(bundled_text());
    if (!parsed) {
      std::fprintf(stderr, "bundled platform conventions: %s\n", parsed.error().message.c_str());
      std::abort();
    }
    return std::move(*parsed);
  }();
  return table;
}

const Conventions& current() { return all().linux_; }

std::string fill(std::string_view text, const std::map<std::string, std::string, std::less<>>& values) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      auto close = text.find('}', i + 1);
      if (close != std::string_view::npos) {
        auto word = text.substr(i + 1, close - i - 1);
        bool is_word = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        });
        if (is_word) {
          if (auto it = values.find(word); it != values.end()) {
            out += it->second;
            i = close + 1;
            continue;
          }
        }
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace quorbit::platform::conventions
