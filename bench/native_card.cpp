// A native card on a private X server: a decoded 3840 × 2160 capture made into a card
// on screen (card pixels by the cover rule, show, layout, the column's first frame;
// goal: p95 ≤ 100 ms, no PNG on the way), and pointer moves inside a card that change
// nothing (goal: no frame drawn, counted).
#include <benchmark/benchmark.h>

#include <gtk/gtk.h>

#include <chrono>
#include <vector>

#include "bench/samples.h"
#include "desktop/preview/content.h"
#include "desktop/preview/x11/card_view.h"
#include "desktop/preview/x11/cards.h"
#include "tests/support/gtk_harness.h"

namespace {

using namespace quorbit::desktop::testing;
namespace lc = quorbit::desktop::preview::x11::cards;
namespace preview = quorbit::desktop::preview;
namespace records = quorbit::desktop::records;
using Clock = std::chrono::steady_clock;

constexpr int shows = 40;
constexpr int moves = 2000;

quorbit::desktop::records::RgbaImage capture_4k() {
  quorbit::desktop::records::RgbaImage image;
  image.width = 3840;
  image.height = 2160;
  image.pixels.resize(std::size_t(image.width) * image.height * 4);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = std::uint8_t(i * 7 + i / 4096);
  return image;
}

records::CardContent content_of(const records::Pixels& pixels) {
  records::CardContent c;
  c.face = records::ImageFace{pixels};
  c.buttons = {{"Edit", records::PreviewAction::edit, records::CardSymbol::pencil},
               {"Copy", records::PreviewAction::copy, records::CardSymbol::doc_on_doc},
               {"Save to Pictures", records::PreviewAction::save, records::CardSymbol::folder},
               {"Pin", records::PreviewAction::pin, records::CardSymbol::pin},
               {"Dismiss", records::PreviewAction::dismiss, records::CardSymbol::xmark}};
  return c;
}

struct Measured {
  std::vector<double> shows;
  std::uint64_t draws_for_moves = 0;
};

// Each sample: card pixels, show and place, then the loop runs until the column has
// drawn; the card is then removed at once and the next one follows.
Measured measure() {
  GtkHarness h;
  Measured out;
  const auto capture = capture_4k();
  h.run(
      [&](const quorbit::desktop::window_shell::AppHandle& app) {
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        for (int i = 0; i < shows; ++i) {
          auto started = Clock::now();
          auto image = records::card_image(capture, true);
          if (!image || !image->pixels) return app.force_exit(1);
          const std::string id = "preview-" + std::to_string(i);
          (void)lc::show(app, id, content_of(image->pixels));
          (void)lc::place(app, {id}, 18, 10);
          auto before = lc::draw_count();
          while (lc::draw_count() == before) gtk_main_iteration_do(TRUE);
          out.shows.push_back(std::chrono::duration<double>(Clock::now() - started).count());
          if (i + 1 < shows) lc::forget_column();
        }
        // Pointer moves that change nothing: the card is hovered over the same spot.
        lc::CardView* card = lc::find("preview-" + std::to_string(shows - 1));
        lc::pointer_update(*card, quorbit::core::geometry::Point{100, 40});
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        auto before = lc::draw_count();
        for (int i = 0; i < moves; ++i) lc::pointer_update(*card, quorbit::core::geometry::Point{100.0 + (i % 3), 40});
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        out.draws_for_moves = lc::draw_count() - before;
        lc::forget_column();
        app.force_exit(0);
      },
      std::chrono::seconds(300));
  return out;
}

const Measured& measured() {
  static const Measured m = measure();
  return m;
}

void BM_CaptureToCardOnScreen(benchmark::State& state) { quorbit::bench::report(state, measured().shows); }
BENCHMARK(BM_CaptureToCardOnScreen)->Iterations(shows)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PointerMoveThatChangesNothing(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(measured().draws_for_moves);
  state.counters["frames_drawn"] = double(measured().draws_for_moves);
  state.counters["moves"] = moves;
}
BENCHMARK(BM_PointerMoveThatChangesNothing)->Iterations(1);

}  // namespace
