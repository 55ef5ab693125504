// Terminals and coding agents. See terminals.h.
#include "core/dictation/terminals.h"

#include <array>

#include "core/dictation/unicode.h"

namespace quorbit::core::dictation::terminals {

namespace {

// Every name a terminal shows, lower-cased: its desktop-file ids, WM_CLASS instance and
// class, and executable, one line each.
struct Name {
  // Lookups lower-case only the name they are given, so an entry with a capital letter here could
  // never match.
  std::string_view name;
  Terminal terminal;
};

// The four X terminals name their paste keys explicitly; the constants after them fall back on the
// default in Terminal, Ctrl+Shift+V.
constexpr Terminal kXTerm{"XTerm", PasteKeys::shift_insert_primary};
constexpr Terminal kUXTerm{"UXTerm", PasteKeys::shift_insert_primary};
constexpr Terminal kUrxvt{"rxvt-unicode", PasteKeys::shift_insert_primary};
constexpr Terminal kRxvt{"rxvt", PasteKeys::shift_insert_primary};
constexpr Terminal kGnomeTerminal{"GNOME Terminal"};
constexpr Terminal kConsole{"Console"};
constexpr Terminal kPtyxis{"Ptyxis"};
constexpr Terminal kKonsole{"Konsole"};
constexpr Terminal kYakuake{"Yakuake"};
constexpr Terminal kXfce{"Xfce Terminal"};
constexpr Terminal kMate{"MATE Terminal"};
constexpr Terminal kLxterminal{"LXTerminal"};
constexpr Terminal kQterminal{"QTerminal"};
constexpr Terminal kTilix{"Tilix"};
constexpr Terminal kTerminator{"Terminator"};
constexpr Terminal kGuake{"Guake"};
constexpr Terminal kTilda{"Tilda"};
constexpr Terminal kSakura{"Sakura"};
constexpr Terminal kTerminology{"Terminology"};
constexpr Terminal kCoolRetroTerm{"Cool Retro Term"};
// The displayed name is not unique: this one, kAppleTerminal and kBraveTerminal all read
// "Terminal". Code that must tell terminals apart cannot rely on it.
constexpr Terminal kElementary{"Terminal"};
constexpr Terminal kDeepin{"Deepin Terminal"};
constexpr Terminal kRoxterm{"ROXTerm"};
constexpr Terminal kBlackBox{"Black Box"};
constexpr Terminal kSt{"st"};
constexpr Terminal kAlacritty{"Alacritty"};
constexpr Terminal kKitty{"kitty"};
constexpr Terminal kWezTerm{"WezTerm"};
constexpr Terminal kFoot{"foot"};
constexpr Terminal kGhostty{"Ghostty"};
constexpr Terminal kHyper{"Hyper"};
constexpr Terminal kTabby{"Tabby"};
constexpr Terminal kWarp{"Warp"};
constexpr Terminal kContour{"Contour"};
constexpr Terminal kAppleTerminal{"Terminal"};
constexpr Terminal kITerm{"iTerm2"};
constexpr Terminal kBraveTerminal{"Terminal"};

// Searched from top to bottom, with the first equal name winning. Several names may share one
// Terminal, so a new alias needs only a new line here.
constexpr auto kNames = std::to_array<Name>({
    {"debian-xterm", kXTerm},  // Debian's desktop file
    {"xterm", kXTerm},         // upstream desktop file, WM_CLASS instance, executable
    {"debian-uxterm", kUXTerm},
    {"uxterm", kUXTerm},
    {"rxvt-unicode", kUrxvt},
    {"urxvt", kUrxvt},
    {"urxvtc", kUrxvt},
    {"rxvt", kRxvt},
    {"org.gnome.terminal", kGnomeTerminal},
    {"gnome-terminal", kGnomeTerminal},
    {"gnome-terminal-server", kGnomeTerminal},
    {"org.gnome.console", kConsole},
    {"kgx", kConsole},
    {"org.gnome.ptyxis", kPtyxis},
    {"org.gnome.ptyxis.devel", kPtyxis},
    {"ptyxis", kPtyxis},
    {"org.kde.konsole", kKonsole},
    {"konsole", kKonsole},
    {"org.kde.yakuake", kYakuake},
    {"yakuake", kYakuake},
    {"xfce4-terminal", kXfce},
    {"org.xfce.terminal", kXfce},
    {"mate-terminal", kMate},
    {"lxterminal", kLxterminal},
    {"qterminal", kQterminal},
    {"org.lxqt.qterminal", kQterminal},
    {"com.gexperts.tilix", kTilix},
    {"tilix", kTilix},
    {"terminator", kTerminator},
    {"guake", kGuake},
    {"org.guake.guake", kGuake},
    {"tilda", kTilda},
    {"sakura", kSakura},
    {"terminology", kTerminology},
    {"cool-retro-term", kCoolRetroTerm},
    {"io.elementary.terminal", kElementary},
    {"deepin-terminal", kDeepin},
    {"roxterm", kRoxterm},
    {"com.raggesilver.blackbox", kBlackBox},
    {"st", kSt},
    {"st-256color", kSt},
    {"stterm", kSt},  // Debian's name for st
    {"alacritty", kAlacritty},
    {"org.alacritty", kAlacritty},
    {"io.alacritty", kAlacritty},
    {"kitty", kKitty},
    {"net.kovidgoyal.kitty", kKitty},
    {"org.wezfurlong.wezterm", kWezTerm},
    {"com.github.wez.wezterm", kWezTerm},
    {"wezterm", kWezTerm},
    {"wezterm-gui", kWezTerm},
    {"org.codeberg.dnkl.foot", kFoot},
    {"org.codeberg.dnkl.footclient", kFoot},
    {"org.codeberg.dnkl.foot-server", kFoot},
    {"foot", kFoot},
    {"footclient", kFoot},
    {"com.mitchellh.ghostty", kGhostty},
    {"ghostty", kGhostty},
    {"co.zeit.hyper", kHyper},
    {"hyper", kHyper},
    {"org.tabby", kTabby},
    {"tabby", kTabby},
    {"dev.warp.warp", kWarp},
    {"dev.warp.warp-stable", kWarp},
    {"warp", kWarp},
    {"warp-terminal", kWarp},
    {"org.contourterminal.contour", kContour},
    {"contour", kContour},
    {"com.apple.terminal", kAppleTerminal},
    {"com.googlecode.iterm2", kITerm},
    {"com.brave.terminal", kBraveTerminal},
});

constexpr auto kPasteEditors =
    std::to_array<std::string_view>({"dev.zed.zed", "dev.zed.zed-preview", "dev.zed.zed-nightly", "zed"});

// An absent id is in no table. The entries must be lower-case, because only the id is converted
// before the whole-string comparison.
bool listed(std::optional<std::string_view> id, auto const& table) {
  if (!id) return false;
  auto lower = unicode::to_lower(*id);
  for (auto known : table)
    if (known == lower) return true;
  return false;
}

// Looks at a single byte and knows only ASCII. Capitals give false, so callers lower-case their
// text first, and the bytes of an accented letter count as a word break.
bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

// The Terminal is returned by value and its name views a string literal, so the result stays valid
// after the argument is gone.
std::optional<Terminal> terminal_named(std::optional<std::string_view> name) {
  if (!name) return std::nullopt;
  auto lower = unicode::to_lower(*name);
  for (const auto& known : kNames)
    if (known.name == lower) return known.terminal;
  return std::nullopt;
}

std::optional<Terminal> terminal_of(const Identity& identity) {
  // The order is the precedence. An absent or unknown part just falls through to the next one, so
  // an unrecognised desktop id does not hide a known executable such as "gnome-terminal-server".
  for (const auto* name : {&identity.desktop_id, &identity.wm_class, &identity.wm_instance, &identity.executable})
    if (auto found = terminal_named(*name)) return found;
  return std::nullopt;
}

bool is_terminal(std::optional<std::string_view> id) { return terminal_named(id).has_value(); }

bool pastes_without_text_element(std::optional<std::string_view> id) {
  return is_terminal(id) || listed(id, kPasteEditors);
}

// Surrounding white space and case do not matter, but the rest must be equal: " Claude " gives
// "claude-code", while "claude-dev" gives nothing.
std::optional<std::string> agent_for_name(std::string_view name) {
  auto key = unicode::to_lower(unicode::trim(name));
  if (key == "claude") return "claude-code";
  if (key == "codex" || key == "codex-app-server") return "codex";
  if (key == "opencode") return "opencode";
  if (key == "pi") return "pi";
  return std::nullopt;
}

std::optional<std::string> agent_for_path(std::string_view path) {
  if (path.empty()) return std::nullopt;
  auto slash = path.rfind('/');
  // The file name outranks the directories: "/x/.opencode/bin/codex" gives "codex", not
  // "opencode". A path without a slash is taken as a bare file name.
  if (auto by_name = agent_for_name(slash == std::string_view::npos ? path : path.substr(slash + 1))) return by_name;
  // Directories are tried for executables whose own name says nothing. In
  // "/x/node_modules/@openai/codex/bin/codex.js" the last component is not a known name, yet the
  // fragment still yields "codex".
  auto lower = unicode::to_lower(path);
  struct Fragment {
    std::string_view part, agent;
  };
  // The slashes at both ends make each fragment match complete directory names, so
  // "/.local/share/claude-old/" is not taken for Claude. Fragments are compared with the
  // lower-cased path and must be lower-case themselves.
  for (auto [part, agent] :
       {Fragment{"/.local/share/claude/", "claude-code"},
        Fragment{"/node_modules/@anthropic-ai/claude-code/", "claude-code"},
        Fragment{"/node_modules/@openai/codex/", "codex"}, Fragment{"/.opencode/bin/", "opencode"}})
    if (lower.find(part) != std::string::npos) return std::string(agent);
  return std::nullopt;
}

bool contains_whole_word(std::string_view text, std::string_view word) {
  // An empty word would be found at every position, so it is ruled out before the search.
  if (word.empty()) return false;
  // A rejected occurrence does not end the search, which resumes one byte later. In "xclaude
  // claude" the hit at 1 fails because of the "x" before it, and the one at 8 is accepted.
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    bool before = at > 0 && lower_or_digit(text[at - 1]);
    auto end = at + word.size();
    bool after = end < text.size() && lower_or_digit(text[end]);
    if (!before && !after) return true;
  }
  return false;
}

std::optional<std::string> agent_for_title(std::string_view title) {
  // contains_whole_word compares case exactly and its boundary test sees only lower-case letters,
  // so both depend on this conversion.
  auto lower = unicode::to_lower(title);
  // The order settles titles that name more than one agent: "claude - opencode" gives "opencode".
  if (contains_whole_word(lower, "opencode")) return "opencode";
  if (contains_whole_word(lower, "claude")) return "claude-code";
  if (contains_whole_word(lower, "codex")) return "codex";
  // So short a word is accepted only at the start of the title: "pi: build" counts, "pip install"
  // and "raspberry pi" do not. The size test keeps lower[2] within the string.
  if (lower == "pi" || (lower.starts_with("pi") && lower.size() > 2 && !lower_or_digit(lower[2]))) return "pi";
  return std::nullopt;
}

}  // namespace quorbit::core::dictation::terminals
