// A native card's state, content and motion. See card_view.h.
#include "desktop/preview/x11/card_view.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "desktop/ports/card_actions.h"

namespace quorbit::desktop::preview::x11::cards {

using core::geometry::Rect;

namespace {

// Cairo's premultiplied BGRA (native-endian ARGB32) from straight RGBA rows. Pixels
// that make no image (no size, too few bytes) give none.
std::shared_ptr<Picture> make_picture(const desktop::records::CardPixels& pixels) {
  // 32767 is cairo's limit for either side of an image surface, and it also keeps the int casts
  // below in range.
  if (!pixels || pixels->width == 0 || pixels->height == 0 || pixels->width > 32767 || pixels->height > 32767)
    return nullptr;
  // The product is formed in size_t, so large sizes aren't cut off in int arithmetic. Surplus
  // bytes pass this check and are never read.
  if (pixels->pixels.size() < std::size_t(pixels->width) * pixels->height * 4) return nullptr;
  auto picture = std::make_shared<Picture>();
  int w = int(pixels->width), h = int(pixels->height);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // No Picture owns the surface yet, so this path must release it itself. Ownership passes only
    // at the assignment after the loop.
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // Cairo requires a flush before its pixels are written directly and a mark_dirty after;
  // otherwise it may draw from stale data.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows are addressed by cairo's stride, which is its own choice, while the input rows are packed
  // at 4 bytes a pixel.
  int stride = cairo_image_surface_get_stride(surface);
  const std::uint8_t* in = pixels->pixels.data();
  for (int row = 0; row < h; ++row) {
    auto* out = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(row) * stride);
    for (int col = 0; col < w; ++col, in += 4) {
      std::uint32_t a = in[3];
      // Rounds to the nearest: c 200 at a 128 gives (25600 + 127) / 255 = 100. Alpha 255 keeps c,
      // alpha 0 gives 0, and no result exceeds a, as premultiplied data demands.
      auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      out[col] = a << 24 | pre(in[0]) << 16 | pre(in[1]) << 8 | pre(in[2]);
    }
  }
  cairo_surface_mark_dirty(surface);
  picture->surface = surface;
  picture->width = w;
  picture->height = h;
  return picture;
}

void put_origin(CardView& card, double x, double y) {
  card.x.set(x);
  card.y.set(y);
}

}  // namespace

Picture::~Picture() {
  if (surface) cairo_surface_destroy(surface);
}

void build(CardView& card) {
  card.buttons.clear();
  const auto n = double(card.content.buttons.size());
  // Three buttons leave 144 px, a gap of 36, and stand at x 36, 104 and 172. From eight on the gap
  // is held at 0 and the row runs past the card's right edge.
  const double gap = std::max((card_width - 32 * n) / (n + 1), 0.0);
  for (std::size_t i = 0; i < card.content.buttons.size(); ++i)
    card.buttons.push_back({Rect::of(32 * double(i) + gap * double(i + 1), 121, 32, 32), card.content.buttons[i]});
  // Cleared first, so that content without usable pixels doesn't keep the picture of the content
  // before it.
  card.picture.reset();
  if (const auto* image = std::get_if<records::ImageFace>(&card.content.face))
    card.picture = make_picture(image->pixels);
  if (const auto* bookmark = std::get_if<records::BookmarkFace>(&card.content.face))
    card.picture = make_picture(bookmark->pixels);
  // tick_countdown compares this with the current preference to notice a theme change.
  card.built_dark = desktop_is_dark();
}

std::unique_ptr<CardView> make_card(const window_shell::AppHandle& app, const std::string& id,
                                    records::CardContent content, double x, double y) {
  auto card = std::make_unique<CardView>(app, id, std::move(content));
  put_origin(*card, x, y);
  build(*card);
  describe_accessible(*card);
  refresh(*card);
  tick_countdown(*card, ++card->countdown_counter);
  return card;
}

// Swaps the content in place, so position, hover and a running say text carry over. A closing card
// keeps what it shows.
void replace(CardView& card, records::CardContent content) {
  if (card.closing) return;
  card.content = std::move(content);
  build(card);
  card.status_text = card.content.status;
  // The index pointed into the old button list.
  card.hovered_button.reset();
  // With no last drawing to compare against, refresh can't return early and sets the strip's fade
  // anew.
  card.drawn.reset();
  describe_accessible(card);
  refresh(card);
  invalidate(card);
  // The new counter value retires the timer chain of the old content, so two chains never run for
  // one card.
  tick_countdown(card, ++card.countdown_counter);
  animate_break(card, false);
}

// Works out what should be visible from the card's state, compares it with the last result and
// redraws only on a difference. Callers change the state first and may call this freely.
void refresh(CardView& card) {
  Drawn next;
  next.controls = (card.hovered || card.status_text) && !card.dragging_out && !card.closing;
  next.busy = card.busy;
  if (next.controls && !card.busy) next.lit = card.hovered_button;
  // A status text hides the pill; otherwise a say text takes precedence over the content's badge.
  if (!card.status_text) next.pill = card.say_text ? card.say_text : card.content.badge;
  next.status = card.status_text;
  if (card.drawn && *card.drawn == next) return;
  const Drawn before = card.drawn.value_or(Drawn{});
  if (!card.drawn || before.controls != next.controls) fade(card.strip, curves::standard, next.controls ? 1 : 0, 0.15);
  if (!next.lit) card.tooltip_shown = false;
  // The pill pops in only when none was there before. A changed text swaps without motion, and so
  // does the first drawing.
  if (next.pill && !before.pill && card.drawn && !reduce_motion()) {
    card.pill_rise.animate(6, 0, curves::ease_out, 0.24);
    card.pill_alpha.animate(0, 1, curves::ease_out, 0.24);
  }
  card.drawn = std::move(next);
  invalidate(card);
  animate();
}

void say(CardView& card, std::string text, double seconds) {
  card.say_text = std::move(text);
  // If a second text comes 1 s into a 2 s one, the first timer finds a newer counter and leaves
  // the second text its full time.
  const auto counter = ++card.say_counter;
  refresh(card);
  after(
      card.id,
      [counter](CardView& c) {
        if (c.say_counter != counter) return;
        c.say_text.reset();
        refresh(c);
      },
      seconds);
}

void feedback(const std::string& id, const records::CardFeedback& outcome) {
  CardView* card = find(id);
  if (!card || card->closing) return;
  card->busy = outcome.closing;
  if (outcome.error) card->status_text = outcome.error;
  // Read before the flag is cleared below, since settle must still know whether the card had left
  // its place.
  const bool was_sliding = card->sliding_away;
  if (!outcome.closing) {
    card->sliding_away = false;
    card->scroll_offset = 0;
  }
  if (outcome.message) say(*card, *outcome.message, 2);
  if (was_sliding && !outcome.closing) settle(*card);
  refresh(*card);
  schedule_auto_dismiss(*card);
}

std::string countdown_text(double seconds_left) {
  // The tiny subtraction keeps floating-point noise just above a whole second from rounding up:
  // 64.2 and 65.0000000001 both give "1:05". Minutes don't roll into hours, so 3700 gives "61:40".
  auto s = std::int64_t(std::ceil(std::max(seconds_left, 0.0) - 1e-9));
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

double fraction(const records::BreakFace& face, double delay) {
  if (!face.deadline) return 1;
  auto at = clock().steady() +
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(std::max(delay, 0.0)));
  double left = std::max(std::chrono::duration<double>(*face.deadline - at).count(), 0.0);
  // 30 s left of 120 gives 0.25. A total below 1 counts as 1, which rules out division by zero,
  // and the result stays within 0 to 1.
  return std::min(left / std::max(face.total_seconds, 1.0), 1.0);
}

void tick_countdown(CardView& card, std::uint64_t counter) {
  if (counter != card.countdown_counter || card.closing) return;
  const auto* face = std::get_if<records::BreakFace>(&card.content.face);
  if (!face) return;
  if (desktop_is_dark() != card.built_dark) {
    // Passes a copy because replace moves its argument into card.content. It also starts a new
    // tick chain and leaves face pointing at replaced content, hence the return.
    replace(card, records::CardContent(card.content));
    return;
  }
  if (!face->deadline) {
    card.countdown = "Done";
    return;
  }
  double left = std::max(std::chrono::duration<double>(*face->deadline - clock().steady()).count(), 0.0);
  auto text = countdown_text(left);
  if (text != card.countdown) {
    card.countdown = std::move(text);
    invalidate(card);
  }
  if (left <= 0) return;
  double part = left - std::floor(left);
  // Wakes just after the text changes: at 12.4 s left ("0:13") it waits 0.41 s, to find 11.99 left
  // and show "0:12".
  double next = part < 0.01 ? 1.01 : part + 0.01;
  after(
      card.id, [counter](CardView& c) { tick_countdown(c, counter); }, next);
}

void animate_break(CardView& card, bool animated) {
  const auto* face = std::get_if<records::BreakFace>(&card.content.face);
  if (!face) return;
  const double delay = animated ? lead() : 0;
  const bool reduced = reduce_motion();
  if (!face->deadline) {
    // The final values are stored before any animation, so reduced motion shows the finished ring
    // and check mark at once.
    card.ring_end.set(1);
    card.check_end.set(1);
    if (reduced) return;
    card.ring_end.animate(0, 1, curves::fill_in, 0.5);
    // The check mark starts at 0.42 s, just before the ring is full at 0.5 s.
    card.check_end.animate(0, 1, curves::ease_out, 0.32, 0.42);
    card.halo.keyframes({0, 1, 0.7}, {0, 0.3, 1}, curves::ease_out, 1.2, 0.35);
    animate();
    return;
  }
  // A running break: the ring drains from the drawing's fraction (computed as it is
  // drawn); t seconds of drawing in come first.
  const double t = animated && !reduced ? 0.8 : 0;
  card.ring_end.set(0);
  // Aims at the fraction that will hold when the drawing-in ends, so the ring meets the clock
  // without a jump. With 60 s left of 120 and no delay, that is 59.2 / 120, about 0.493.
  if (t > 0) card.ring_end.animate(0, fraction(*face, t + delay), curves::draw_in, t, delay);
  if (animated && !reduced) {
    card.halo.keyframes({0, 1, 0.7}, {0, 0.3, 1}, curves::ease_out, 1.2, delay);
    // The pop ends 0.7 s after the delay, ahead of the blink at 1.0 s.
    card.glyph_scale.keyframes({0.3, 1.14, 1}, {0, 0.55, 1}, curves::snap, 0.6, delay + 0.1);
    // An eye blinks twice once it has popped in.
    if (face->symbol == "eye")
      card.glyph_squash.keyframes({1, 0.08, 1, 1, 0.08, 1}, {0, 0.12, 0.3, 0.55, 0.67, 1}, curves::ease_out, 0.55,
                                  delay + 1.0);
  }
  if (!reduced) {
    // The halo breathes after its bloom, forward and back for ever.
    after(
        card.id,
        [](CardView& c) {
          // The bloom ends at 0.7 after 1.2 s, so breathing picks up from the same opacity 0.1 s
          // later.
          c.halo.model = 0.7;
          c.halo.tween = Tween{{0.7, 0.4}, {0, 1}, curves::breathe, now(), 2.4, true};
          animate();
        },
        delay + 1.3);
  }
  animate();
}

void arrive(CardView& card, bool animated) {
  animate_break(card, animated);
  if (animated && !reduce_motion()) {
    card.flash.set(0);
    card.flash.animate(0.6, 0, curves::ease_out, 0.46, lead());
    card.flash.model = 0;
    if (card.picture) card.picture_scale.animate(1.08, 1, curves::snap, 0.52, lead());
    card.ring.keyframes({0, 1, 0}, {0, 0.25, 1}, curves::snap, 0.7, 0.16 + lead());
    card.ring.model = 0;
    animate();
  }
  // A notice wins over the library hint, and take_library_hint is then not called at all.
  if (card.content.notice) {
    say(card, *card.content.notice, 2);
  } else if (card.content.library_hint) {
    auto cards = card.app.try_state<ports::CardActions>();
    if (cards && cards->take_library_hint(card.app)) say(card, "Kept in your library", 2.5);
  }
  schedule_auto_dismiss(card);
}

std::string describe(const CardView& card) {
  return std::visit(
      [](const auto& face) -> std::string {
        using T = std::decay_t<decltype(face)>;
        if constexpr (std::is_same_v<T, records::ImageFace>)
          return "Screenshot preview";
        else if constexpr (std::is_same_v<T, records::BookmarkFace>)
          return "Bookmark preview";
        else if constexpr (std::is_same_v<T, records::TextFace>)
          return "Text preview";
        else if constexpr (std::is_same_v<T, records::ColorFace>)
          return "Color preview";
        else
          return face.title + (face.deadline ? ". " : " done. ") + face.subtitle;
      },
      card.content.face);
}

// ---- motion ---------------------------------------------------------------------------

void slide_x(CardView& card, Curve curve, double target, double duration) {
  const double t = now();
  // Taken before the target is stored, so a slide that interrupts another begins where the card is
  // seen. Moves of half a pixel or less aren't animated.
  const double shown = card.x.shown(t);
  card.x.set(target);
  if (std::abs(target - shown) > 0.5 && !reduce_motion()) card.x.animate(shown, target, curve, duration);
  invalidate(card);
  animate();
}

void slide_y(CardView& card, Curve curve, double target, double duration) {
  const double t = now();
  const double shown = card.y.shown(t);
  card.y.set(target);
  // Begins after lead(), whereas slide_x passes no delay.
  if (std::abs(target - shown) > 0.5) card.y.animate(shown, target, curve, duration, lead());
  invalidate(card);
  animate();
}

void follow(CardView& card, double offset) {
  if (!card.home_x) return;
  stop_x(card);
  // Only rightward offsets move the card: with home at 8, an offset of 30 gives 38 and one of -30
  // gives 8. A card not yet placed has no home and is left alone.
  card.x.set(*card.home_x + std::max(offset, 0.0));
  invalidate(card);
}

void settle(CardView& card) {
  if (card.home_x) slide_x(card, curves::snap, *card.home_x, 0.14);
}

void stop(CardView& card) {
  // Comes first because it covers the area as shown now, which is no longer known once the tweens
  // are gone.
  invalidate(card);
  card.x.tween.reset();
  card.y.tween.reset();
}

void stop_x(CardView& card) {
  if (!card.x.tween) return;
  // Freezes the card at its visible position in mid-slide, where stop drops the tweens without
  // storing it.
  card.x.set(card.x.shown(now()));
  invalidate(card);
}

void fade(Animated& value, Curve curve, double target, double duration) {
  // A fade reversed halfway continues from the current value instead of jumping to an end.
  const double shown = value.shown(now());
  value.set(target);
  if (std::abs(shown - target) > 0.01 && !reduce_motion()) {
    value.animate(shown, target, curve, duration, lead());
    animate();
  }
}

void after(const std::string& id, std::function<void(CardView&)> body, double seconds) {
  later(
      [id, body = std::move(body)] {
        // The timer holds the id, not a pointer, as the card may be gone by then. A later card
        // with the same id would be found too, so bodies that can go stale check a counter.
        if (CardView* card = find(id)) body(*card);
      },
      seconds);
}

}  // namespace quorbit::desktop::preview::x11::cards
