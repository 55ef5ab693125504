// Measures text as the editor page draws its text annotations: Nunito semibold, the
// font files the front end's build carries (read from the files embedded in the
// program), set with Pango.
//
// Thread-safe: each thread keeps its own Pango font map (a font map must not be shared
// between threads); the font files are written to a private folder once per process.
#pragma once

#include <string_view>
#include <utility>

namespace quorbit::platform::vision {

// Width and height in pixels of text set at font_size pixels; a size that is not a
// positive finite number is taken as 24. Never fails: without the embedded font the
// nearest installed sans-serif semibold font measures.
std::pair<double, double> measure_text(std::string_view text, double font_size);

// Whether the embedded Nunito font files were found and loaded.
bool editor_font_loaded();

}  // namespace quorbit::platform::vision
