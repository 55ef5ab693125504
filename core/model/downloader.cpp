// The model downloader; the rules are in downloader.h.
#include "core/model/downloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include <fmt/format.h>

#include "core/files/files.h"
#include "core/ids/ids.h"

namespace quorbit::core::model {

namespace fs = std::filesystem;

namespace {

// Brings one model file to disk and tracks what is known about each model's download. download()
// creates an Attempt, whose run() picks a resume offset from the partial file, lets transfer()
// copy the body into a Sink, and hands over to verify(), which checks size and digest before
// installing. The partial file is the only state that lasts between attempts, so each run measures
// it afresh. Downloader is a separate in-memory table: download() does not update it, so a caller
// has to pass states on through record().
std::string errno_text() { return std::strerror(errno); }

// Lets a hex digest match whether it is written in upper or lower case. The casts to unsigned char
// are required, as std::tolower is undefined for negative values.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Start offset of "bytes START-END/TOTAL".
std::optional<std::uint64_t> content_range_start(const Headers& headers) {
  for (const auto& [name, value] : headers) {
    // An exact comparison is enough because Response holds lower-case names. The first such header
    // decides, even when its value cannot be parsed.
    if (name != "content-range") continue;
    std::string_view text = value;
    if (!text.starts_with("bytes ")) return std::nullopt;
    text.remove_prefix(6);
    auto dash = text.find('-');
    if (dash == 0 || dash == std::string_view::npos) return std::nullopt;
    std::uint64_t start = 0;
    for (char c : text.substr(0, dash)) {
      if (c < '0' || c > '9') return std::nullopt;
      start = start * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return start;
  }
  return std::nullopt;
}

// Owns the descriptor and closes it on destruction. position_ mirrors the descriptor's file
// offset, so the constructor must receive the offset the descriptor already stands at.
class FileSink final : public Sink {
 public:
  FileSink(int fd, std::uint64_t position) : fd_(fd), position_(position) {}
  ~FileSink() override {
    if (fd_ >= 0) close(fd_);
  }
  std::uint64_t position() const override { return position_; }
  std::expected<void, std::string> truncate() override {
    // ftruncate does not move the file offset. Without the lseek, the next write would land at the
    // old offset and leave a gap of zeros before it.
    if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) < 0) return std::unexpected(errno_text());
    position_ = 0;
    return {};
  }
  std::expected<void, std::string> write(std::string_view chunk) override {
    // write() may accept only part of the chunk, so the loop continues with the rest. position_
    // grows with each part and stays right even if a later part fails.
    while (!chunk.empty()) {
      ssize_t n = ::write(fd_, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(errno_text());
      chunk.remove_prefix(static_cast<std::size_t>(n));
      position_ += static_cast<std::uint64_t>(n);
    }
    return {};
  }
  std::expected<void, std::string> finish() override {
    // Forces the data to disk before verify() can rename the file into place, so an installed name
    // does not get ahead of its contents after a power loss.
    if (fsync(fd_) != 0) return std::unexpected(errno_text());
    return {};
  }

 private:
  int fd_;
  std::uint64_t position_;
};

// Keeps the transfer alive for as long as the body is read, and translates its failures into
// StreamError so that Attempt does not depend on the HTTP client.
class CurlBody final : public Body {
 public:
  CurlBody(std::unique_ptr<HttpTransfer> transfer, std::function<bool()> cancelled)
      : transfer_(std::move(transfer)), cancelled_(std::move(cancelled)) {}
  std::expected<std::optional<std::string>, StreamError> next_chunk() override {
    // The check goes along with the call so that a wait for data can be cancelled too, not just
    // the gaps between chunks.
    auto chunk = transfer_->next_chunk(cancelled_);
    if (chunk) return std::move(*chunk);
    if (chunk.error().kind == HttpFailureKind::cancelled)
      return std::unexpected(StreamError{StreamError::Kind::cancelled, {}});
    return std::unexpected(StreamError{StreamError::Kind::failed, chunk.error().message});
  }

 private:
  std::unique_ptr<HttpTransfer> transfer_;
  std::function<bool()> cancelled_;
};

// Why a transfer stopped early; none when the whole body was read.
struct TransferEnd {
  enum class Kind { cancelled, problem, failed } kind;
  // Meaningful only when kind is problem. The initial value is there because DownloadProblem::kind
  // has no default.
  DownloadProblem problem{DownloadProblem::Kind::http_status};
  std::string message;
};

// Holds references only, so the model, context and reporter must outlive it; download() uses it as
// a local variable.
class Attempt {
 public:
  Attempt(const LocalModelDescriptor& model, DownloadContext& context, const ProgressReporter& report)
      : model_(model), context_(context), report_(report) {}

  // restart_allowed limits the recursion: the first run may call run(false) once, and that second
  // run has to fail on the same problem.
  DownloadState run(bool restart_allowed) {
    auto& files = *context_.files;
    if (auto prepared = files.prepare(); !prepared) return fail(prepared.error());
    std::uint64_t expected = model_.expected_bytes;
    std::uint64_t have = files.partial_len().value_or(0);
    // A partial file longer than the model cannot be a beginning of it, so it is dropped and the
    // download starts from zero.
    if (have > expected) {
      files.remove_partial();
      have = 0;
      if (expected == 0) return verify();
    }
    // All bytes are already here, for instance after a cancellation during the checksum, so only
    // the checks remain and no request is sent.
    if (have == expected) return verify();
    std::optional<std::string> range;
    // With 1500 bytes on disk this asks for "bytes=1500-", the rest of the file. With none, no
    // Range is sent and a plain 200 is the normal answer.
    if (have > 0) range = fmt::format("bytes={}-", have);

    auto sink = files.open_partial(have);
    if (!sink) return fail(sink.error());
    report(DownloadState::downloading(have, expected));
    log(fmt::format("model download started: {} {}", model_.id,
                    have > 0 ? fmt::format("resuming at {} bytes", have) : std::string("from scratch")));

    auto end = transfer(**sink, range);
    // Also runs after a cancelled or failed transfer, so the bytes to resume from are flushed. Its
    // own error counts only if the transfer succeeded; otherwise the transfer's reason is the one
    // reported.
    auto finished = (*sink)->finish();
    if (!end && !finished) return fail(finished.error());
    // Closes the partial file before verify() reads and renames it, or before a restart deletes
    // it.
    sink->reset();

    if (!end) return verify();
    switch (end->kind) {
      case TransferEnd::Kind::cancelled:
        return cancelled_state();
      case TransferEnd::Kind::failed:
        return fail(end->message);
      case TransferEnd::Kind::problem:
        break;
    }
    // Only trouble with the range is worth a restart, since a request without one avoids it.
    // Another HTTP status would most likely come back the same, so it fails at once and the
    // partial file stays.
    bool restartable = end->problem.kind == DownloadProblem::Kind::range_refused ||
                       end->problem.kind == DownloadProblem::Kind::range_mismatch;
    if (restartable && restart_allowed) {
      files.remove_partial();
      log(fmt::format("model download restarting without a range: {}", model_.id));
      return run(false);
    }
    return fail(end->problem.message());
  }

 private:
  std::optional<TransferEnd> transfer(Sink& sink, const std::optional<std::string>& range) {
    auto response = context_.http->open(model_.download_url, range);
    if (!response) return from_stream_error(response.error());
    // A 200 carries the whole file even if a range was requested. The old bytes must go first, or
    // the full body would be appended to them.
    if (response->status == 200) {
      if (auto truncated = sink.truncate(); !truncated)
        return TransferEnd{TransferEnd::Kind::failed, {}, truncated.error()};
    } else if (response->status == 206) {
      // Compares an optional with a number: a missing or unreadable Content-Range is nullopt,
      // equals no position and so counts as a mismatch.
      if (content_range_start(response->headers) != sink.position()) {
        return TransferEnd{TransferEnd::Kind::problem, {DownloadProblem::Kind::range_mismatch}, {}};
      }
    } else if (response->status == 416) {
      return TransferEnd{TransferEnd::Kind::problem, {DownloadProblem::Kind::range_refused}, {}};
    } else {
      return TransferEnd{TransferEnd::Kind::problem, {DownloadProblem::Kind::http_status, response->status}, {}};
    }
    // Read after the truncation above, so progress starts at 0 for a full body and at the resume
    // offset for a 206.
    std::uint64_t written = sink.position();
    std::optional<SteadyTime> last_report;
    for (;;) {
      if (context_.cancelled && context_.cancelled()) return TransferEnd{TransferEnd::Kind::cancelled, {}, {}};
      auto chunk = response->body->next_chunk();
      if (!chunk) return from_stream_error(chunk.error());
      // The end of the body does not prove the file is complete; a short body also ends here, and
      // verify() finds it by its size.
      if (!*chunk) return std::nullopt;
      if (auto wrote = sink.write(**chunk); !wrote) return TransferEnd{TransferEnd::Kind::failed, {}, wrote.error()};
      written += (*chunk)->size();
      auto now = context_.clock->steady();
      // The first chunk is reported at once because last_report is empty. With chunks at 0, 150
      // and 210 ms, reports go out at 0 and 210. The steady clock keeps the spacing right when the
      // system time changes.
      if (!last_report || now - *last_report >= std::chrono::milliseconds(200)) {
        report(DownloadState::downloading(written, model_.expected_bytes));
        last_report = now;
      }
    }
  }

  static TransferEnd from_stream_error(const StreamError& error) {
    if (error.kind == StreamError::Kind::cancelled) return {TransferEnd::Kind::cancelled, {}, {}};
    return {TransferEnd::Kind::failed, {}, error.message};
  }

  // Goes from the cheapest check to the dearest: size, then digest, then the rename. The size
  // comes from the disk again, not from the transfer's counter.
  DownloadState verify() {
    auto& files = *context_.files;
    report(DownloadState::of(DownloadState::Kind::verifying));
    std::uint64_t have = files.partial_len().value_or(0);
    std::uint64_t expected = model_.expected_bytes;
    if (have > expected) {
      files.remove_partial();
      return fail(fmt::format("The download ran past the published size ({} of {}) and was discarded. Try again.",
                              gigabytes(have), gigabytes(expected)));
    }
    // The partial file is kept here, unlike in the other two mismatches, because its bytes can
    // still be continued.
    if (have < expected) {
      return fail(fmt::format("The download stopped at {} of {}. Resume to fetch the rest.", gigabytes(have),
                              gigabytes(expected)));
    }
    if (model_.sha256) {
      auto digest = files.partial_sha256(context_.cancelled);
      // Must precede the digest test: partial_sha256() returns nullopt both when cancelled and
      // when reading fails, and only this check tells them apart.
      if (context_.cancelled && context_.cancelled()) return cancelled_state();
      if (!digest) return fail("The downloaded file could not be read back for verification.");
      if (!equal_ignoring_ascii_case(*digest, *model_.sha256)) {
        files.remove_partial();
        log(fmt::format("model checksum mismatch: expected {}, got {}", *model_.sha256, *digest));
        return fail("The downloaded file did not match its published checksum and was discarded. Try again.");
      }
    }
    // If the rename fails, the complete partial file normally remains, and the next run goes
    // straight to verify() without downloading again.
    if (auto installed = files.install(); !installed) return fail(installed.error());
    log(fmt::format("model ready: {} at {}", model_.id, files.installed_path()));
    return DownloadState::of(DownloadState::Kind::ready);
  }

  DownloadState cancelled_state() {
    log(fmt::format("model download cancelled: {}", model_.id));
    // An earlier complete copy may still be installed, as the download writes only to the partial
    // file; the model then stays ready after a cancellation.
    return DownloadState::of(context_.files->is_installed() ? DownloadState::Kind::ready
                                                            : DownloadState::Kind::not_downloaded);
  }

  DownloadState fail(const std::string& message) {
    log(fmt::format("model download failed: {} — {}", model_.id, message));
    return DownloadState::failed(message);
  }

  void report(const DownloadState& state) {
    if (report_) report_(state);
  }
  void log(const std::string& line) {
    if (context_.log) context_.log(line);
  }

  const LocalModelDescriptor& model_;
  DownloadContext& context_;
  const ProgressReporter& report_;
};

}  // namespace

DownloadState DownloadState::downloading(std::uint64_t bytes, std::uint64_t total) {
  DownloadState state;
  state.kind = Kind::downloading;
  state.bytes = bytes;
  state.total = total;
  // A total of 0 gives 0 instead of a division by zero, and the cap holds the value at 1 if the
  // server sends more than expected. 700 MB of 2.8 GB gives 0.25.
  state.fraction = total == 0 ? 0.0 : std::min(static_cast<double>(bytes) / static_cast<double>(total), 1.0);
  return state;
}

DownloadState DownloadState::failed(std::string message) {
  DownloadState state;
  state.kind = Kind::failed;
  state.message = std::move(message);
  return state;
}

std::string DownloadProblem::message() const {
  switch (kind) {
    case Kind::range_refused:
      return "The server refused to resume the download.";
    case Kind::http_status:
      return fmt::format("The download server returned HTTP {}.", status);
    case Kind::range_mismatch:
      return "The download server sent a part of the file that does not continue the partial download.";
  }
  return {};
}

std::string gigabytes(std::uint64_t bytes) { return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1e9); }

DownloadState download(const LocalModelDescriptor& model, DownloadContext& context, const ProgressReporter& report) {
  Attempt attempt(model, context, report);
  DownloadState final_state = attempt.run(true);
  // run() returns its final state without reporting it, so this is the one place that does,
  // whichever way the attempt ended.
  if (report) report(final_state);
  return final_state;
}

void Downloader::refresh(const StoreLocation& location) {
  for (const auto& model : models_) {
    auto it = states_.find(model.id);
    // A running download is left alone, because the disk would show it as not downloaded. Other
    // states, including a failure and its message, are replaced by what the disk says.
    if (it != states_.end() &&
        (it->second.kind == DownloadState::Kind::downloading || it->second.kind == DownloadState::Kind::verifying)) {
      continue;
    }
    states_[model.id] = DownloadState::of(location.is_downloaded(model) ? DownloadState::Kind::ready
                                                                        : DownloadState::Kind::not_downloaded);
  }
}

DownloadState Downloader::state(const LocalModelDescriptor& model) const {
  auto it = states_.find(model.id);
  // A model that was never recorded reads as not_downloaded, the default state.
  return it == states_.end() ? DownloadState{} : it->second;
}

void Downloader::record(const std::string& model_id, DownloadState state) { states_[model_id] = std::move(state); }

std::uint64_t Downloader::partial_bytes(const StoreLocation& location, const LocalModelDescriptor& model) {
  std::error_code error;
  auto size = fs::file_size(location.partial_file_path(model), error);
  return error ? 0 : size;
}

// Both files sit in the same folder, so install() can rename within one file system instead of
// copying. dir_ is declared first in the class and is therefore ready when the two paths are built
// from it.
DiskFiles::DiskFiles(fs::path models_dir, const LocalModelDescriptor& model)
    : dir_(std::move(models_dir)),
      installed_(dir_ / model.file_name),
      partial_(dir_ / (model.file_name + ".part")),
      expected_bytes_(model.expected_bytes) {}

// Has to run before open_partial(), which creates the file but not its folder.
std::expected<void, std::string> DiskFiles::prepare() {
  if (auto made = files::create_private_folders(dir_); !made) return std::unexpected(made.error().message);
  return {};
}

std::optional<std::uint64_t> DiskFiles::partial_len() const {
  std::error_code error;
  auto size = fs::file_size(partial_, error);
  if (error) return std::nullopt;
  return size;
}

std::expected<std::unique_ptr<Sink>, std::string> DiskFiles::open_partial(std::uint64_t offset) {
  // Opened without O_TRUNC, so the bytes to resume from survive; the seek below then places the
  // first write right after them.
  int fd = open(partial_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, files::private_file_mode);
  if (fd < 0) return std::unexpected(errno_text());
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    // The text is taken before close(), which may overwrite errno.
    std::string text = errno_text();
    close(fd);
    return std::unexpected(text);
  }
  return std::make_unique<FileSink>(fd, offset);
}

// Errors are ignored, so a file that is already gone is no problem; a file that could not be
// deleted is not reported either.
void DiskFiles::remove_partial() {
  std::error_code error;
  fs::remove(partial_, error);
}

// Reads in blocks of 4 MiB, so memory use does not grow with the model, and checks for
// cancellation before each block. The result is set only at the end of the file, so a partial
// digest is never returned.
std::optional<std::string> DiskFiles::partial_sha256(const std::function<bool()>& cancelled) const {
  int fd = open(partial_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<char> buffer(4 * 1024 * 1024);
  Sha256 digest;
  std::optional<std::string> result;
  for (;;) {
    if (cancelled && cancelled()) break;
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      result = digest.hex();
      break;
    }
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  close(fd);
  return result;
}

// Compares the size alone, which is cheap enough to call often; the digest was checked by verify()
// before the file got this name.
bool DiskFiles::is_installed() const {
  std::error_code error;
  auto size = fs::file_size(installed_, error);
  return !error && size == expected_bytes_;
}

std::expected<void, std::string> DiskFiles::install() {
  std::error_code error;
  // On POSIX the rename replaces an existing file in one step, so a reader sees either the old
  // model or the new one.
  fs::rename(partial_, installed_, error);
  if (error) return std::unexpected(error.message());
  return {};
}

void DiskFiles::remove_installed() {
  std::error_code error;
  fs::remove(installed_, error);
}

std::string DiskFiles::installed_path() const { return installed_.string(); }

std::expected<Response, StreamError> CurlHttpStream::open(const std::string& url,
                                                          const std::optional<std::string>& range) {
  HttpRequest request;
  request.url = url;
  if (range) request.headers.emplace_back("Range", *range);
  request.read_timeout = read_timeout;
  request.total_timeout = total_timeout;
  // The same check covers the opening here and, through CurlBody, the reading of the body later.
  auto transfer = HttpTransfer::open(request, cancelled_);
  if (!transfer) {
    if (transfer.error().kind == HttpFailureKind::cancelled)
      return std::unexpected(StreamError{StreamError::Kind::cancelled, {}});
    return std::unexpected(StreamError{StreamError::Kind::failed, transfer.error().message});
  }
  Response response;
  response.status = (*transfer)->status();
  response.headers = (*transfer)->headers();
  // Moves the transfer away, so status and headers have to be read before this line.
  response.body = std::make_unique<CurlBody>(std::move(*transfer), cancelled_);
  return response;
}

DownloadState download_file(const LocalModelDescriptor& model, const StoreLocation& location, const CancelFlag& cancel,
                            const ProgressReporter& report) {
  // Captures the flag by value because the lambda is copied into both the stream and the context.
  auto cancelled = [cancel] { return cancel.is_cancelled(); };
  CurlHttpStream http(cancelled);
  DiskFiles files(location.models_dir, model);
  // Points at the local http and files objects, which is enough because download() returns only
  // when the work is over.
  DownloadContext context{&http, &files, &system_clock(), cancelled,
                          [](const std::string& line) { std::cerr << "download: " << line << '\n'; }};
  return download(model, context, report);
}

}  // namespace quorbit::core::model
