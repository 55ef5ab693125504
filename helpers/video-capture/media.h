// FFmpeg's side of the helper: the MP4 writer (H.264 with libx264, AAC), the poster
// PNG, the copy of a (possibly cut) recording into a regular MP4, and measuring one.
//
// Video is 30 frames a second with a keyframe every second; time stamps are frame
// numbers (video) and sample numbers at 48 kHz (audio), so a pause simply leaves no
// numbers out. A fragmented file (frag_keyframe+empty_moov, a fragment at least every
// quarter second) stays playable up to its last whole fragment when the helper is
// killed; a finished recording is copied into a regular MP4 that players seek fast in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

extern "C" {
struct AVFrame;
}

namespace quorbit::video_capture {

inline constexpr int frame_rate = 30;
inline constexpr int sample_rate = 48000;

// The encoded size for a captured size: even sides; "1080p" fits within 1920 × 1080
// keeping the proportions, "original" keeps the size.
struct Size {
  int width = 0;
  int height = 0;
};
Size encoded_size(int width, int height, bool fit_1080p);

class Mp4Writer {
 public:
  struct Options {
    Size size;
    bool audio = false;
    bool fragmented = false;  // crash-safe while recording; a regular file otherwise
  };
  Mp4Writer(const std::filesystem::path& path, const Options& options);
  ~Mp4Writer();
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // A picture of any size and pixel format, scaled to the writer's size, at frame
  // number `pts`.
  void write_video(const AVFrame& picture, std::int64_t pts);
  // Interleaved stereo float samples at 48 kHz, appended after the earlier ones.
  void write_audio(const float* samples, std::size_t frames);
  // Flushes the encoders and closes the file.
  void finish();
  [[nodiscard]] std::int64_t video_frames() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A picture in BGRA memory (not copied) as a frame.
struct BgraFrame {
  BgraFrame(const std::uint8_t* pixels, int width, int height, int stride);
  ~BgraFrame();
  BgraFrame(const BgraFrame&) = delete;
  BgraFrame& operator=(const BgraFrame&) = delete;
  AVFrame* frame;
};

// Writes the picture as a PNG (through a temporary file and a rename).
void write_png(const std::filesystem::path& path, const AVFrame& picture);

struct MediaInfo {
  int width = 0;
  int height = 0;
  double duration_seconds = 0;  // of the video stream's readable frames
  bool audio = false;
};
// Reads every packet that can be read (a cut file ends early); writes the first video
// frame as the poster when a path is given. Failure for a file without video frames.
MediaInfo inspect_file(const std::filesystem::path& path, const std::optional<std::filesystem::path>& poster);
// Copies the readable packets into a regular MP4 at `output` (moov in front).
void copy_to_regular(const std::filesystem::path& input, const std::filesystem::path& output);
// Re-encodes [start, end) seconds, without sound when muted; writes the first frame as
// the poster. The copy's measurements.
MediaInfo export_range(const std::filesystem::path& input, const std::filesystem::path& output,
                       const std::filesystem::path& poster, double start, double end, bool muted);

}  // namespace quorbit::video_capture
