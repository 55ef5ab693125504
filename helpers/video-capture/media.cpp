// FFmpeg's side of the helper. See media.h.
#include "helpers/video-capture/media.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "helpers/video-capture/common.h"

namespace quorbit::video_capture {

namespace fs = std::filesystem;

namespace {

std::string av_text(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buffer, sizeof buffer);
  return buffer;
}

// FFmpeg reports failure as a negative code, and zero or a positive value is a success, so only
// values below zero throw. The Failure carries the caller's words followed by FFmpeg's own text.
void check(int code, const char* what) {
  if (code < 0) throw Failure(std::string(what) + ": " + av_text(code));
}

// FFmpeg's free functions take the address of the pointer and null it. Here that is the parameter,
// a local copy, which is enough because the unique_ptr drops its own pointer after the call.
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
// An opened input needs avformat_close_input, which closes the file as well as freeing the
// context. Output contexts are freed differently and must not be put in an InputPtr.
struct InputDeleter {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;

InputPtr open_input(const fs::path& path) {
  AVFormatContext* raw = nullptr;
  int opened = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (opened < 0) throw Failure("The recording could not be read: " + av_text(opened));
  // Ownership starts only here: avformat_open_input frees the context itself when it fails, so
  // there is nothing to release before this point.
  InputPtr input(raw);
  // Reads ahead in the file to fill in stream parameters its header may lack. The packets read
  // here are kept and handed out again by av_read_frame, so callers still see the recording from
  // its first packet.
  check(avformat_find_stream_info(input.get(), nullptr), "The recording could not be read");
  return input;
}

// Converts pictures between sizes and pixel formats, keeping its context while they stay.
class Scaler {
 public:
  ~Scaler() { sws_freeContext(context_); }
  void convert(const AVFrame& in, AVFrame& out) {
    // Returns the same context while sizes and formats are unchanged, otherwise frees it and makes
    // another. The result must therefore replace context_, even when it is null, or the destructor
    // would free a stale pointer.
    context_ = sws_getCachedContext(context_, in.width, in.height, static_cast<AVPixelFormat>(in.format), out.width,
                                    out.height, static_cast<AVPixelFormat>(out.format), SWS_BILINEAR, nullptr, nullptr,
                                    nullptr);
    if (!context_) throw Failure("The picture could not be converted.");
    // Writes into the buffers `out` already has: the caller sets its size and format and allocates
    // its planes first, as new_picture does.
    sws_scale(context_, in.data, in.linesize, 0, in.height, out.data, out.linesize);
  }

 private:
  SwsContext* context_ = nullptr;
};

// Size and format must be set before av_frame_get_buffer, which works out the planes from them.
// The pixels are left uninitialised until something is converted into the picture.
FramePtr new_picture(int width, int height, AVPixelFormat format) {
  FramePtr frame(av_frame_alloc());
  frame->width = width;
  frame->height = height;
  frame->format = format;
  check(av_frame_get_buffer(frame.get(), 0), "Out of memory for a picture");
  return frame;
}

// Turns a timestamp in the stream's own unit into seconds: 45 ticks of 1/30 are 1.5.
double video_seconds(const AVStream& stream, std::int64_t end_pts) {
  return static_cast<double>(end_pts) * av_q2d(stream.time_base);
}

}  // namespace

// Both scales are compared and the smaller one used, so the picture keeps its shape and fits both
// limits; it is never enlarged. A 1080x1920 picture gets min(1.78, 0.5625), which gives
// 607.5x1080, floored to 607x1080 and then made even as 606x1080.
Size encoded_size(int width, int height, bool fit_1080p) {
  double w = width, h = height;
  if (fit_1080p && (w > 1920 || h > 1080)) {
    double scale = std::min(1920.0 / w, 1080.0 / h);
    w = std::floor(w * scale);
    h = std::floor(h * scale);
  }
  // YUV420P stores colour once per 2x2 block, so libx264 refuses odd sizes. Integer division drops
  // the odd pixel (767 becomes 766), and a width or height below 2 becomes 2.
  auto even = [](double v) { return std::max(2, static_cast<int>(v) / 2 * 2); };
  return {even(w), even(h)};
}

// ---- the writer -------------------------------------------------------------------------

struct Mp4Writer::State {
  // A raw pointer, closed and freed by hand in ~Mp4Writer; the codecs, pictures and packet below
  // free themselves.
  AVFormatContext* format = nullptr;
  CodecPtr video;
  CodecPtr audio;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  Scaler scaler;
  // The one picture each write_video converts into, in the encoder's size and format.
  FramePtr yuv;
  // Shared by the video and the audio encoder. Writing a packet takes its contents away and leaves
  // it blank, so it can be filled again at once.
  PacketPtr packet{av_packet_alloc()};
  std::vector<float> pending_audio;  // interleaved stereo not yet a whole AAC frame
  // Samples per channel encoded so far, which is also the timestamp of the next audio frame. The
  // sound's clock is this count alone: a gap in the input is not seen, it just makes the sound
  // shorter.
  std::int64_t audio_samples = 0;
  std::int64_t frames = 0;
  bool finished = false;

  // Must run after each frame sent, since an encoder with unread output may refuse the next one.
  // EAGAIN means it wants more input, EOF that it has been flushed; both are normal ends.
  void drain(AVCodecContext* codec, AVStream* stream) {
    for (;;) {
      int got = avcodec_receive_packet(codec, packet.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      check(got, "The recording could not be encoded");
      // The muxer may have replaced the stream's time base when the header was written, so it is
      // read anew here. With a codec at 1/30 and a stream at 1/15360, timestamp 3 becomes 1536.
      av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      check(av_interleaved_write_frame(format, packet.get()), "The recording could not be written");
    }
  }

  // `samples` counts per channel, so `interleaved` holds twice as many floats. The AAC encoder
  // wants planar sound, hence the split into left and right. Only the last frame of a recording
  // may be shorter than the encoder's frame size.
  void encode_audio_frame(const float* interleaved, int samples) {
    FramePtr frame(av_frame_alloc());
    frame->nb_samples = samples;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = sample_rate;
    av_channel_layout_default(&frame->ch_layout, 2);
    check(av_frame_get_buffer(frame.get(), 0), "Out of memory for sound");
    auto* left = reinterpret_cast<float*>(frame->data[0]);
    auto* right = reinterpret_cast<float*>(frame->data[1]);
    for (int i = 0; i < samples; ++i) {
      left[i] = interleaved[2 * i];
      right[i] = interleaved[2 * i + 1];
    }
    frame->pts = audio_samples;
    audio_samples += samples;
    check(avcodec_send_frame(audio.get(), frame.get()), "The sound could not be encoded");
    drain(audio.get(), audio_stream);
  }
};

// The order matters: encoders are opened before their parameters are copied to the streams,
// because opening produces the codec headers the file needs, and both streams must exist before
// the header is written. The file itself is created only after the encoders have started.
Mp4Writer::Mp4Writer(const fs::path& path, const Options& options) : state_(std::make_unique<State>()) {
  auto& s = *state_;
  check(avformat_alloc_output_context2(&s.format, nullptr, "mp4", path.c_str()), "The recording could not be created");
  const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
  if (!h264) throw Failure("The H.264 encoder is not available.");
  s.video.reset(avcodec_alloc_context3(h264));
  auto* v = s.video.get();
  v->width = options.size.width;
  v->height = options.size.height;
  v->pix_fmt = AV_PIX_FMT_YUV420P;
  v->time_base = {1, frame_rate};
  v->framerate = {frame_rate, 1};
  v->gop_size = frame_rate;  // a keyframe every second
  // Without B-frames, packets leave the encoder in the order the pictures are shown.
  v->max_b_frames = 0;
  // MP4 keeps the codec headers once in its index instead of in the stream. The flag has to be set
  // before avcodec_open2 to have an effect.
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Fast enough to keep a 1080p screen at 30 frames a second on a few cores; no frame
  // waits in the encoder, so a killed helper loses as little as possible.
  av_opt_set(v->priv_data, "preset", options.size.width * options.size.height > 1280 * 720 ? "ultrafast" : "veryfast",
             0);
  av_opt_set(v->priv_data, "tune", "zerolatency", 0);
  av_opt_set(v->priv_data, "crf", "23", 0);
  check(avcodec_open2(v, h264, nullptr), "The H.264 encoder could not start");
  s.video_stream = avformat_new_stream(s.format, nullptr);
  check(avcodec_parameters_from_context(s.video_stream->codecpar, v), "The video stream could not be set up");
  // Only a wish: avformat_write_header may choose another unit, which is why drain converts
  // timestamps.
  s.video_stream->time_base = v->time_base;
  if (options.audio) {
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) throw Failure("The AAC encoder is not available.");
    s.audio.reset(avcodec_alloc_context3(aac));
    auto* a = s.audio.get();
    a->sample_fmt = AV_SAMPLE_FMT_FLTP;
    a->sample_rate = sample_rate;
    av_channel_layout_default(&a->ch_layout, 2);
    a->bit_rate = 128000;
    // One tick per sample, so audio_samples can serve directly as the timestamp.
    a->time_base = {1, sample_rate};
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(a, aac, nullptr), "The AAC encoder could not start");
    s.audio_stream = avformat_new_stream(s.format, nullptr);
    check(avcodec_parameters_from_context(s.audio_stream->codecpar, a), "The audio stream could not be set up");
    s.audio_stream->time_base = a->time_base;
  }
  check(avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE), "The recording could not be created");
  AVDictionary* muxing = nullptr;
  // A fragmented file starts with an index without samples and then grows by self-contained
  // pieces, closed at each keyframe or after 250000 microseconds. If the process dies, everything
  // up to the last whole piece stays readable. The plain form has its index written only by the
  // trailer and is unreadable without it.
  if (options.fragmented) {
    av_dict_set(&muxing, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    av_dict_set(&muxing, "frag_duration", "250000", 0);
    // Hands each packet's output to the system at once instead of leaving it in FFmpeg's buffer.
    s.format->flush_packets = 1;
  } else {
    // Makes the trailer move the index to the front of the file, so playback can start before all
    // of it has been loaded.
    av_dict_set(&muxing, "movflags", "+faststart", 0);
  }
  int header = avformat_write_header(s.format, &muxing);
  // The header call leaves the options it did not use in the dictionary. It is freed before the
  // check, which may throw.
  av_dict_free(&muxing);
  check(header, "The recording could not be started");
  s.yuv = new_picture(v->width, v->height, AV_PIX_FMT_YUV420P);
}

Mp4Writer::~Mp4Writer() {
  auto& s = *state_;
  if (s.format) {
    if (!s.finished) {
      // An abandoned writer (a failure midway) still closes what it wrote.
      (void)av_write_trailer(s.format);
    }
    // After finish the file is already closed and pb is null, in which case this does nothing.
    avio_closep(&s.format->pb);
    avformat_free_context(s.format);
  }
}

// `pts` counts in frames, in units of 1/frame_rate, and must grow from call to call. Gaps are
// allowed: the picture before one is simply shown longer.
void Mp4Writer::write_video(const AVFrame& picture, std::int64_t pts) {
  auto& s = *state_;
  // The encoder may still hold a reference to the previous picture's buffer. This gives yuv a
  // buffer of its own in that case, so that the conversion does not overwrite a picture in use.
  check(av_frame_make_writable(s.yuv.get()), "Out of memory for a picture");
  s.scaler.convert(picture, *s.yuv);
  s.yuv->pts = pts;
  check(avcodec_send_frame(s.video.get(), s.yuv.get()), "The video could not be encoded");
  s.drain(s.video.get(), s.video_stream);
  ++s.frames;
}

// `frames` counts left/right pairs. Sound is collected until it fills whole encoder frames: with a
// frame size of 1024 and nothing pending, 2500 pairs give two frames and leave 452 pairs, or 904
// floats, for the next call. Without an audio stream the call is ignored.
void Mp4Writer::write_audio(const float* samples, std::size_t frames) {
  auto& s = *state_;
  if (!s.audio) return;
  s.pending_audio.insert(s.pending_audio.end(), samples, samples + frames * 2);
  const auto frame_size = static_cast<std::size_t>(s.audio->frame_size > 0 ? s.audio->frame_size : 1024);
  std::size_t used = 0;
  // `used` moves through the buffer and the consumed part is erased once at the end, rather than
  // shifting the rest after every frame.
  while (s.pending_audio.size() - used >= frame_size * 2) {
    s.encode_audio_frame(s.pending_audio.data() + used, static_cast<int>(frame_size));
    used += frame_size * 2;
  }
  s.pending_audio.erase(s.pending_audio.begin(), s.pending_audio.begin() + static_cast<std::ptrdiff_t>(used));
}

// A second call does nothing. Sending a null frame puts an encoder into its flushing state, after
// which it takes no more input, so nothing may be written once this has begun.
void Mp4Writer::finish() {
  auto& s = *state_;
  if (s.finished) return;
  check(avcodec_send_frame(s.video.get(), nullptr), "The video could not be finished");
  s.drain(s.video.get(), s.video_stream);
  if (s.audio) {
    // The rest goes out as one short frame, and has to do so before the null frame below.
    if (!s.pending_audio.empty())
      s.encode_audio_frame(s.pending_audio.data(), static_cast<int>(s.pending_audio.size() / 2));
    s.pending_audio.clear();
    check(avcodec_send_frame(s.audio.get(), nullptr), "The sound could not be finished");
    s.drain(s.audio.get(), s.audio_stream);
  }
  // Set before the trailer is written, so that if writing it fails the destructor does not try a
  // second time.
  s.finished = true;
  check(av_write_trailer(s.format), "The recording could not be finished");
  avio_closep(&s.format->pb);
}

std::int64_t Mp4Writer::video_frames() const { return state_->frames; }

// ---- pictures ---------------------------------------------------------------------------

BgraFrame::BgraFrame(const std::uint8_t* pixels, int width, int height, int stride) : frame(av_frame_alloc()) {
  frame->width = width;
  frame->height = height;
  frame->format = AV_PIX_FMT_BGRA;
  // The pixels are borrowed: the frame has no buffer reference, so freeing it leaves them alone,
  // and the caller must keep them alive as long as the frame is used. The const_cast only
  // satisfies FFmpeg's type; a BgraFrame is meant as a source to read.
  frame->data[0] = const_cast<std::uint8_t*>(pixels);
  frame->linesize[0] = stride;
}

BgraFrame::~BgraFrame() { av_frame_free(&frame); }

void write_png(const fs::path& path, const AVFrame& picture) {
  const AVCodec* png = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!png) throw Failure("The PNG encoder is not available.");
  CodecPtr codec(avcodec_alloc_context3(png));
  codec->width = picture.width;
  codec->height = picture.height;
  // RGB24 has no alpha, so whatever a BGRA picture holds there does not reach the file.
  codec->pix_fmt = AV_PIX_FMT_RGB24;
  codec->time_base = {1, 1};
  check(avcodec_open2(codec.get(), png, nullptr), "The PNG encoder could not start");
  auto rgb = new_picture(picture.width, picture.height, AV_PIX_FMT_RGB24);
  Scaler scaler;
  scaler.convert(picture, *rgb);
  rgb->pts = 0;
  check(avcodec_send_frame(codec.get(), rgb.get()), "The poster could not be encoded");
  // The null frame makes the encoder give up a picture it might still hold back, so that the
  // single receive below gets its packet.
  check(avcodec_send_frame(codec.get(), nullptr), "The poster could not be encoded");
  PacketPtr packet(av_packet_alloc());
  check(avcodec_receive_packet(codec.get(), packet.get()), "The poster could not be encoded");
  // The data goes to a neighbouring name first, such as poster.png.partial, and the rename
  // replaces the final name in one step. A reader never finds half a picture under `path`. concat
  // changes its object, hence the copy.
  auto temporary = fs::path(path).concat(".partial");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(packet->data), packet->size);
    if (!out) throw Failure("The poster could not be written.");
  }
  fs::rename(temporary, path);
}

// ---- reading recordings ------------------------------------------------------------------------

namespace {

int video_stream_of(AVFormatContext* input) {
  int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) throw Failure("The recording contains no playable frames.");
  return index;
}

CodecPtr open_decoder(const AVStream& stream) {
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (!codec) throw Failure("The recording's format is not supported.");
  CodecPtr context(avcodec_alloc_context3(codec));
  check(avcodec_parameters_to_context(context.get(), stream.codecpar), "The recording could not be decoded");
  // Tells the decoder the unit of the packets' timestamps, which it needs when it has to adjust
  // them, for example after dropping samples at the start of the sound.
  context->pkt_timebase = stream.time_base;
  check(avcodec_open2(context.get(), codec, nullptr), "The recording could not be decoded");
  return context;
}

}  // namespace

// The length is measured by reading through all packets instead of trusting the header, as a
// fragmented file need not state a total there. Reading stops at the end or at the first error, so
// a recording that was cut off counts up to its last readable packet. A decoder is opened only if
// a poster is wanted.
MediaInfo inspect_file(const fs::path& path, const std::optional<fs::path>& poster) {
  auto input = open_input(path);
  const int video = video_stream_of(input.get());
  const AVStream& stream = *input->streams[video];
  MediaInfo info;
  info.width = stream.codecpar->width;
  info.height = stream.codecpar->height;
  info.audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
  auto decoder = poster ? open_decoder(stream) : nullptr;
  FramePtr frame(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  std::int64_t end = 0;
  std::int64_t frames = 0;
  bool poster_written = !poster;
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == video) {
      ++frames;
      auto pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      // The end is the latest timestamp plus that packet's duration; max is needed because packets
      // may be stored in an order other than the one they are shown in. At 1/30, a last packet at
      // 29 with duration 1 gives 30, or one second.
      if (pts != AV_NOPTS_VALUE) end = std::max(end, pts + std::max<std::int64_t>(packet->duration, 0));
      // Packets are decoded only until the first picture comes out. One that yields none is passed
      // over and the next is tried.
      if (!poster_written && avcodec_send_packet(decoder.get(), packet.get()) >= 0 &&
          avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
        write_png(*poster, *frame);
        poster_written = true;
      }
    }
    av_packet_unref(packet.get());
  }
  if (frames == 0) throw Failure("The recording contains no playable frames.");
  info.duration_seconds = video_seconds(stream, end);
  return info;
}

// Copies the encoded packets into a new MP4 without decoding them, so there is no loss of quality;
// what changes is the container, which gets its index at the front.
void copy_to_regular(const fs::path& input_path, const fs::path& output_path) {
  auto input = open_input(input_path);
  AVFormatContext* output = nullptr;
  check(avformat_alloc_output_context2(&output, nullptr, "mp4", output_path.c_str()),
        "The recording could not be saved");
  // Closes and frees the output on every way out. pb is still null if something throws before the
  // file is opened.
  struct Closer {
    AVFormatContext* f;
    ~Closer() {
      if (f->pb) avio_closep(&f->pb);
      avformat_free_context(f);
    }
  } closer{output};
  // Output index for each input stream, -1 for those left behind. Streams of video, data and sound
  // give 0, -1, 1.
  std::vector<int> mapping(input->nb_streams, -1);
  int next = 0;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    auto type = input->streams[i]->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    AVStream* out = avformat_new_stream(output, nullptr);
    check(avcodec_parameters_copy(out->codecpar, input->streams[i]->codecpar), "The recording could not be saved");
    // The tag belongs to the source container; zero lets the MP4 muxer pick its own.
    out->codecpar->codec_tag = 0;
    out->time_base = input->streams[i]->time_base;
    mapping[i] = next++;
  }
  check(avio_open(&output->pb, output_path.c_str(), AVIO_FLAG_WRITE), "The recording could not be saved");
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "+faststart", 0);
  int header = avformat_write_header(output, &options);
  av_dict_free(&options);
  check(header, "The recording could not be saved");
  PacketPtr packet(av_packet_alloc());
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const int target = mapping[static_cast<std::size_t>(packet->stream_index)];
    if (target >= 0) {
      // Has to come before stream_index is overwritten, since it looks up the input stream's time
      // base by it.
      av_packet_rescale_ts(packet.get(), input->streams[packet->stream_index]->time_base,
                           output->streams[target]->time_base);
      packet->stream_index = target;
      // The byte position was that of the input file; -1 marks it as unknown.
      packet->pos = -1;
      check(av_interleaved_write_frame(output, packet.get()), "The recording could not be saved");
    }
    av_packet_unref(packet.get());
  }
  check(av_write_trailer(output), "The recording could not be saved");
}

// Decodes the input from its beginning, without seeking, and encodes the part from `start` to
// `end` (seconds) anew. The cut can therefore fall on any picture, not just on a keyframe.
MediaInfo export_range(const fs::path& input_path, const fs::path& output_path, const fs::path& poster, double start,
                       double end, bool muted) {
  auto input = open_input(input_path);
  const int video = video_stream_of(input.get());
  const AVStream& vstream = *input->streams[video];
  // With -1 no packet matches the audio stream below, so a muted export and a recording without
  // sound take the same path.
  int audio = muted ? -1 : av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  auto vdecoder = open_decoder(vstream);
  CodecPtr adecoder = audio >= 0 ? open_decoder(*input->streams[audio]) : nullptr;
  SwrContext* resampler = nullptr;
  if (adecoder) {
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    // Interleaved stereo floats at sample_rate are what write_audio expects, whatever the
    // recording contains.
    check(swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, sample_rate, &adecoder->ch_layout,
                              adecoder->sample_fmt, adecoder->sample_rate, 0, nullptr),
          "The sound could not be converted");
    check(swr_init(resampler), "The sound could not be converted");
  }
  struct Freer {
    SwrContext** s;
    ~Freer() { swr_free(s); }
  } freer{&resampler};
  const Size size = encoded_size(vstream.codecpar->width, vstream.codecpar->height, false);
  Mp4Writer writer(output_path, {size, adecoder != nullptr, false});
  FramePtr frame(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  // Starts at -1 so that a picture at 0 passes the `pts > last_pts` test.
  std::int64_t last_pts = -1;
  // The sound is cut by counting decoded samples, not by timestamps: first this many are dropped,
  // then audio_keep are written. At a sample_rate of 48000, a start of 1.5 seconds drops 72000.
  std::int64_t audio_skip = static_cast<std::int64_t>(std::llround(start * sample_rate));
  std::int64_t audio_keep = static_cast<std::int64_t>(std::llround((end - start) * sample_rate));
  std::vector<float> converted;
  bool poster_written = false;
  auto take_video = [&] {
    while (avcodec_receive_frame(vdecoder.get(), frame.get()) >= 0) {
      double t = static_cast<double>(frame->best_effort_timestamp) * av_q2d(vstream.time_base);
      std::int64_t pts = std::llround((t - start) * frame_rate);
      // The half millisecond absorbs rounding in the timestamps: a picture meant to lie at `start`
      // is kept, one at `end` is not. At 30 frames a second, a range from 1.0 to 2.0 keeps
      // pictures at 1.0 to 1.967 as 0 to 29. A picture that rounds to a number already used, as
      // one 0.01 seconds after the first would, is dropped.
      if (t + 0.0005 >= start && t < end - 0.0005 && pts > last_pts) {
        writer.write_video(*frame, pts);
        last_pts = pts;
        if (!poster_written) {
          write_png(poster, *frame);
          poster_written = true;
        }
      }
      av_frame_unref(frame.get());
    }
  };
  auto take_audio = [&] {
    while (avcodec_receive_frame(adecoder.get(), frame.get()) >= 0) {
      // An upper limit that includes samples the resampler still holds; swr_convert returns how
      // many it really wrote.
      int capacity = swr_get_out_samples(resampler, frame->nb_samples);
      converted.resize(static_cast<std::size_t>(capacity) * 2);
      auto* out = reinterpret_cast<std::uint8_t*>(converted.data());
      int got = swr_convert(resampler, &out, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                            frame->nb_samples);
      av_frame_unref(frame.get());
      if (got <= 0) continue;
      // A block may straddle the start of the range. With 1500 samples to skip and blocks of 1024,
      // the first is dropped whole, and the second loses 476 and keeps 548.
      std::int64_t offset = std::min<std::int64_t>(audio_skip, got);
      audio_skip -= offset;
      std::int64_t keep = std::min<std::int64_t>(got - offset, audio_keep);
      if (keep > 0) writer.write_audio(converted.data() + offset * 2, static_cast<std::size_t>(keep));
      // Once audio_keep reaches zero, later blocks write nothing. The max keeps a negative `keep`
      // from raising the count.
      audio_keep -= std::max<std::int64_t>(keep, 0);
    }
  };
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == video) {
      // A packet the decoder refuses is skipped and the export goes on. Each accepted packet is
      // followed by reading all finished pictures, so the decoder has room for the next.
      if (avcodec_send_packet(vdecoder.get(), packet.get()) >= 0) take_video();
    } else if (packet->stream_index == audio) {
      if (avcodec_send_packet(adecoder.get(), packet.get()) >= 0) take_audio();
    }
    av_packet_unref(packet.get());
  }
  (void)avcodec_send_packet(vdecoder.get(), nullptr);
  // The null packet just sent makes the decoder release pictures it held back for reordering,
  // without which the end of the range could be missing.
  take_video();
  if (adecoder) {
    (void)avcodec_send_packet(adecoder.get(), nullptr);
    take_audio();
  }
  // Checked before finish, so an empty range ends in an error rather than in a result without
  // pictures.
  if (writer.video_frames() == 0) throw Failure("The trimmed range contains no frames.");
  writer.finish();
  // The last picture lasts one frame, hence the +1: a last_pts of 29 at 30 frames a second is one
  // second.
  return {size.width, size.height, static_cast<double>(last_pts + 1) / frame_rate, adecoder != nullptr};
}

}  // namespace quorbit::video_capture
