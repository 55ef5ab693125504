// Text recognition with Tesseract 5 and its English model: a warm pool of worker
// threads, each owning one engine for its whole life (an engine is not safe to share
// between threads, and starting one costs about 100 ms, so they are kept).
//
// One recognition: each strip of the image (recognition_rules.h) is cut into bands on
// rows without text, one band per engine, and a layout pass per band finds the text
// lines, all bands at once; the lines are then recognised in parallel on the pool, each
// on its own crop (inverted when it is light on dark, enlarged when its text is small),
// and split where a gap is wider than the text is high, since screens set separate
// labels side by side. Lines read in two strips are merged by the strips' duplicate
// rule, which also puts the lines of several bands back in reading order.
//
// Thread-safe: any thread may call recognize and warm_up; jobs of concurrent callers
// share the pool.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "desktop/platform/linux/screen_reading/vision/recognition_rules.h"

namespace quorbit::platform::vision {

// The sentence of a missing English model.
inline constexpr std::string_view kNoEnglishData = "English text recognition data is not installed.";

class TextRecognizer {
 public:
  struct Options {
    std::string data_path;  // folder holding eng.traineddata; empty: Tesseract's own search
    unsigned workers = 0;   // engines; 0: one per processor this process may run on (at most 8)
    // An engine idle this long is ended (each holds about 15 MB of models and buffers);
    // the next job starts it again.
    std::chrono::milliseconds idle_release{30'000};
    // After keep_warm, idle engines stay this long instead (a person who reads text off
    // the screen once is likely to again), unless the system is short of memory.
    std::chrono::milliseconds kept_after_capture{600'000};
  };

  explicit TextRecognizer(Options options);
  TextRecognizer();
  ~TextRecognizer();
  TextRecognizer(const TextRecognizer&) = delete;
  TextRecognizer& operator=(const TextRecognizer&) = delete;

  // The lines of an 8-bit grey image, in reading order within each strip; errors are
  // sentences. An image without text gives no lines.
  std::expected<std::vector<RecognizedLine>, std::string> recognize(const cv::Mat& gray);

  // Starts every engine and reads a sample card drawn in memory, once per recogniser;
  // later calls repeat the first outcome.
  std::expected<void, std::string> warm_up();

  // A text capture has begun: every worker whose engine was ended starts it again now,
  // in the background, and idle engines are kept for `kept_after_capture` from now
  // rather than `idle_release`, unless the system is short of memory (less than a tenth
  // of it available, or tasks stalled on memory more than a tenth of the last ten
  // seconds; looked at every `idle_release`). Returns at once.
  void keep_warm();

  // Whether warm_up has run to its end.
  bool warmed_up() const;

  std::size_t workers() const;
  // Engines running now: they start with the first job each worker takes (or keep_warm)
  // and end when it has been idle for `idle_release` (or as keep_warm says).
  std::size_t engines() const;

  // The recogniser of the process, made on first use and never destroyed.
  static TextRecognizer& shared();

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace quorbit::platform::vision
