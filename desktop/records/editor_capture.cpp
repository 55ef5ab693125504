// A capture's pending PNG. See editor_capture.h.
#include "desktop/records/editor_capture.h"

#include "core/ids/ids.h"

namespace quorbit::desktop::records {

std::shared_ptr<const PendingPng> PendingPng::finished(Bytes bytes) {
  std::promise<Result> ready;
  ready.set_value(std::move(bytes));
  return std::make_shared<const PendingPng>(ready.get_future().share());
}

const std::string& PendingPng::data_url() const {
  // Made once: every editor page and card that asks shares the one text (megabytes for
  // a large screen), and a capture nobody opens never pays for it.
  std::call_once(url_once_, [this] {
    const auto& bytes = wait();
    if (bytes && *bytes) url_ = "data:image/png;base64," + core::base64_encode(**bytes);
  });
  return url_;
}

}  // namespace quorbit::desktop::records
