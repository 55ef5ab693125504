// Terminals and coding agents: which applications are terminals (text delivery pastes
// there and Command Mode refuses), how each takes a paste from the keyboard, which
// applications take a paste without a text element, and which command-line coding agent
// a process or a window title names.
//
// A Linux terminal shows itself by several names, and any of them recognises it:
//   - the desktop-file id as installed, which distributions rename (Debian ships xterm
//     as "debian-xterm" and "debian-uxterm") and newer releases write in reverse-DNS
//     form ("org.gnome.Terminal", "org.codeberg.dnkl.foot");
//   - its window's WM_CLASS, instance and class ("xterm" and "XTerm");
//   - the file name of its process's executable ("gnome-terminal-server").
// The macOS bundle identifiers that an earlier version's settings may hold are kept.
// Every name is compared whole after lower-casing: a known name with a suffix is not a
// terminal. The table of names is in terminals.cpp, one line per name.
//
// Pasting: most terminals paste the CLIPBOARD on Ctrl+Shift+V. The X terminals of old
// (xterm, uxterm, rxvt, urxvt) have no CLIPBOARD key by default: Ctrl+Shift+V reaches the
// shell as ^V, and Shift+Insert pastes the PRIMARY selection, so text for them goes to
// PRIMARY as well and the key is Shift+Insert.
//
// Pasting without a text element: every terminal, and Zed ("dev.zed.zed",
// "dev.zed.zed-preview", "dev.zed.zed-nightly", "zed").
//
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorbit::core::dictation::terminals {

// The keys that paste into a terminal.
enum class PasteKeys : std::uint8_t {
  ctrl_shift_v,          // Ctrl+Shift+V pastes the CLIPBOARD
  shift_insert_primary,  // Shift+Insert pastes the PRIMARY selection
};

struct Terminal {
  std::string_view name;  // what users call it: "XTerm", "GNOME Terminal"
  PasteKeys paste_keys = PasteKeys::ctrl_shift_v;
};

// What an application window shows of itself; any part may be unknown.
struct Identity {
  std::optional<std::string> desktop_id;   // installed desktop-file id, without ".desktop"
  std::optional<std::string> wm_instance;  // WM_CLASS, first string ("xterm")
  std::optional<std::string> wm_class;     // WM_CLASS, second string ("XTerm")
  std::optional<std::string> executable;   // file name of the process's executable
};

// The terminal one name belongs to; nothing for an absent or unknown name.
[[nodiscard]] std::optional<Terminal> terminal_named(std::optional<std::string_view> name);
// The terminal an identity names: its desktop-file id, else its class, its instance, its
// executable, the first that names one.
[[nodiscard]] std::optional<Terminal> terminal_of(const Identity& identity);

[[nodiscard]] bool is_terminal(std::optional<std::string_view> id);
[[nodiscard]] bool pastes_without_text_element(std::optional<std::string_view> id);

// "claude" → "claude-code", "codex" and "codex-app-server" → "codex", "opencode", "pi";
// the name trimmed and lower-cased, compared whole.
[[nodiscard]] std::optional<std::string> agent_for_name(std::string_view name);
// The agent an executable path names: its last component, then the path fragments
// ("/.local/share/claude/", "/node_modules/@anthropic-ai/claude-code/" → claude-code,
// "/node_modules/@openai/codex/" → codex, "/.opencode/bin/" → opencode).
[[nodiscard]] std::optional<std::string> agent_for_path(std::string_view path);
// True when `word` occurs in `text` with no ASCII lower-case letter or digit right
// before or after it.
[[nodiscard]] bool contains_whole_word(std::string_view text, std::string_view word);
// The agent a window title names: "opencode", "claude", "codex" as whole words, or a
// title that is "pi" or starts with "pi" and a character that is no letter or digit.
[[nodiscard]] std::optional<std::string> agent_for_title(std::string_view title);

}  // namespace quorbit::core::dictation::terminals
