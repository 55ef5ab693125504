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

using records::BookmarkContent;
using records::capture_png;
using records::card_image;
using records::card_image_height;
using records::card_image_width;
using records::CardImage;
using records::CardImageResult;
using records::color_content;
using records::ColorContent;
using records::content_fingerprint;
using records::decode_rgba;
using records::decoded_card_pixels;
using records::EditorCapture;
using records::image_assets;
using records::image_required_sentence;
using records::ImagePreviewAssets;
using records::max_image_pixels;
using records::Pixels;
using records::Png;
using records::png_bytes;
using records::PreviewContent;
using records::Rgb;
using records::same_content;
using records::TextContent;
using records::VoiceCardContext;
using records::with_card_image;
using window_shell::AppHandle;

// Starts the card image of a new capture on the blocking pool: from its decoded pixels
// when it has them, else from its PNG. native: the platform draws cards itself.
std::shared_future<CardImageResult> prepare_card_image(const AppHandle& app, Png png, Pixels pixels);
std::shared_future<CardImageResult> prepare_card_image(bool native, Png png, Pixels pixels);

// A PNG file opened at launch as a capture; its data URL holds the file's bytes as read.
//   "Could not open {path}: {system text}", "Choose a PNG image to preview.",
//   "The PNG could not be decoded: {reason}".
std::expected<EditorCapture, std::string> read_image(const std::filesystem::path& path);

}  // namespace quorbit::desktop::preview
