// Decoding the other screenshot application's clipboard index (index.json) into entries
// ready to import. Reads no files and writes nothing.
//
// index.json: a JSON array; each element an object (unknown keys ignored; of a key given
// twice the later value counts):
//   "identifier"                         string, required  UUID in any standard form
//   "kind"                               string, required  text | link | file | image (else text, with a payload)
//   "payloadText"                        string or null    the text; file paths one per line
//   "previewText"                        string            used for pictures only
//   "sourceApplicationBundleIdentifier"  string or null
//   "sourceApplicationName"              string or null
//   "recognizedAgentSessionIdentifier"   string or null
//   "copiedAt"                           string or number, required  RFC 3339, or seconds since 2001-01-01Z
//   "sensitivity"                        string            "ordinary"/"" ordinary; anything else secret
//   "isPinned"                           boolean
//   "payloadByteCount"                   integer           picture bytes
//   "imagePixelWidth", "imagePixelHeight"  u32 or null
// An element that breaks these types is counted as unreadable and skipped.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard/entry/entry.h"
#include "core/json/json.h"

namespace quorbit::clipboard::ostrand {

struct Imported {
  Entry entry;                            // the entry to store; id is the lower-case UUID
  std::string identifier;                 // upper-case hyphenated UUID
  std::optional<std::string> image_file;  // pictures: "<IDENTIFIER>.png" in the other Images folder
  std::string thumbnail_file;             // "<IDENTIFIER>.jpg" in the other Thumbnails folder
};

struct Decoded {
  std::vector<Imported> entries;  // in index order
  std::size_t unreadable = 0;     // elements skipped
};

// The JSON reader's error when the bytes are not one JSON array.
[[nodiscard]] std::expected<Decoded, core::json::JsonError> decode_index(std::string_view bytes);

}  // namespace quorbit::clipboard::ostrand
