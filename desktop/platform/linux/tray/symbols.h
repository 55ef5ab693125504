// Symbol images on Linux: the front end names its icons by the symbol names of the Mac's
// symbol library ("gearshape", "doc.on.doc"); here each name maps to a glyph of the
// installed symbolic icon theme (Adwaita), drawn from its SVG with librsvg.
//
// Drawing: the glyph at 66.24 pixels in the middle of a 96 × 96 canvas; its ink (alpha
// 41 and up) is found, and the glyph is drawn again so that the ink's longer side is
// 90.24 pixels and the ink is centred on (48, 48). Only the alpha matters: the page uses
// the image as a mask. The theme has one stroke, so every weight draws the same glyph.
//
// Threading: render is thread-safe (no GTK; each call draws on its
// own surfaces). The theme's folder is indexed once, on first use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbit::platform::linux_symbols {

// The icon theme's name for a symbol ("gearshape" → "emblem-system"), without the
// "-symbolic" suffix; none for a symbol the theme has no glyph for.
std::optional<std::string_view> theme_icon(std::string_view symbol);

enum class Drawn { image, no_icon, failed };
struct Rendering {
  Drawn outcome = Drawn::failed;
  std::string png{};  // the 96 × 96 PNG when outcome is image
};
// Draws one symbol. no_icon: the theme has no glyph for it (or its file is missing);
// failed: drawing or encoding failed, or the glyph has no ink.
Rendering render(std::string_view symbol);

}  // namespace quorbit::platform::linux_symbols
