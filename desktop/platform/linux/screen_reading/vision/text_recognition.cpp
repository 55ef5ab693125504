// Tesseract text recognition on a warm pool of engines; see text_recognition.h.
#include "desktop/platform/linux/screen_reading/vision/text_recognition.h"

#include <malloc.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/process/process.h"
#include "core/regex/text.h"

namespace quorbit::platform::vision {

namespace {

constexpr unsigned kMaxWorkers = 8;
constexpr int kLineMargin = 3;   // pixels kept around a line's layout box
constexpr int kLinePadding = 8;  // white border added around a line crop
// Lines lower than this are enlarged to it: small text loses words below it, while the
// recogniser scales every line to its own fixed height anyway, so a larger target only
// costs time (at 40 px a 13 px line took twice as long for the same words).
constexpr double kLineHeight = 16;
constexpr double kMaxEnlarge = 4;
constexpr int kMinBandHeight = 200;       // a layout pass is split into bands no lower than this
constexpr int kQuietEdges = 4;            // a row with at most this many edges holds no text
constexpr float kMinWordConfidence = 25;  // below this a "word" is almost always an icon or a rule
// Solid ink blocks (a redaction's fill) at least this many pixels across both ways are
// painted over before reading; text strokes, even a bold headline's, are thinner.
constexpr int kSolidBlock = 13;

using Lines = std::vector<RecognizedLine>;
template <class T>
using Outcome = std::expected<T, std::string>;

// What a pool job hands back. Not an expected: g++ 12 warns falsely about freeing one
// that holds a vector inside a packaged task.
template <class T>
struct Done {
  std::optional<T> value;
  std::string error;
};
template <class T>
Done<T> done(Outcome<T> outcome) {
  if (!outcome) return {std::nullopt, std::move(outcome.error())};
  return {std::move(*outcome), {}};
}
template <class T>
Outcome<T> outcome(std::future<Done<T>>& future) {
  auto d = future.get();
  if (!d.value) return std::unexpected(std::move(d.error));
  return std::move(*d.value);
}

struct Engine {
  std::unique_ptr<tesseract::TessBaseAPI> api;
  std::optional<std::string> error;  // why the engine could not start; every job then fails with it
};

// The answer to a job asked for once the pools have stopped at the program's end.
constexpr std::string_view kStopped = "Text recognition has stopped because the program is ending.";

// Whether an engine was started: false when it was already running or could not start.
bool start_engine(Engine& engine, const std::string& data_path) {
  if (engine.api || engine.error) return false;
  // Tesseract's messages go nowhere. The setting is one for the whole process, so it is
  // made once, before any engine starts (engines starting side by side each wrote it).
  static std::once_flag quiet;
  std::call_once(quiet, [] { tesseract::TessBaseAPI().SetVariable("debug_file", "/dev/null"); });
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  if (api->Init(data_path.empty() ? nullptr : data_path.c_str(), "eng", tesseract::OEM_LSTM_ONLY) != 0) {
    engine.error = std::string(kNoEnglishData);
    return false;
  }
  engine.api = std::move(api);
  return true;
}

// Dark ink on a light ground: the image, inverted when it is mostly dark, with every
// solid block of ink painted in the ground's white. Tesseract takes a line that touches
// such a block (a redaction over one word of it) for a picture and reads none of its
// words. A block is solid when an opening by kSolidBlock keeps it, it fills its box
// (a dark bar with light words in it has holes) and it is not much taller than wide
// (a very large "I" or "l" is a filled bar too). Blocks along the image's edge (a
// window's bars and frames) stay: painting them over loses lines beside them.
// Whether some row of the ink holds a run of kSolidBlock inked pixels: a solid block
// needs kSolidBlock of them, and text rarely has one, so most lines and bands skip the
// opening and the labelling (OpenCV's own threads, on top of the pool's, made them cost
// a quarter of a dense page's reading).
bool has_long_run(const cv::Mat& ink) {
  for (int y = 0; y < ink.rows; ++y) {
    const std::uint8_t* row = ink.ptr<std::uint8_t>(y);
    int run = 0;
    for (int x = 0; x < ink.cols; ++x) {
      run = row[x] ? run + 1 : 0;
      if (run >= kSolidBlock) return true;
    }
  }
  return false;
}

cv::Mat readable(const cv::Mat& gray) {
  cv::Mat image = cv::mean(gray)[0] < 128 ? cv::Mat(255 - gray) : gray.clone();
  if (image.rows < kSolidBlock || image.cols < kSolidBlock) return image;
  cv::Mat ink, solid;
  cv::threshold(image, ink, 96, 255, cv::THRESH_BINARY_INV);
  if (!has_long_run(ink)) return image;
  cv::morphologyEx(ink, solid, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, {kSolidBlock, kSolidBlock}));
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(solid, labels, stats, centroids, 8, CV_32S);
  for (int i = 1; i < n; ++i) {
    const int width = stats.at<int>(i, cv::CC_STAT_WIDTH), height = stats.at<int>(i, cv::CC_STAT_HEIGHT);
    const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP), width, height);
    const double filled = double(cv::countNonZero(ink(box))) / (double(width) * height);
    const bool inside = box.x > 0 && box.y > 0 && box.x + width < image.cols && box.y + height < image.rows;
    if (inside && filled >= 0.98 && width * 2 >= height) image(box).setTo(255);
  }
  return image;
}

// The text lines a layout pass finds in a grey image, as boxes of that image.
std::vector<cv::Rect> layout_lines(tesseract::TessBaseAPI& api, const cv::Mat& gray) {
  cv::Mat image = readable(gray);
  api.SetPageSegMode(tesseract::PSM_AUTO);
  api.SetImage(image.data, image.cols, image.rows, 1, static_cast<int>(image.step));
  api.SetSourceResolution(96);
  std::vector<cv::Rect> lines;
  std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
  if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
    do {
      int left = 0, top = 0, right = 0, bottom = 0;
      if (!tesseract::PTIsTextType(it->BlockType())) continue;
      if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom) && right - left >= 3 &&
          bottom - top >= 3)
        lines.emplace_back(left, top, right - left, bottom - top);
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  api.Clear();
  return lines;
}

// Row ranges of gray that cut it into about `parts` bands of equal height, each cut on a
// row without text (at most kQuietEdges changes of brightness along it) nearest to
// the even cut, so that one layout pass per band finds the same lines as one over the
// whole. A cut with no quiet row within a third of a band is left out.
std::vector<cv::Range> layout_bands(const cv::Mat& gray, unsigned parts) {
  const int rows = gray.rows;
  const int n = std::min(static_cast<int>(parts), rows / kMinBandHeight);
  if (n <= 1 || gray.cols < 2) return {cv::Range(0, rows)};
  cv::Mat edges;
  cv::absdiff(gray.colRange(1, gray.cols), gray.colRange(0, gray.cols - 1), edges);
  cv::threshold(edges, edges, 24, 1, cv::THRESH_BINARY);
  cv::Mat per_row;
  cv::reduce(edges, per_row, 1, cv::REDUCE_SUM, CV_32S);
  const int band = rows / n;
  std::vector<cv::Range> out;
  int top = 0;
  for (int i = 1; i < n; ++i) {
    const int even = i * band;
    std::optional<int> cut;
    for (int d = 0; d <= band / 3 && !cut; ++d) {
      for (int y : {even - d, even + d})
        if (!cut && y > top && y < rows && per_row.at<int>(y) <= kQuietEdges) cut = y;
    }
    if (!cut) continue;
    out.emplace_back(top, *cut);
    top = *cut;
  }
  out.emplace_back(top, rows);
  return out;
}

struct Word {
  std::string text;
  cv::Rect box;  // pixels of the whole image
  float confidence = 0;
};

// Consecutive words closer than the line is high form one recognised line.
Lines split_at_gaps(const std::vector<Word>& words, double gap) {
  Lines out;
  std::optional<cv::Rect> last;
  float confidence_sum = 0;
  std::size_t count = 0;
  auto close = [&] {
    if (count == 0) return;
    out.back().confidence = confidence_sum / static_cast<float>(count) / 100.0F;
    confidence_sum = 0;
    count = 0;
  };
  for (const auto& w : words) {
    if (!last || w.box.x - (last->x + last->width) > gap) {
      close();
      out.push_back({w.text, core::geometry::Rect::of(w.box.x, w.box.y, w.box.width, w.box.height), 0});
    } else {
      auto& line = out.back();
      line.text += ' ';
      line.text += w.text;
      line.box = line.box.union_with(core::geometry::Rect::of(w.box.x, w.box.y, w.box.width, w.box.height));
    }
    confidence_sum += w.confidence;
    ++count;
    last = w.box;
  }
  close();
  return out;
}

// Recognises one line of gray at box (pixels of gray); offset_y moves it into the whole image.
Outcome<Lines> recognize_line(tesseract::TessBaseAPI& api, const cv::Mat& gray, cv::Rect box, int offset_y) {
  const cv::Rect area =
      cv::Rect(box.x - kLineMargin, box.y - kLineMargin, box.width + 2 * kLineMargin, box.height + 2 * kLineMargin) &
      cv::Rect(0, 0, gray.cols, gray.rows);
  cv::Mat crop = readable(gray(area));
  const double scale = std::clamp(kLineHeight / box.height, 1.0, kMaxEnlarge);
  if (scale > 1) cv::resize(crop, crop, cv::Size(), scale, scale, cv::INTER_CUBIC);
  cv::copyMakeBorder(crop, crop, kLinePadding, kLinePadding, kLinePadding, kLinePadding, cv::BORDER_CONSTANT, 255);
  api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  api.SetImage(crop.data, crop.cols, crop.rows, 1, static_cast<int>(crop.step));
  api.SetSourceResolution(static_cast<int>(96 * scale));
  if (api.Recognize(nullptr) != 0) {
    api.Clear();
    return std::unexpected("Text recognition could not read a line of the image.");
  }
  std::vector<Word> words;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it && !it->Empty(tesseract::RIL_WORD)) {
    do {
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
      int left = 0, top = 0, right = 0, bottom = 0;
      const float confidence = it->Confidence(tesseract::RIL_WORD);
      if (!text || text[0] == 0 || confidence < kMinWordConfidence ||
          !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
        continue;
      if (core::text::trim(text.get()).empty()) continue;
      auto unscale = [&](int v, int origin) {
        return origin + static_cast<int>(std::lround((v - kLinePadding) / scale));
      };
      const int x0 = unscale(left, area.x), x1 = unscale(right, area.x);
      const int y0 = unscale(top, area.y + offset_y), y1 = unscale(bottom, area.y + offset_y);
      words.push_back({text.get(), cv::Rect(x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)), confidence});
    } while (it->Next(tesseract::RIL_WORD));
  }
  api.Clear();
  return split_at_gaps(words, box.height);
}

// Whether the system asks for memory back: less than a tenth of it is available, or
// tasks have waited for memory more than a tenth of the last ten seconds.
bool memory_is_short() {
  std::ifstream meminfo("/proc/meminfo");
  double total = 0, available = -1;
  for (std::string key; meminfo >> key;) {
    double kb = 0;
    meminfo >> kb;
    if (key == "MemTotal:") total = kb;
    if (key == "MemAvailable:") available = kb;
    meminfo.ignore(64, '\n');
  }
  if (total > 0 && available >= 0 && available < total / 10) return true;
  std::ifstream pressure("/proc/pressure/memory");
  std::string kind, avg10;
  if (pressure >> kind >> avg10 && kind == "some" && avg10.starts_with("avg10="))
    return std::strtod(avg10.c_str() + 6, nullptr) > 10;
  return false;
}

// A white card with a thin black frame and two short lines of text, drawn in memory.
cv::Mat sample_card() {
  cv::Mat card(400, 800, CV_8UC1, cv::Scalar(255));
  cv::rectangle(card, cv::Rect(10, 10, 780, 380), cv::Scalar(0), 2);
  cv::putText(card, "Quorbit reads text", cv::Point(60, 170), cv::FONT_HERSHEY_SIMPLEX, 1.6, cv::Scalar(0), 3);
  cv::putText(card, "on this computer", cv::Point(60, 260), cv::FONT_HERSHEY_SIMPLEX, 1.6, cv::Scalar(0), 3);
  return card;
}

}  // namespace

// The engines hold Tesseract's word lists through a cache of its own, a static object
// made when the first engine starts. The process's end destroys it while the workers
// still run, and an engine ended after that (an idle engine's release falls due) or
// started (a job asked for during the end) works on freed memory: the heap is corrupted
// and the program aborts on its way out. So every pool stops at the program's end
// before that cache goes: each worker finishes the job it is running and ends its
// engine, waiting jobs are answered with kStopped, and later ones at once.
struct TextRecognizer::Pool {
  explicit Pool(Options o)
      : options(std::move(o)),
        worker_count(options.workers ? options.workers : std::min(kMaxWorkers, core::process::allowed_cpus())) {
    {
      std::lock_guard lock(mutex);
      for (unsigned i = 0; i < worker_count; ++i) threads.emplace_back([this] { run(); });
    }
    std::lock_guard lock(live().mutex);
    live().pools.push_back(this);
  }
  ~Pool() {
    {
      // Not while the program's end is stopping this pool: it is stopped by then.
      std::lock_guard lock(live().mutex);
      std::erase(live().pools, this);
    }
    stop();
  }

  // The job a worker runs, and its answer when it will not run.
  struct Job {
    std::function<void(Engine&)> run;
    std::function<void()> abandon;
  };

  // Ends the workers: the job each is running is finished and its engine ended; waiting
  // jobs are abandoned. Returns once every worker has ended (a worker that asks for the
  // stop itself is left to end on its own).
  void stop() {
    std::deque<Job> left;
    std::vector<std::jthread> ending;
    {
      std::lock_guard lock(mutex);
      stopping = true;
      left.swap(jobs);
      ending.swap(threads);
    }
    wake.notify_all();
    for (auto& job : left) job.abandon();
    for (auto& thread : ending) {
      if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
      else if (thread.joinable())
        thread.join();
    }
  }

  // Every pool of the process, for its end. Never destroyed: pools end while the
  // process's static objects are being destroyed.
  struct Live {
    std::mutex mutex;
    std::vector<Pool*> pools;
  };
  static Live& live() {
    static auto& pools = *new Live;
    return pools;
  }
  static void stop_every_pool() {
    std::lock_guard lock(live().mutex);
    for (auto* pool : live().pools) pool->stop();
  }

  // Starts the worker's engine if it has none. The first engine of the process makes
  // Tesseract's cache; the pools' stop is registered for the program's end right after
  // it, so that it runs before the cache is destroyed (exit handlers run last first).
  void start(Engine& engine) {
    if (!start_engine(engine, options.data_path)) return;
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(&Pool::stop_every_pool); });
  }

  // Runs work on the next free worker, with its engine started.
  template <class T>
  std::future<Done<T>> submit(std::function<Outcome<T>(tesseract::TessBaseAPI&)> work) {
    return submit_raw<T>([this, work = std::move(work)](Engine& e) {
      start(e);
      if (e.error) return Outcome<T>(std::unexpected(*e.error));
      try {
        return work(*e.api);
      } catch (const cv::Exception& error) {
        return Outcome<T>(std::unexpected("The image could not be prepared for text recognition: " + error.err));
      } catch (const std::exception& error) {
        return Outcome<T>(std::unexpected(std::string("Text recognition failed: ") + error.what()));
      }
    });
  }

  // `abandoned` runs in place of the work when the pool has stopped.
  template <class T>
  std::future<Done<T>> submit_raw(std::function<Outcome<T>(Engine&)> work, std::function<void()> abandoned = {}) {
    auto answer = std::make_shared<std::promise<Done<T>>>();
    auto future = answer->get_future();
    Job job{[answer, work = std::move(work)](Engine& e) {
              try {
                answer->set_value(done(work(e)));
              } catch (...) {
                answer->set_exception(std::current_exception());
              }
            },
            [answer, abandoned = std::move(abandoned)] {
              if (abandoned) abandoned();
              answer->set_value(Done<T>{std::nullopt, std::string(kStopped)});
            }};
    bool queued = false;
    {
      std::lock_guard lock(mutex);
      if (!stopping) {
        jobs.push_back(std::move(job));
        queued = true;
      }
    }
    if (!queued)
      job.abandon();
    else
      wake.notify_one();
    return future;
  }

  void run() {
    // Tesseract parallelises each line with OpenMP; on top of our pool those teams only
    // oversubscribe the processors (and their spinning waits starve the engines), so
    // this thread runs its parallel regions alone. The setting is per thread.
    omp_set_max_active_levels(0);
    Engine engine;
    std::uint64_t warmed = 0;  // the last keep_warm request this worker answered
    for (;;) {
      std::optional<Job> job;
      {
        std::unique_lock lock(mutex);
        auto ready = [&] { return stopping || !jobs.empty() || warm_requests != warmed; };
        while (!wake.wait_for(lock, options.idle_release, ready)) {
          if (!engine.api) {
            wake.wait(lock, ready);
            break;
          }
          // Idle: the engine goes, and the heap gives the pages it held back to the
          // system; while a text capture keeps it, only when memory is short.
          if (std::chrono::steady_clock::now() < kept_until && !memory_is_short()) continue;
          lock.unlock();
          engine.api.reset();
          --engines;
          malloc_trim(0);
          lock.lock();
        }
        if (stopping) break;
        if (!jobs.empty()) {
          job = std::move(jobs.front());
          jobs.pop_front();
        } else {
          warmed = warm_requests;
        }
      }
      const bool idle = !engine.api;
      if (job)
        job->run(engine);
      else
        start(engine);
      if (idle && engine.api) ++engines;
    }
    if (engine.api) {
      engine.api.reset();
      --engines;
    }
  }

  Options options;
  const unsigned worker_count;
  std::mutex mutex;  // guards jobs, stopping and threads
  std::condition_variable wake;
  std::deque<Job> jobs;
  bool stopping = false;
  std::uint64_t warm_requests = 0;  // keep_warm calls so far; each worker starts its engine on a new one
  std::chrono::steady_clock::time_point kept_until;  // idle engines stay until then (keep_warm)
  std::atomic<bool> warmed_up{false};                // warm_up has run to its end
  std::atomic<std::size_t> engines{0};               // engines started and not yet ended
  std::vector<std::jthread> threads;                 // last: joined before the queue goes away

  std::once_flag warm_once;
  Outcome<void> warm_outcome;
};

TextRecognizer::TextRecognizer(Options options) : pool_(std::make_unique<Pool>(std::move(options))) {}
TextRecognizer::TextRecognizer() : TextRecognizer(Options{}) {}
TextRecognizer::~TextRecognizer() = default;

bool TextRecognizer::warmed_up() const { return pool_->warmed_up.load(); }
std::size_t TextRecognizer::workers() const { return pool_->worker_count; }
std::size_t TextRecognizer::engines() const { return pool_->engines.load(); }

TextRecognizer& TextRecognizer::shared() {
  // Never destroyed: its pool is stopped at the program's end before Tesseract's cache
  // goes (see Pool), and a blocking-pool task still warming it up then is answered.
  static TextRecognizer& recognizer = *new TextRecognizer;
  return recognizer;
}

std::expected<std::vector<RecognizedLine>, std::string> TextRecognizer::recognize(const cv::Mat& gray) {
  assert(gray.type() == CV_8UC1);
  const auto strips = text_strips(gray.rows);
  // The layout passes first: each strip in bands cut between lines of text, so that
  // every engine of the pool has a share (one pass over a whole screen would leave the
  // others waiting for it).
  struct Layout {
    cv::Mat strip;
    int strip_top = 0;  // of the strip in gray
    int band_top = 0;   // of the band in the strip
    std::future<Done<std::vector<cv::Rect>>> boxes;
  };
  std::vector<Layout> layouts;
  std::size_t bands = 0;
  for (const auto& strip : strips) {
    const int top = static_cast<int>(std::floor(strip.top));
    const int bottom = std::min(gray.rows, static_cast<int>(std::ceil(strip.top + strip.height)));
    cv::Mat part = gray.rowRange(top, bottom);
    for (const auto& range : layout_bands(part, static_cast<unsigned>(workers()))) {
      cv::Mat band = part.rowRange(range);
      layouts.push_back(
          {part, top, range.start, pool_->submit<std::vector<cv::Rect>>([band](tesseract::TessBaseAPI& api) {
             return Outcome<std::vector<cv::Rect>>(layout_lines(api, band));
           })});
      ++bands;
    }
  }
  // Then every line on the pool, cropped from its whole strip.
  std::vector<std::future<Done<Lines>>> reads;
  std::optional<std::string> failure;
  for (auto& layout : layouts) {
    auto boxes = outcome(layout.boxes);
    if (!boxes) {
      failure = failure.value_or(boxes.error());
      continue;
    }
    for (auto box : *boxes) {
      box.y += layout.band_top;
      reads.push_back(
          pool_->submit<Lines>([strip = layout.strip, box, top = layout.strip_top](tesseract::TessBaseAPI& api) {
            return recognize_line(api, strip, box, top);
          }));
    }
  }
  Lines lines;
  for (auto& read : reads) {
    auto got = outcome(read);
    if (!got) {
      failure = failure.value_or(got.error());
      continue;
    }
    for (auto& line : *got) lines.push_back(std::move(line));
  }
  if (failure) return std::unexpected(*failure);
  // Bands of one strip are put back in reading order; lines read in two strips once.
  if (bands > 1) return merged_strip_lines(std::move(lines));
  return lines;
}

void TextRecognizer::keep_warm() {
  {
    std::lock_guard lock(pool_->mutex);
    ++pool_->warm_requests;
    pool_->kept_until = std::chrono::steady_clock::now() + pool_->options.kept_after_capture;
  }
  pool_->wake.notify_all();
}

std::expected<void, std::string> TextRecognizer::warm_up() {
  std::call_once(pool_->warm_once, [this] {
    // One start job per engine; the latch keeps each worker on its own job, so every
    // engine is started before the first real request.
    // A start abandoned at the program's end still counts, or the others would wait.
    const auto n = static_cast<std::ptrdiff_t>(pool_->worker_count);
    std::latch all(n);
    std::vector<std::future<Done<bool>>> starts;
    for (std::ptrdiff_t i = 0; i < n; ++i)
      starts.push_back(pool_->submit_raw<bool>(
          [this, &all](Engine& e) {
            all.arrive_and_wait();
            pool_->start(e);
            return e.error ? Outcome<bool>(std::unexpected(*e.error)) : Outcome<bool>(true);
          },
          [&all] { all.count_down(); }));
    for (auto& s : starts) {
      auto started = outcome(s);
      if (!started) {
        pool_->warm_outcome = std::unexpected(started.error());
        return;
      }
    }
    if (auto sample = recognize(sample_card()); !sample) pool_->warm_outcome = std::unexpected(sample.error());
    pool_->warmed_up = true;
  });
  return pool_->warm_outcome;
}

}  // namespace quorbit::platform::vision
