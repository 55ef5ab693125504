// A capture on its way to an editor window or a preview card. Its JSON has these five
// keys in this order: id, data_url, width, height, is_full_page.
//
// A new screenshot is registered and shown before its PNG exists: the platform hands
// over pixels, the card is drawn from them, and the PNG is encoded on the blocking pool
// meanwhile. Such a capture carries the encode as a PendingPng, shared by every copy of
// the capture (the card's, the editor registry's, the library's pending save); whoever
// needs the picture itself (the save, the automatic copy, the data URL an editor page
// reads) waits for it. A capture whose bytes are already known has a data URL and no
// PendingPng.
#pragma once

#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "core/json/json.h"

namespace quorbit::desktop::records {

// One PNG that an encoder finishes after its capture was made. Thread-safe; never
// changes once finished.
class PendingPng {
 public:
  using Bytes = std::shared_ptr<const std::string>;
  using Result = std::expected<Bytes, std::string>;  // the bytes, or the encoder's sentence

  explicit PendingPng(std::shared_future<Result> job) : job_(std::move(job)) {}
  // A PNG that is there already.
  static std::shared_ptr<const PendingPng> finished(Bytes bytes);

  // Waits for the encoder.
  const Result& wait() const { return job_.get(); }
  // "data:image/png;base64,…" of the bytes, made on first use and kept (waits for the
  // encoder); empty when the encode failed.
  const std::string& data_url() const;

 private:
  std::shared_future<Result> job_;
  mutable std::once_flag url_once_;
  mutable std::string url_;  // written once under url_once_
};

struct EditorCapture {
  std::string id;             // a new version 4 UUID, lower-case, for every capture
  std::string data_url;       // "data:image/png;base64," + the PNG bytes; empty while `png` encodes
  std::uint32_t width = 0;    // pixels
  std::uint32_t height = 0;   // pixels
  bool is_full_page = false;  // true only for scrolling captures
  // The PNG still being encoded when the capture was made, or null; not part of its JSON.
  std::shared_ptr<const PendingPng> png = nullptr;

  // The data URL, waiting for the pending PNG when there is no other (empty when its
  // encode failed).
  const std::string& picture_url() const { return data_url.empty() && png ? png->data_url() : data_url; }

  // Equal pictures: the same pending PNG, or the same data URL.
  friend bool operator==(const EditorCapture& a, const EditorCapture& b) {
    if (a.id != b.id || a.width != b.width || a.height != b.height || a.is_full_page != b.is_full_page) return false;
    if (a.data_url.empty() && b.data_url.empty() && a.png == b.png) return true;
    return a.picture_url() == b.picture_url();
  }
};

// The stored edits an editor was opened with.
struct OpenedEdits {
  std::string base_path;       // the picture beneath the edits, in the library
  core::json::Value document;  // the stored annotation document
};

inline core::json::Value to_json(const EditorCapture& c) {
  return {{"id", c.id},
          {"data_url", c.picture_url()},
          {"width", c.width},
          {"height", c.height},
          {"is_full_page", c.is_full_page}};
}

}  // namespace quorbit::desktop::records
