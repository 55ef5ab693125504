// A capture's PNG encoding beside libpng at its defaults (all filters, zlib level 6), the
// peer a capture file is compared with: photographs of 1920 × 1080 and 3840 × 2160, a
// 3840 × 2160 screen showing a photograph of noise, and a 2880 × 1800 desktop.
//
// The photographs are drawn as a camera's would reach the screen: a landscape of smooth
// gradients and soft textures (sky with clouds, hazy hills, a meadow with a path, a
// vignette), sensor noise that grows with the light and is slightly blurred as a
// camera's demosaicing blurs it, then a JPEG round trip at quality 90.
//
// Counters: p95_ms (ours, over the iterations), bytes and bytes_vs_default (against
// libpng's bytes), libpng_ms (libpng's time for the same picture, one thread as it has).
// QUORBIT_BENCH_PHOTOS adds photographs read from files (below).
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/png/encode.h"

namespace {

using quorbit::core::png::Image;

std::uint32_t hash(int x, int y, int seed) {
  std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u + std::uint32_t(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Smooth value noise, and its sum over octaves.
double value_noise(double x, double y, int seed) {
  const int xi = int(std::floor(x)), yi = int(std::floor(y));
  const double fx = x - xi, fy = y - yi;
  auto v = [&](int a, int b) { return (hash(a, b, seed) & 0xffffff) / double(0xffffff); };
  const double u = fx * fx * (3 - 2 * fx), w = fy * fy * (3 - 2 * fy);
  const double top = v(xi, yi) + (v(xi + 1, yi) - v(xi, yi)) * u;
  const double bottom = v(xi, yi + 1) + (v(xi + 1, yi + 1) - v(xi, yi + 1)) * u;
  return top + (bottom - top) * w;
}
double fbm(double x, double y, int seed, int octaves) {
  double sum = 0, amplitude = 0.5, f = 1;
  for (int o = 0; o < octaves; ++o, amplitude *= 0.5, f *= 2)
    sum += amplitude * value_noise(x * f, y * f, seed + o * 17);
  return sum;
}

Image photograph(int w, int h) {
  std::vector<float> rgb(std::size_t(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    const double fy = double(y) / h;
    for (int x = 0; x < w; ++x) {
      const double fx = double(x) / w;
      double r, g, b;
      const double ridge = 0.36 + 0.12 * fbm(fx * 3, 0.5, 1, 6);
      const double hill = 0.62 + 0.08 * fbm(fx * 2 + 10, 1.5, 6, 5);
      if (fy < ridge) {  // sky with clouds
        const double t = fy / ridge;
        r = 60 + 120 * t, g = 110 + 95 * t, b = 200 + 35 * t;
        const double cloud = std::clamp((fbm(fx * 4, fy * 8, 4, 6) - 0.5) * 3, 0.0, 1.0);
        const double shade = 0.85 + 0.15 * fbm(fx * 10, fy * 20, 10, 4);
        r += (235 * shade - r) * cloud, g += (238 * shade - g) * cloud, b += (242 * shade - b) * cloud;
      } else if (fy < hill) {  // far hills in haze
        const double t = (fy - ridge) / (hill - ridge), texture = fbm(fx * 30, fy * 30, 12, 5);
        r = 90 + 30 * texture - 20 * t, g = 110 + 35 * texture - 10 * t, b = 140 + 20 * texture - 30 * t;
      } else {  // a meadow with a path, lighter towards the camera
        const double t = (fy - hill) / (1 - hill);
        const double texture = fbm(fx * 60, fy * 40, 22, 6), patch = fbm(fx * 5, fy * 5, 32, 4);
        r = 60 + 70 * texture + 40 * patch, g = 100 + 80 * texture + 30 * patch, b = 30 + 30 * texture;
        const double path = std::exp(-std::pow((fx - 0.5 - 0.15 * (1 - t)) / (0.02 + 0.12 * t), 2)) * 0.8;
        r += (170 - r) * path, g += (150 - g) * path, b += (120 - b) * path;
        r *= 0.8 + 0.3 * t, g *= 0.8 + 0.3 * t, b *= 0.8 + 0.3 * t;
      }
      const double dx = fx - 0.5, dy = fy - 0.5, vignette = 1 - 0.7 * (dx * dx + dy * dy);
      float* p = &rgb[(std::size_t(y) * w + x) * 3];
      p[0] = float(r * vignette), p[1] = float(g * vignette), p[2] = float(b * vignette);
    }
  }
  std::uint64_t state = 12345;
  auto gauss = [&] {  // variance 1
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      sum += double(state >> 11) / double(1ULL << 53);
    }
    return (sum - 2) * 1.7320508;
  };
  cv::Mat noise(h, w, CV_32F);
  for (int i = 0; i < w * h; ++i) noise.at<float>(i) = float(gauss());
  cv::GaussianBlur(noise, noise, cv::Size(3, 3), 0.6);
  cv::Mat bgr(h, w, CV_8UC3);
  for (int i = 0; i < w * h; ++i)
    for (int k = 0; k < 3; ++k) {
      const double level = rgb[std::size_t(i) * 3 + std::size_t(k)];
      const double sigma = 1.2 + 0.12 * std::sqrt(std::max(0.0, level));
      bgr.data[i * 3 + 2 - k] =
          std::uint8_t(std::clamp(int(std::lround(level + sigma * noise.at<float>(i) * (k == 1 ? 1.0 : 0.9))), 0, 255));
    }
  std::vector<uchar> jpeg;
  cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
  const cv::Mat back = cv::imdecode(jpeg, cv::IMREAD_COLOR);
  Image image{std::uint32_t(w), std::uint32_t(h), std::vector<std::uint8_t>(std::size_t(w) * h * 4, 255)};
  for (int i = 0; i < w * h; ++i)
    for (int k = 0; k < 3; ++k) image.pixels[std::size_t(i) * 4 + std::size_t(k)] = back.data[i * 3 + 2 - k];
  return image;
}

// A screen showing a photograph of noise: a title bar and dark margins around colour
// fields with a few levels of white noise either way in each channel.
Image noise_photo_screen(std::uint32_t w, std::uint32_t h) {
  Image image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
  std::uint64_t seed = 7;
  auto rnd = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return int(seed >> 33);
  };
  auto level = [&](double v) { return std::uint8_t(std::clamp(int(v) + rnd() % 9 - 4, 0, 255)); };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * w + x) * 4];
      const double fx = x / double(w), fy = y / double(h);
      if (y < 40) {
        p[0] = p[1] = p[2] = 48;
      } else if (x < 200 || x >= w - 200 || y >= h - 120) {
        p[0] = p[1] = 30, p[2] = 34;
      } else {
        p[0] = level(128 + 90 * std::sin(fx * 7 + fy * 3) + 30 * std::sin(fx * 31 + fy * 17));
        p[1] = level(120 + 80 * std::sin(fx * 5 - fy * 9 + 1) + 25 * std::cos(fx * 23 - fy * 29));
        p[2] = level(110 + 70 * std::cos(fx * 4 + fy * 11) + 20 * std::sin(fx * 41 + fy * 13));
      }
    }
  }
  return image;
}

// A desktop: a window with text lines, a side panel and a noisy photo.
Image desktop(std::uint32_t w, std::uint32_t h) {
  Image image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
  std::uint64_t seed = 7;
  auto rnd = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return std::uint32_t(seed >> 33);
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * w + x) * 4];
      if (x < 360) {
        p[0] = 236, p[1] = 238, p[2] = 242;
      } else if (y > 1000 && x > 1800) {
        p[0] = std::uint8_t((x * 3 + y) / 7 + rnd() % 9);
        p[1] = std::uint8_t((y * 2) / 9 + rnd() % 9);
        p[2] = std::uint8_t((x + y * 5) / 11 + rnd() % 9);
      } else if (y % 28 < 16 && (x / 9 + y / 28) % 7 != 0 && rnd() % 3) {
        p[0] = p[1] = p[2] = std::uint8_t(20 + rnd() % 40);
      }
    }
  }
  return image;
}

// libpng at its defaults, as RGB: its bytes and its time.
std::pair<std::size_t, double> libpng_default(const Image& image) {
  const auto start = std::chrono::steady_clock::now();
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(std::size_t{image.width} * 3);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x)
      for (int k = 0; k < 3; ++k) row[x * 3 + k] = image.pixels[(std::size_t{y} * image.width + x) * 4 + k];
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return {out.size(), std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()};
}

void encode(benchmark::State& state, const Image& image) {
  const auto [reference, reference_ms] = libpng_default(image);
  std::size_t bytes = 0;
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto png = quorbit::core::png::encode(image, quorbit::core::png::Encoding::opaque_screen);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!png) {
      state.SkipWithError(png.error().c_str());
      return;
    }
    bytes = png->size();
  }
  std::sort(times.begin(), times.end());
  state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
  state.counters["bytes"] = double(bytes);
  state.counters["bytes_vs_default"] = double(bytes) / double(reference);
  state.counters["libpng_ms"] = reference_ms;
}

void EncodePhoto1080(benchmark::State& state) { encode(state, photograph(1920, 1080)); }
void EncodePhoto4K(benchmark::State& state) { encode(state, photograph(3840, 2160)); }
void EncodeNoisePhotoScreen4K(benchmark::State& state) { encode(state, noise_photo_screen(3840, 2160)); }
void EncodeDesktop(benchmark::State& state) { encode(state, desktop(2880, 1800)); }

// Photographs of one's own beside the drawn ones: QUORBIT_BENCH_PHOTOS names image files
// (separated by ":") that OpenCV reads, each encoded at its own size as EncodeFile/NAME.
Image read_photo(const std::string& path) {
  const cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
  Image image;
  if (bgr.empty()) return image;
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  image.width = std::uint32_t(rgba.cols);
  image.height = std::uint32_t(rgba.rows);
  image.pixels.assign(rgba.data, rgba.data + rgba.total() * 4);
  return image;
}
const bool photo_files = [] {
  const char* list = std::getenv("QUORBIT_BENCH_PHOTOS");
  for (std::string rest = list ? list : ""; !rest.empty();) {
    const auto end = rest.find(':');
    const std::string path = rest.substr(0, end);
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    benchmark::RegisterBenchmark(("EncodeFile/" + name).c_str(),
                                 [path](benchmark::State& state) {
                                   const Image image = read_photo(path);
                                   if (image.pixels.empty()) {
                                     state.SkipWithError("the picture could not be read");
                                     return;
                                   }
                                   encode(state, image);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
  }
  return true;
}();

BENCHMARK(EncodePhoto1080)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(EncodePhoto4K)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(EncodeNoisePhotoScreen4K)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(EncodeDesktop)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
