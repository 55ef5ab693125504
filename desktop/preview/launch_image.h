// Opening a PNG file named on the command line ("--preview PATH", with "--pin-preview"
// to pin it) as a new imported capture: read and checked on the blocking pool, saved to
// the library, shown as a preview card. Whatever fails is shown once, in the message
// "Could not open screenshot" (a message dialog, and a line on standard error).
//
//   failure                     sentence
//   file unreadable             "Could not open {path}: {system text}"
//   not a PNG                   "Choose a PNG image to preview."
//   PNG not decodable           "The PNG could not be decoded: {decoder text}"
//   an update restart approved  the updater's sentence
//   card not shown              the preview's sentence
//   card not found to pin       "The image preview is unavailable."
//   pinning failed              the preview's sentence
//   pin never ready (10 s)      "The pin did not become ready for the resize check."
//   a resize gesture failed     the platform's sentence
//
// With "--pin-preview" and any of QUORBIT_PIN_RESIZE_CHECK, TALVENMARK_PIN_RESIZE_CHECK,
// TALVEN_PIN_RESIZE_CHECK present (even empty), the pin is driven through three cycles
// of the resize gestures 1000, 1000, 1000, -1000, -1000, -1000, 300, 300 (200 ms apart),
// each ending in the line "[pin-resize-check] large/small cycle N complete".
//
// A failed library save is not a failure of the task: the library reports it and the
// card is still shown.
//
// Threading: open_image_at_launch returns at once; the task runs on the task pool and
// holds an activity lease until it ends.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "desktop/window_shell/app.h"

namespace quorbit::desktop::preview {

// The images task, run to its end on the calling thread; the failure it showed, if any.
std::expected<void, std::string> open_image(const window_shell::AppHandle& app, const std::string& path, bool pin);
// Starts open_image on the task pool without waiting for it.
void open_image_at_launch(const window_shell::AppHandle& app, std::string path, bool pin);

}  // namespace quorbit::desktop::preview
