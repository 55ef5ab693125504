// The model downloader: fetches a model file of a few gigabytes into the model store,
// resumes an interrupted download with a range request, starts over when the server
// will not resume, reports progress at most every 200 ms, honours cancellation, and
// installs the file only after its size and SHA-256 digest match the catalogue.
//
// Files (see store.h): the bytes go to "<file>.part"; it stays after a cancellation, a
// cut connection or a short body, so the next attempt resumes; it is deleted when it
// is longer than expected, when its digest is wrong and before a restart without a
// range. The installed file appears only through the rename in install().
//
// A 206 answer is appended only when its Content-Range starts exactly where the partial
// file ends; any other part of the file would corrupt it, so the download starts over.
//
// The logic talks to the outside through ModelFiles, Sink, HttpStream and Body so that
// tests can drive it with fakes; DiskFiles and CurlHttpStream are the real ones.
//
// Threading: download() blocks its thread; Downloader has no lock of its own (its owner
// keeps it behind a mutex).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/model/http.h"
#include "core/model/store.h"
#include "core/tasks/tasks.h"
#include "core/time/time.h"

namespace quorbit::core::model {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual std::uint64_t position() const = 0;
  virtual std::expected<void, std::string> truncate() = 0;
  virtual std::expected<void, std::string> write(std::string_view chunk) = 0;
  virtual std::expected<void, std::string> finish() = 0;
};

class ModelFiles {
 public:
  virtual ~ModelFiles() = default;
  virtual std::expected<void, std::string> prepare() = 0;
  virtual std::optional<std::uint64_t> partial_len() const = 0;
  virtual std::expected<std::unique_ptr<Sink>, std::string> open_partial(std::uint64_t offset) = 0;
  virtual void remove_partial() = 0;
  virtual std::optional<std::string> partial_sha256(const std::function<bool()>& cancelled) const = 0;
  virtual bool is_installed() const = 0;
  virtual std::expected<void, std::string> install() = 0;
  virtual void remove_installed() = 0;
  virtual std::string installed_path() const = 0;
};

struct StreamError {
  enum class Kind { cancelled, failed } kind;
  std::string message;  // for failed
};

class Body {
 public:
  virtual ~Body() = default;
  // The next chunk, nullopt at the end of the body.
  virtual std::expected<std::optional<std::string>, StreamError> next_chunk() = 0;
};

struct Response {
  Headers headers;  // lower-case names
  std::unique_ptr<Body> body;
  std::uint16_t status = 0;
};

class HttpStream {
 public:
  virtual ~HttpStream() = default;
  virtual std::expected<Response, StreamError> open(const std::string& url,
                                                    const std::optional<std::string>& range) = 0;
};

// The download state of one model, as the model list shows it.
struct DownloadState {
  enum class Kind { not_downloaded, downloading, verifying, ready, failed } kind = Kind::not_downloaded;
  double fraction = 0;      // downloading: 0..1
  std::uint64_t bytes = 0;  // downloading: bytes on disk
  std::uint64_t total = 0;  // downloading: expected size
  std::string message;      // failed: the user's sentence

  static DownloadState of(Kind kind) {
    DownloadState state;
    state.kind = kind;
    return state;
  }
  static DownloadState downloading(std::uint64_t bytes, std::uint64_t total);
  static DownloadState failed(std::string message);
  friend bool operator==(const DownloadState&, const DownloadState&) = default;
};

struct DownloadProblem {
  enum class Kind {
    range_refused,   // 416 on a resume
    http_status,     // any other unexpected status
    range_mismatch,  // a 206 whose Content-Range does not continue the partial file
  } kind;
  std::uint16_t status = 0;
  std::string message() const;
};

struct DownloadContext {
  HttpStream* http = nullptr;
  ModelFiles* files = nullptr;
  Clock* clock = nullptr;
  std::function<bool()> cancelled;
  std::function<void(const std::string&)> log;
};

using ProgressReporter = std::function<void(const DownloadState&)>;

// Runs the download with one restart without a range allowed; reports every state and
// returns the final one.
DownloadState download(const LocalModelDescriptor& model, DownloadContext& context, const ProgressReporter& report);

// The download state of every catalogue model.
class Downloader {
 public:
  explicit Downloader(const StoreLocation& location, std::vector<LocalModelDescriptor> models = catalog())
      : models_(std::move(models)) {
    refresh(location);
  }
  // Settled states from the disk: ready when downloaded, else not downloaded.
  void refresh(const StoreLocation& location);
  DownloadState state(const LocalModelDescriptor& model) const;
  void record(const std::string& model_id, DownloadState state);
  static std::uint64_t partial_bytes(const StoreLocation& location, const LocalModelDescriptor& model);

 private:
  std::vector<LocalModelDescriptor> models_;
  std::map<std::string, DownloadState> states_;
};

// The partial and installed file of one model in the models folder.
class DiskFiles final : public ModelFiles {
 public:
  DiskFiles(std::filesystem::path models_dir, const LocalModelDescriptor& model);
  std::expected<void, std::string> prepare() override;
  std::optional<std::uint64_t> partial_len() const override;
  std::expected<std::unique_ptr<Sink>, std::string> open_partial(std::uint64_t offset) override;
  void remove_partial() override;
  std::optional<std::string> partial_sha256(const std::function<bool()>& cancelled) const override;
  bool is_installed() const override;
  std::expected<void, std::string> install() override;
  void remove_installed() override;
  std::string installed_path() const override;

 private:
  std::filesystem::path dir_, installed_, partial_;
  std::uint64_t expected_bytes_;
};

// HttpStream over libcurl: GET with an optional Range, 60 s stall limit, 6 h in all,
// cancelled within 25 ms by the check.
class CurlHttpStream final : public HttpStream {
 public:
  explicit CurlHttpStream(std::function<bool()> cancelled) : cancelled_(std::move(cancelled)) {}
  std::expected<Response, StreamError> open(const std::string& url, const std::optional<std::string>& range) override;
  std::chrono::milliseconds read_timeout{std::chrono::seconds(60)};
  std::chrono::milliseconds total_timeout{std::chrono::hours(6)};

 private:
  std::function<bool()> cancelled_;
};

// The whole machinery for callers outside the model runtime (speech model downloads):
// disk files in `location`, libcurl, the system clock, "download: " lines on stderr.
DownloadState download_file(const LocalModelDescriptor& model, const StoreLocation& location, const CancelFlag& cancel,
                            const ProgressReporter& report);

// "2.8 GB": bytes / 10^9 with one decimal.
std::string gigabytes(std::uint64_t bytes);

}  // namespace quorbit::core::model
