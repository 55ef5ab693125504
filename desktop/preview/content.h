// What a preview card shows and its card-sized image (records/preview_content.h) under
// the preview's names, with the two helpers that start work or read files: the card
// image made on the blocking pool and a PNG file opened at launch.
//
// Threading: prepare_card_image starts a blocking task and returns at once; read_image
// reads the file on the calling thread.
#pragma once

#include <expected>
#include <filesystem>
#include <future>
#include <string>

#include "desktop/platform/types.h"
#include "desktop/preview/card.h"
#include "desktop/records/editor_capture.h"
#include "desktop/records/preview_content.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::preview {

// Starts the card image of a new capture on the blocking pool: from its decoded pixels
// when it has them, else from its PNG. native: the platform draws cards itself.
std::shared_future<records::CardImageResult> prepare_card_image(const window_shell::AppHandle& app, records::Png png,
                                                                records::Pixels pixels);
std::shared_future<records::CardImageResult> prepare_card_image(bool native, records::Png png, records::Pixels pixels);

// A PNG file opened at launch as a capture; its data URL holds the file's bytes as read.
//   "Could not open {path}: {system text}", "Choose a PNG image to preview.",
//   "The PNG could not be decoded: {reason}".
std::expected<records::EditorCapture, std::string> read_image(const std::filesystem::path& path);

}  // namespace quorbit::desktop::preview
