// Text capture after its shutter (the region, its sources and the shutter are those of
// every screenshot, see screenshot.h): the region's text is recognised (Tesseract on this
// platform), checked, stored as a text item whose context carries the same text as its
// recognised text, and shown as a text card. A region without readable text stores
// nothing: "No text was found in that area. Select a region containing readable text
// and try again."; more than 4 MB: "The captured text is too large (maximum 4 MB).".
//
// Threading: blocks its caller (a capture task on the blocking pool); recognition runs
// on the blocking pool.
#pragma once

#include <expected>
#include <string>

#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"
#include "library/types.h"

namespace quorbit::desktop::capture {

// picture: the text region as captured (PNG, or pixels only); context: its capture
// context of mode "text"; sources: the snapshot taken with the capture, from which the
// background reading chooses the sources under the region again. The id the text item got, or the sentence the capture
// ends with. A failed library save is reported in its own dialog and does not fail this.
std::expected<std::string, std::string> finish_text_capture(const window_shell::AppHandle& app,
                                                            const platform::Capture& picture,
                                                            library::CaptureContext context,
                                                            records::SourceContext sources = {});

}  // namespace quorbit::desktop::capture
