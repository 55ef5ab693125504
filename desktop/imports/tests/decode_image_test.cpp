// Import decoding against real files made at test time with libvips and ImageMagick:
// orientation, first frames, format recognition by content, and every limit.
#include <gtest/gtest.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "desktop/imports/decode_image.h"

namespace fs = std::filesystem;
using quorbit::desktop::imports::decode_image;
using quorbit::desktop::imports::DecodedImage;

namespace {

class DecodeImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VIPS_INIT("decode_image_test"), 0);
    dir_ = fs::temp_directory_path() / ("quorbit-decode-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file(const std::string& name, std::string_view bytes) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  // A white w × h RGB picture with a red 8 × 8 block at its top-left corner.
  static std::vector<unsigned char> marked(int w, int h) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w * h * 3), 255);
    for (int y = 0; y < std::min(8, h); ++y)
      for (int x = 0; x < std::min(8, w); ++x) {
        auto* p = &rgb[static_cast<std::size_t>((y * w + x) * 3)];
        p[1] = p[2] = 0;
      }
    return rgb;
  }

  fs::path save(const std::string& name, int w, int h, int orientation = 0) {
    auto rgb = marked(w, h);
    VipsImage* image = vips_image_new_from_memory(rgb.data(), rgb.size(), w, h, 3, VIPS_FORMAT_UCHAR);
    if (orientation) vips_image_set_int(image, VIPS_META_ORIENTATION, orientation);
    fs::path p = dir_ / name;
    EXPECT_EQ(vips_image_write_to_file(image, p.c_str(), nullptr), 0) << vips_error_buffer();
    g_object_unref(image);
    return p;
  }

  // Whether the pixel at (x, y) of the decoded PNG is red.
  static bool red_at(const DecodedImage& d, int x, int y) {
    VipsImage* image = vips_image_new_from_buffer(d.png.data(), d.png.size(), "", nullptr);
    double* pixel = nullptr;
    int n = 0;
    EXPECT_EQ(vips_getpoint(image, &pixel, &n, x, y, nullptr), 0);
    bool red = n >= 3 && pixel[0] > 200 && pixel[1] < 60 && pixel[2] < 60;
    g_free(pixel);
    g_object_unref(image);
    return red;
  }

  static std::string message(const fs::path& p) {
    auto r = decode_image(p);
    return r ? "decoded" : r.error().message;
  }

  static void convert(const std::string& args) { ASSERT_EQ(std::system(("convert " + args).c_str()), 0) << args; }

  fs::path dir_;
};

TEST_F(DecodeImage, OrientationMovesTheMarkerAsExifSays) {
  // Stored 32 × 16 with the marker at the stored top-left; where it shows once upright.
  struct Case {
    int orientation;
    int width, height;
    int x, y;  // a point inside the marker in the upright picture
  };
  const Case cases[] = {
      {1, 32, 16, 3, 3},    // as stored
      {2, 32, 16, 28, 3},   // mirrored: top-right
      {3, 32, 16, 28, 12},  // turned 180°: bottom-right
      {4, 32, 16, 3, 12},   // flipped: bottom-left
      {5, 16, 32, 3, 3},    // transposed: top-left
      {6, 16, 32, 12, 3},   // turned 90° clockwise: top-right
      {7, 16, 32, 12, 28},  // transversed: bottom-right
      {8, 16, 32, 3, 28},   // turned 90° counter-clockwise: bottom-left
  };
  for (const auto& c : cases) {
    auto p = save(fmt::format("o{}.jpg", c.orientation), 32, 16, c.orientation);
    auto d = decode_image(p);
    ASSERT_TRUE(d) << d.error().message;
    EXPECT_EQ(d->width, static_cast<std::uint32_t>(c.width)) << c.orientation;
    EXPECT_EQ(d->height, static_cast<std::uint32_t>(c.height)) << c.orientation;
    EXPECT_TRUE(red_at(*d, c.x, c.y)) << "orientation " << c.orientation;
    EXPECT_FALSE(d->frames_dropped);
    EXPECT_EQ(d->png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  }
}

TEST_F(DecodeImage, FormatsAreRecognisedByContent) {
  auto png = save("real.png", 20, 10);
  fs::rename(png, dir_ / "photo.jpg");
  auto d = decode_image(dir_ / "photo.jpg");
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d->width, 20u);
  EXPECT_TRUE(red_at(*d, 2, 2));

  convert("-size 10x6 xc:blue " + (dir_ / "a.bmp").string());
  convert("-size 10x6 xc:blue " + (dir_ / "a.tiff").string());
  convert("-size 10x6 xc:blue " + (dir_ / "a.webp").string());
  convert("-size 10x6 xc:blue " + (dir_ / "a.tga").string());
  convert("-size 16x16 xc:blue " + (dir_ / "a.ico").string());
  convert("-delay 10 -size 12x7 xc:red xc:green " + (dir_ / "anim.gif").string());
  convert("-size 12x7 xc:green " + (dir_ / "one.gif").string());
  for (std::string name : {"a.bmp", "a.tiff", "a.webp", "anim.gif", "one.gif"}) {
    auto r = decode_image(dir_ / name);
    ASSERT_TRUE(r) << name << ": " << r.error().message;
    EXPECT_EQ(r->frames_dropped, name != "a.bmp") << name;
  }
  auto anim = decode_image(dir_ / "anim.gif");
  EXPECT_EQ(anim->width, 12u);
  EXPECT_EQ(anim->height, 7u);
  EXPECT_TRUE(red_at(*anim, 5, 3));  // the first frame

  EXPECT_EQ(message(dir_ / "a.tga"), "Supported images: PNG, JPEG, WebP, TIFF, GIF and BMP.");
  EXPECT_EQ(message(dir_ / "a.ico"), "Supported images: PNG, JPEG, WebP, TIFF, GIF and BMP.");
  EXPECT_EQ(message(file("a.png", "just some text\n")), "This file is not a supported image.");
}

TEST_F(DecodeImage, FileChecks) {
  auto png = save("real.png", 4, 4);
  fs::create_symlink(png, dir_ / "link.png");
  EXPECT_EQ(message(dir_ / "link.png"), "Choose an ordinary image file, not a symbolic link.");
  fs::create_directory(dir_ / "folder.png");
  EXPECT_EQ(message(dir_ / "folder.png"), "Choose an ordinary image file, not a symbolic link.");
  EXPECT_EQ(message(file("empty.png", "")), "Images must be between 1 byte and 256 MiB.");
  EXPECT_TRUE(message(dir_ / "missing.png").starts_with("Could not read this file: "));
  // One byte over the limit is refused from the file's size alone.
  auto big = dir_ / "big.png";
  { std::ofstream(big, std::ios::binary).write("x", 1); }
  fs::resize_file(big, 268435456 + 1);
  EXPECT_EQ(message(big), "Images must be between 1 byte and 256 MiB.");
  // A truncated JPEG is damaged.
  auto jpg = save("whole.jpg", 64, 64);
  std::ifstream in(jpg, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto whole_png = save("whole.png", 64, 64);
  std::ifstream png_in(whole_png, std::ios::binary);
  std::string png_bytes((std::istreambuf_iterator<char>(png_in)), {});
  for (auto cut : {message(file("cut.jpg", bytes.substr(0, bytes.size() / 2))),
                   message(file("cut.png", png_bytes.substr(0, png_bytes.size() - 30)))}) {
    EXPECT_TRUE(cut.starts_with("Could not decode this image: ") ||
                cut.starts_with("This image is damaged or unsupported: "))
        << "message: " << cut;
  }
}

// The stored picture is lossless: decoding it gives back exactly the pixels (and the
// colour type) the source decodes to, for grainy pictures of every common colour type.
TEST_F(DecodeImage, StoredPngKeepsEveryPixel) {
  auto pixels = [](VipsImage* image) {
    std::size_t size = 0;
    void* memory = vips_image_write_to_memory(image, &size);
    std::string out(static_cast<const char*>(memory), size);
    g_free(memory);
    return out;
  };
  struct Case {
    const char* name;
    int bands;
    VipsBandFormat format;
  };
  const Case cases[] = {{"grey.png", 1, VIPS_FORMAT_UCHAR},
                        {"rgb.png", 3, VIPS_FORMAT_UCHAR},
                        {"rgba.png", 4, VIPS_FORMAT_UCHAR},
                        {"rgb16.png", 3, VIPS_FORMAT_USHORT},
                        {"photo.jpg", 3, VIPS_FORMAT_UCHAR}};
  for (const auto& c : cases) {
    // Soft waves under noise: the rows differ, so every filter type gets used.
    const double peak = c.format == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
    VipsImage* noise = nullptr;
    VipsImage* cast = nullptr;
    ASSERT_EQ(vips_gaussnoise(&noise, 301, 157, "mean", peak / 2, "sigma", peak / 6, "seed", c.bands, nullptr), 0);
    std::vector<VipsImage*> bands(static_cast<std::size_t>(c.bands), noise);
    VipsImage* joined = nullptr;
    ASSERT_EQ(vips_bandjoin(bands.data(), &joined, c.bands, nullptr), 0);
    VipsImage* typed = nullptr;
    ASSERT_EQ(vips_cast(joined, &typed, c.format, nullptr), 0);
    // 16 bits per sample are written as such only when the picture says it holds them.
    ASSERT_EQ(vips_copy(typed, &cast, "interpretation",
                        c.format == VIPS_FORMAT_USHORT ? VIPS_INTERPRETATION_RGB16 : typed->Type, nullptr),
              0);
    g_object_unref(typed);
    fs::path p = dir_ / c.name;
    ASSERT_EQ(vips_image_write_to_file(cast, p.c_str(), nullptr), 0) << vips_error_buffer();
    g_object_unref(noise);
    g_object_unref(joined);
    g_object_unref(cast);

    auto d = decode_image(p);
    ASSERT_TRUE(d) << c.name << ": " << d.error().message;
    VipsImage* source = vips_image_new_from_file(p.c_str(), nullptr);
    VipsImage* stored = vips_image_new_from_buffer(d->png.data(), d->png.size(), "", nullptr);
    ASSERT_TRUE(source && stored) << c.name;
    EXPECT_EQ(stored->Bands, source->Bands) << c.name;
    EXPECT_EQ(stored->BandFmt, source->BandFmt) << c.name;
    EXPECT_TRUE(pixels(stored) == pixels(source)) << c.name;
    g_object_unref(source);
    g_object_unref(stored);
  }
}

// A PNG whose header claims width × height, followed by data that cannot be decoded:
// an answer other than "damaged" shows the limit was applied from the header alone.
std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto crc = [](std::string_view data) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  auto chunk = [&](std::string type, std::string data) {
    std::string body = type + data;
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc(body));
  };
  std::string ihdr = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", "garbage") + chunk("IEND", "");
}

TEST_F(DecodeImage, PixelLimitsComeFromTheHeader) {
  EXPECT_EQ(message(file("huge.png", png_header_only(10001, 10000))), "This image exceeds 100 million pixels.");
  // 10,000 × 10,000 passes the pixel check and goes on to decode (and fails on the data).
  auto at_limit = message(file("edge.png", png_header_only(10000, 10000)));
  EXPECT_NE(at_limit, "This image exceeds 100 million pixels.");
  EXPECT_TRUE(message(file("wide.png", png_header_only(40000, 10))).starts_with("Could not decode this image: "));
}

}  // namespace
