// Opening a PNG file named on the command line ("--preview PATH", with "--pin-preview"
// to pin it) as a new imported capture: read and checked on the blocking pool, saved to
// the library, shown as a preview card. Whatever fails is shown once, in the message
// "Could not open screenshot" (on standard error while the shell shows no dialogs).
//
//   failure                     sentence
//   file unreadable             "Could not open {path}: {system text}"
//   not a PNG                   "Choose a PNG image to preview."
//   PNG not decodable           "The PNG could not be decoded: {decoder text}"
//   an update restart approved  the updater's sentence
//   card not shown              the preview's sentence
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

#include "desktop/capture/editor_capture.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::app {

using capture::EditorCapture;  // its data URL holds the file's bytes exactly as read

// Reads the whole file and decodes it to check it and learn its size. Blocking.
std::expected<EditorCapture, std::string> read_image(const std::filesystem::path& path);

// The images task, run to its end on the calling thread; the failure it showed, if any.
std::expected<void, std::string> open_image(const window_shell::AppHandle& app, const std::string& path, bool pin);
// Starts open_image on the task pool without waiting for it.
void open_image_at_launch(const window_shell::AppHandle& app, std::string path, bool pin);

}  // namespace quorbit::desktop::app
