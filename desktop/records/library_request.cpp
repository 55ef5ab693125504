// The library request's wire form. See library_request.h.
#include "desktop/records/library_request.h"

namespace quorbit::desktop::records {

core::json::Value to_json(const LibraryRequest& request) {
  if (request.kind == LibraryRequest::Kind::search) return {{"kind", "search"}, {"query", request.text}};
  return {{"kind", "reveal"}, {"id", request.text}};
}

}  // namespace quorbit::desktop::records
