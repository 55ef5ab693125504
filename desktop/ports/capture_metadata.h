#pragma once
// The capture metadata (area, windows, size) remembered for the captures still shown, by
// capture id and by the SHA-256 of a PNG, as other features reach it. Offered by the
// capture feature's state; absent when that state is not managed (nothing is remembered).
// Thread-safe: each operation takes the caches' own mutexes, one at a time.
#include <optional>
#include <string>

#include "desktop/records/capture_context.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::ports {

struct CaptureMetadataCache {
  virtual ~CaptureMetadataCache() = default;
  // The metadata of the capture with this id; absent: none.
  virtual std::optional<records::CaptureMetadata> metadata_for_capture(const window_shell::AppHandle& app,
                                                                       const std::string& id) = 0;
  // The metadata of the picture whose PNG has this SHA-256 (hex); absent: none.
  virtual std::optional<records::CaptureMetadata> metadata_for_image(const window_shell::AppHandle& app,
                                                                     const std::string& key) = 0;
  // Forgets the capture's metadata once no editor and no card shows it; absent: nothing.
  virtual void release_metadata_if_unused(const window_shell::AppHandle& app, const std::string& id) = 0;
};

}  // namespace quorbit::desktop::ports
