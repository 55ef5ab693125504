// The helper's one-shot jobs (sources, inspect, export) and the input tests of the
// recording setup (meter, camera-preview). See jobs.h and main.cpp.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/base64.h>
#include <libswscale/swscale.h>
}

#include "helpers/video-capture/audio.h"
#include "helpers/video-capture/common.h"
#include "helpers/video-capture/jobs.h"
#include "helpers/video-capture/media.h"
#include "helpers/video-capture/screen.h"

namespace quorbit::video_capture {

namespace fs = std::filesystem;

namespace {

// V4L2 devices that capture video: (device path, card name).
std::vector<std::pair<std::string, std::string>> cameras() {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  std::vector<fs::path> devices;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator("/dev", ec))
    if (entry.path().filename().string().starts_with("video")) devices.push_back(entry.path());
  // Directory order is unspecified; sorting keeps the list stable, and its first entry is the
  // preview's default camera. The order is by text, so video10 comes before video2.
  std::sort(devices.begin(), devices.end());
  for (const auto& device : devices) {
    int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability caps{};
    if (::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
      // One camera can offer several device nodes. device_caps describes the node just opened,
      // capabilities the whole device, so the former is preferred where the driver fills it in;
      // otherwise a metadata node would be listed as a camera.
      auto flags = caps.capabilities & V4L2_CAP_DEVICE_CAPS ? caps.device_caps : caps.capabilities;
      if (flags & V4L2_CAP_VIDEO_CAPTURE) out.emplace_back(device.string(), reinterpret_cast<const char*>(caps.card));
    }
    ::close(fd);
  }
  return out;
}

// Waits until standard input ends (the application closed it) or `stop` is set.
void watch_input(std::atomic<bool>& stop) {
  std::thread([&stop] {
    std::string line;
    // The lines themselves are ignored; only the end of the input, or a read error, leaves the
    // loop.
    while (std::getline(std::cin, line)) {
    }
    stop = true;
  }).detach();
}

}  // namespace

// Gathers everything the recording setup can offer and prints it as one line. The microphone and
// camera ids are the source name and the device path, which run_meter and run_camera_preview
// accept back as microphoneId and cameraId.
int run_sources(const std::string& app_pid, bool hide_own_windows) {
  X11 x11;
  json displays = json::array(), windows = json::array(), mics = json::array(), cams = json::array();
  for (const auto& m : x11.monitors())
    displays.push_back(
        {{"id", m.id}, {"name", m.name}, {"x", m.x}, {"y", m.y}, {"width", m.width}, {"height", m.height}});
  // An empty or non-numeric text gives 0, and the test below then hides nothing.
  const auto own = static_cast<std::uint32_t>(std::strtoul(app_pid.c_str(), nullptr, 10));
  for (const auto& w : x11.windows()) {
    if (hide_own_windows && own != 0 && w.pid == own) continue;
    if (w.width <= 0 || w.height <= 0) continue;
    windows.push_back({{"id", w.id},
                       {"title", w.title},
                       {"app", w.app},
                       {"x", w.x},
                       {"y", w.y},
                       {"width", w.width},
                       {"height", w.height}});
  }
  for (const auto& [name, description] : microphones()) mics.push_back({{"id", name}, {"name", description}});
  for (const auto& [path, name] : cameras()) cams.push_back({{"id", path}, {"name", name}});
  // A window's own sound cannot be told apart on PulseAudio: the computer's is recorded.
  emit({{"windowAudioScope", "computer"},
        {"displays", displays},
        {"windows", windows},
        {"microphones", mics},
        {"cameras", cams}});
  return 0;
}

// Reads the recording's size and length, makes its poster, then replaces the file with a regular
// MP4 under the same name.
int run_inspect(const std::string& job_path) {
  const json job = read_job(job_path);
  const fs::path input = text_member(job, "inputPath");
  const fs::path poster = text_member(job, "posterPath");
  // Comes before any access to the recording: the steps below replace the file, which must not
  // happen while another process is still writing it.
  if (folder_locked(input.parent_path())) throw Failure(still_saving);
  auto info = inspect_file(input, poster);
  // A recording cut short is a fragmented file up to its last whole fragment: it is
  // copied into a regular MP4 so that every player reads it.
  const auto regular = fs::path(input).concat(".regular");
  // The copy goes to a sibling, "a.mp4.regular" for "a.mp4", so the rename stays within one file
  // system and swaps the file in a single step. If the copy throws, the original is still in
  // place.
  copy_to_regular(input, regular);
  fs::rename(regular, input);
  emit({{"width", info.width}, {"height", info.height}, {"durationSeconds", info.duration_seconds}});
  return 0;
}

int run_export(const std::string& job_path) {
  const json job = read_job(job_path);
  const fs::path input = text_member(job, "inputPath");
  const fs::path output = text_member(job, "outputPath");
  const fs::path poster = text_member(job, "posterPath");
  const double start = job.value("startSeconds", 0.0);
  const double end = job.value("endSeconds", 0.0);
  // Without the two keys both values are 0, and the range is refused as empty. A range from 2 to 2
  // is refused as well; whether the end lies within the recording is not tested here.
  if (!(start >= 0) || !(end > start)) throw Failure("Choose a trim range within the recording.");
  auto info = export_range(input, output, poster, start, end, job.value("muted", false));
  emit({{"width", info.width}, {"height", info.height}, {"durationSeconds", info.duration_seconds}});
  return 0;
}

int run_meter(const std::string& job_path) {
  const json job = read_job(job_path);
  std::optional<std::string> device;
  // A missing or null id leaves the device unset, which makes AudioSource open the default source.
  if (auto id = job.find("microphoneId"); id != job.end() && id->is_string()) device = id->get<std::string>();
  AudioSource source(device);
  std::atomic<bool> stop{false};
  watch_input(stop);
  std::vector<float> samples;
  while (!stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Only what is already waiting is taken, so no padding zeros pull the level down. A tick of
    // 100 ms brings about 4800 frames, or 9600 floats; an empty tick reads 0.
    const auto frames = source.available();
    samples.resize(frames * 2);
    source.take(samples.data(), frames);
    // The recording thread cannot throw to us, so its failure is picked up here on each tick,
    // before a level is printed.
    if (auto failure = source.take_failure()) throw Failure(*failure);
    emit({{"microphoneLevel", meter_level(samples.data(), samples.size())}});
  }
  return 0;
}

// Turns the camera's frames into small JPEG pictures, printed as data URLs, until the input ends
// or the camera stops delivering. Each picture passes from demuxer to decoder, scaler, JPEG
// encoder and base64.
int run_camera_preview(const std::string& job_path) {
  const json job = read_job(job_path);
  std::string device;
  if (auto id = job.find("cameraId"); id != job.end() && id->is_string()) device = id->get<std::string>();
  if (device.empty()) {
    auto list = cameras();
    if (list.empty()) throw Failure("No camera is connected.");
    device = list.front().first;
  }
  // Must come before the lookup: FFmpeg finds device formats such as video4linux2 only once they
  // are registered.
  avdevice_register_all();
  const AVInputFormat* v4l2 = av_find_input_format("video4linux2");
  AVFormatContext* input = nullptr;
  if (!v4l2 || avformat_open_input(&input, device.c_str(), v4l2, nullptr) < 0)
    throw Failure("The camera could not be opened.");
  // Closes the device on every way out, including the throws below. It holds the address of the
  // pointer because FFmpeg sets that to null on closing.
  struct Closer {
    AVFormatContext** f;
    ~Closer() { avformat_close_input(f); }
  } closer{&input};
  if (avformat_find_stream_info(input, nullptr) < 0 || input->nb_streams == 0)
    throw Failure("The camera could not be opened.");
  const AVStream* stream = input->streams[0];
  const AVCodec* decoder_codec = avcodec_find_decoder(stream->codecpar->codec_id);
  const AVCodec* jpeg_codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!decoder_codec || !jpeg_codec) throw Failure("The camera's format is not supported.");
  AVCodecContext* decoder = avcodec_alloc_context3(decoder_codec);
  AVCodecContext* jpeg = avcodec_alloc_context3(jpeg_codec);
  // Declared after the closer, so the codecs are freed before the input is closed. A context that
  // was never opened is freed just the same.
  struct Codecs {
    AVCodecContext** a;
    AVCodecContext** b;
    ~Codecs() {
      avcodec_free_context(a);
      avcodec_free_context(b);
    }
  } codecs{&decoder, &jpeg};
  avcodec_parameters_to_context(decoder, stream->codecpar);
  if (avcodec_open2(decoder, decoder_codec, nullptr) < 0) throw Failure("The camera's format is not supported.");
  const int width = 320;
  // Keeps the proportions and rounds down to an even number, which suits 4:2:0 pictures, whose
  // colour planes have half the height. 1280x720 gives 180; 1366x768 gives 179, then 178. The
  // inner max avoids a division by zero, the outer one a height of 0.
  const int height = std::max(2, decoder->height * width / std::max(1, decoder->width) / 2 * 2);
  jpeg->width = width;
  jpeg->height = height;
  jpeg->pix_fmt = AV_PIX_FMT_YUVJ420P;
  // One tick is a fifth of a second, matching the 200 ms between pictures in the loop.
  jpeg->time_base = {1, 5};
  if (avcodec_open2(jpeg, jpeg_codec, nullptr) < 0) throw Failure("The camera preview could not be encoded.");
  std::atomic<bool> stop{false};
  watch_input(stop);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  AVFrame* small = av_frame_alloc();
  small->width = width;
  small->height = height;
  small->format = AV_PIX_FMT_YUVJ420P;
  // Allocates the planes once, after size and format are set, since their sizes follow from these.
  // Every picture is scaled into the same frame.
  av_frame_get_buffer(small, 0);
  SwsContext* scaler = nullptr;
  // Set one second back so that the first packet passes the 200 ms test and the preview appears at
  // once.
  auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  while (!stop && av_read_frame(input, packet) >= 0) {
    const auto now = std::chrono::steady_clock::now();
    // Packets that come too early are still read, which keeps the device's queue moving, but are
    // neither decoded nor scaled. The time advances only when a frame comes out, so a decoder that
    // needs more data gets the very next packet.
    if (now - last >= std::chrono::milliseconds(200) && avcodec_send_packet(decoder, packet) >= 0 &&
        avcodec_receive_frame(decoder, frame) >= 0) {
      last = now;
      // Keeps the scaler while the frame's size and format stay the same and builds a new one when
      // they change; the first call starts from null. The decoded frame is asked, not the stream's
      // header, because it holds the real format.
      scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                    width, height, AV_PIX_FMT_YUVJ420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
      sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, small->data, small->linesize);
      AVPacket* out = av_packet_alloc();
      if (avcodec_send_frame(jpeg, small) >= 0 && avcodec_receive_packet(jpeg, out) >= 0) {
        // The size includes the closing NUL: 4 bytes need 8 characters plus 1. The resize below
        // cuts it off so that it does not end up in the JSON text.
        std::string base64(static_cast<std::size_t>(AV_BASE64_SIZE(out->size)), '\0');
        av_base64_encode(base64.data(), static_cast<int>(base64.size()), out->data, out->size);
        base64.resize(std::strlen(base64.c_str()));
        emit({{"cameraPreview", "data:image/jpeg;base64," + base64}});
      }
      av_packet_free(&out);
      // Releases the decoded picture's buffers but keeps the frame itself for the next round, as
      // the unref below does for the packet.
      av_frame_unref(frame);
    }
    av_packet_unref(packet);
  }
  // Reached both when the input ends and when a read fails, so a camera unplugged during the
  // preview also ends with status 0. A scaler that was never created is null, which the call
  // accepts.
  sws_freeContext(scaler);
  av_frame_free(&small);
  av_frame_free(&frame);
  av_packet_free(&packet);
  return 0;
}

}  // namespace quorbit::video_capture
