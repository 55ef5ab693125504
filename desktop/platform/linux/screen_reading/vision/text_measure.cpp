// Text measuring with Pango in the editor page's font; see text_measure.h.
#include "desktop/platform/linux/screen_reading/vision/text_measure.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "desktop/window_shell/embedded_assets.h"

namespace quorbit::platform::vision {

namespace {

constexpr double kDefaultSize = 24;
constexpr std::string_view kFontPrefix = "assets/nunito-";
constexpr std::string_view kFontWeight = "-600-normal-";

// Fontconfig with the system's fonts (for characters Nunito lacks) and Nunito's files.
struct Fonts {
  FcConfig* config = nullptr;  // shared by every thread's font map; only read after set-up
  bool editor_font = false;
};

// FreeType reads .woff everywhere; .woff2 needs a Brotli-enabled build, so the .woff
// files are the ones loaded. Each lives in an anonymous memory file that stays open for
// the life of the process (FreeType opens it by path whenever it needs it), so nothing
// is left on disk.
bool load_embedded_font(FcConfig* config) {
  bool loaded = false;
  for (const auto& file : desktop::window_shell::embedded_files()) {
    if (!file.path.starts_with(kFontPrefix) || file.path.find(kFontWeight) == std::string_view::npos ||
        !file.path.ends_with(".woff"))
      continue;
    auto bytes = desktop::window_shell::asset_bytes({file.data, true, "font/woff"});
    if (!bytes) continue;
    const int fd = memfd_create("quorbit-font", MFD_CLOEXEC);
    if (fd < 0) continue;
    if (write(fd, bytes->data(), bytes->size()) != static_cast<ssize_t>(bytes->size())) {
      close(fd);
      continue;
    }
    const auto path = fmt::format("/proc/self/fd/{}", fd);
    loaded = FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str())) || loaded;
  }
  return loaded;
}

const Fonts& fonts() {
  static const Fonts made = [] {
    Fonts f;
    f.config = FcInitLoadConfigAndFonts();
    f.editor_font = f.config && load_embedded_font(f.config);
    return f;
  }();
  return made;
}

struct ObjectDeleter {
  void operator()(void* object) const { g_object_unref(object); }
};

// This thread's font map and context.
PangoContext* thread_context() {
  struct Holder {
    std::unique_ptr<PangoFontMap, ObjectDeleter> map;
    std::unique_ptr<PangoContext, ObjectDeleter> context;
  };
  thread_local Holder holder = [] {
    Holder h;
    h.map.reset(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
    if (fonts().config) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(h.map.get()), fonts().config);
    h.context.reset(pango_font_map_create_context(h.map.get()));
    // Unhinted metrics, so sizes scale smoothly with the font size as on the page.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(h.context.get(), options);
    cairo_font_options_destroy(options);
    return h;
  }();
  return holder.context.get();
}

}  // namespace

std::pair<double, double> measure_text(std::string_view text, double font_size) {
  const double size = font_size > 0 && std::isfinite(font_size) ? font_size : kDefaultSize;
  std::unique_ptr<PangoLayout, ObjectDeleter> layout(pango_layout_new(thread_context()));
  PangoFontDescription* description = pango_font_description_from_string("Nunito, sans-serif");
  pango_font_description_set_weight(description, PANGO_WEIGHT_SEMIBOLD);
  pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), description);
  pango_font_description_free(description);
  // Pango refuses invalid UTF-8 with a warning; such bytes measure as replacement characters.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  } else {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    pango_layout_set_text(layout.get(), valid, -1);
    g_free(valid);
  }
  PangoRectangle logical{};
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

bool editor_font_loaded() { return fonts().editor_font; }

}  // namespace quorbit::platform::vision
