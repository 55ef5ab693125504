// One native card (240 × 160 px) in the card column, its state, and the module's inner
// operations shared by the column, the drawing and the gestures. Public entry points are
// in cards.h.
//
// Card coordinates start at the card's top-left corner, y downward. Parts of a card:
//   face            0, 0, 240, 160 (corner radius 10, clipped)
//   button strip    0, 114, 240, 46; button i at (32 i + g (i + 1), 121, 32, 32) with
//                   g = max((240 − 32 n) / (n + 1), 0)
//   pill            centred, y 8; status box 4, 4, 232, h + 8; tooltip above its button
//
// Delayed work is cancelled by counters: each timer captures the counter of its kind and
// does nothing when it finds another value; it finds its card again by id.
//
// Threading: main thread only. A card's state is touched only there, never across a
// call that may re-enter the column for the same card.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/annotation/geometry.h"
#include "desktop/platform/error.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/types.h"
#include "desktop/preview/x11/motion.h"
#include "desktop/window_shell/app.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _AtkObject AtkObject;
typedef union _GdkEvent GdkEvent;

namespace quorbit::desktop::preview::x11::cards {

inline constexpr double card_width = 240;
inline constexpr double card_height = 160;
inline constexpr double strip_top = 114;
inline constexpr std::string_view break_card_id = "break-reminder";

enum class Phase { idle, pressed, swiping, dragging_out };

// What refresh drew last.
struct Drawn {
  bool controls = false;
  bool busy = false;
  std::optional<std::size_t> lit;
  std::optional<std::string> pill;
  std::optional<std::string> status;
  friend bool operator==(const Drawn&, const Drawn&) = default;
};

// What a break card shows of its slow and long motions (the ring draining with the
// clock, the halo breathing), in the smallest steps the screen shows: half pixels along
// the ring and colour levels of the halo. The column redraws such a card when this
// changes rather than on every frame.
struct SlowLook {
  long ring = 0, halo = 0;
  friend bool operator==(const SlowLook&, const SlowLook&) = default;
};

struct ButtonParts {
  core::geometry::Rect frame;  // card coordinates
  records::CardButton button;
};

// A picture made once from the card's pixels (cairo's premultiplied form).
struct Picture {
  cairo_surface_t* surface = nullptr;
  int width = 0, height = 0;
  Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  ~Picture();
};

struct CardView {
  CardView(window_shell::AppHandle a, std::string i, records::CardContent c)
      : app(std::move(a)), id(std::move(i)), content(std::move(c)) {}
  window_shell::AppHandle app;
  std::string id;  // the preview label, or "break-reminder"
  records::CardContent content;
  std::vector<ButtonParts> buttons;
  std::shared_ptr<Picture> picture;  // image and bookmark faces with usable pixels
  bool built_dark = false;           // the desktop's dark preference when the face was built

  // Placement (column coordinates, y down): the home, absent until first placed.
  std::optional<double> home_x;
  double home_y = 0;
  Animated x, y;
  Animated alpha{1};

  // Drawn parts that animate.
  Animated strip{0};  // the button strip's opacity
  Animated flash{0};  // the white arrival flash
  Animated ring{0};   // the arrival ring
  Animated picture_scale{1};
  Animated pill_rise{0};  // the pill's offset while it pops in
  Animated pill_alpha{1};
  Animated halo{0.7};    // the break card's halo opacity
  Animated ring_end{0};  // the break ring's drawn fraction while it fills or draws in
  Animated check_end{0};
  Animated glyph_scale{1};
  Animated glyph_squash{1};  // the glyph's vertical scale while it blinks

  // Pointer and gestures.
  std::optional<std::size_t> hovered_button, pressed_button;
  core::geometry::Point press;  // root coordinates of the last press outside the strip
  Phase phase = Phase::idle;
  double scroll_offset = 0;
  std::optional<std::string> drag_file;
  int click_count = 1;

  std::optional<std::string> say_text, status_text;
  std::optional<Drawn> drawn;
  std::optional<SlowLook> drawn_look;  // the slow parts as the column drew them last
  bool tooltip_shown = false;
  std::size_t tooltip_button = 0;
  std::string countdown;

  bool closing = false, hovered = false, busy = false, dragging_out = false, sliding_away = false, swiped = false;
  std::uint64_t drag_counter = 0, scroll_counter = 0, tooltip_counter = 0, say_counter = 0, auto_dismiss_counter = 0,
                countdown_counter = 0;

  AtkObject* accessible = nullptr;  // the card's accessible object, made on demand

  bool placed() const { return home_x.has_value(); }
  bool closable() const { return id != break_card_id; }
  core::geometry::Rect shown_frame(double t) const {
    return core::geometry::Rect::of(x.shown(t), y.shown(t), card_width, card_height);
  }
};

// ---- the card (card_view.cpp) ---------------------------------------------------------
// Makes the parts from the content: buttons, the picture; no status text.
void build(CardView& card);
// A new card at column position (x, y): built, described, drawn, its countdown started.
std::unique_ptr<CardView> make_card(const window_shell::AppHandle& app, const std::string& id,
                                    records::CardContent content, double x, double y);
void replace(CardView& card, records::CardContent content);
void refresh(CardView& card);
void say(CardView& card, std::string text, double seconds);
void feedback(const std::string& id, const records::CardFeedback& outcome);
void tick_countdown(CardView& card, std::uint64_t counter);
// The break card's animation (ring, check mark, halo, glyph).
void animate_break(CardView& card, bool animated);
// Arrival effects, notice or library hint, automatic dismissal.
void arrive(CardView& card, bool animated);
// "1:05": minutes, a colon, two-digit seconds of the time left rounded up.
std::string countdown_text(double seconds_left);
// What the card reads to assistive technology ("Screenshot preview", …).
std::string describe(const CardView& card);
// The break ring's fraction still to run at a moment delay seconds from now.
double fraction(const desktop::records::BreakFace& face, double delay);

// ---- drawing (card_drawing.cpp) --------------------------------------------------------
// The look at time t, or none when nothing of the card moves slowly then.
std::optional<SlowLook> slow_look(const CardView& card, double t);
// The margin around a card or Close All that its shadow may cover (px).
inline constexpr double shadow_margin = 6;
// The shadow under a rounded rectangle at the origin of this size and corner radius.
void draw_shadow(cairo_t* cr, double width, double height, double radius);
void draw_card(cairo_t* cr, CardView& card, double t);
// A text's size in pixels at a font ("Sans 12"), wrapped at width when given.
std::pair<double, double> text_size(const std::string& text, const char* font, std::optional<double> wrap = {});
// The highlight colour: the chosen swatch, else the theme's selected colour.
struct Colour {
  double r, g, b;
};
Colour highlight_colour();
bool desktop_is_dark();
// The symbol's glyph as an alpha mask (96 × 96), or none for an unknown name.
cairo_surface_t* symbol_mask(std::string_view name);

// ---- motion of one card (card_view.cpp) -------------------------------------------------
void slide_x(CardView& card, Curve curve, double target, double duration);
void slide_y(CardView& card, Curve curve, double target, double duration);
void follow(CardView& card, double offset);
void settle(CardView& card);
void stop(CardView& card);
void stop_x(CardView& card);
void fade(Animated& value, Curve curve, double target, double duration);
// Runs body with the card found again by id after the given seconds.
void after(const std::string& id, std::function<void(CardView&)> body, double seconds);

// ---- gestures (card_gestures.cpp) ------------------------------------------------------
// Pointer at a card-coordinate location, or gone from the card.
void pointer_update(CardView& card, std::optional<core::geometry::Point> location);
void press(CardView& card, core::geometry::Point location, core::geometry::Point root);
void drag(CardView& card, core::geometry::Point root, GdkEvent* event);
void release(CardView& card, core::geometry::Point location, core::geometry::Point root);
void scroll(CardView& card, double dx, double dy, bool precise);
void perform(CardView& card, records::PreviewAction action);
void slide_away(CardView& card);
void schedule_auto_dismiss(CardView& card);
// Presses button index: runs its action, or starts its share link (event_time: the
// press's X time, for the focus of the consent question).
void press_button(CardView& card, std::size_t index, std::uint32_t event_time);
void show_tooltip(CardView& card, std::size_t index);

// ---- share links (card_share.cpp) ------------------------------------------------------
// Asks for consent unless the user declined to be asked again, then makes and copies the
// link of the card's content; the card is busy meanwhile.
void share_link(CardView& card, std::uint32_t event_time);
// Whether the consent question of this card is open.
bool asking_share(std::string_view id);
// Closes the card's consent question, unanswered (the card is going away).
void forget_share_question(std::string_view id);

// ---- the column (column.cpp) -----------------------------------------------------------
CardView* find(std::string_view id);
void remove(const std::string& id);
void update_close_all();
bool close_all_hovered();
// The column's width (its content's), for slides off the right edge.
double column_width();
// The card's frame on the screen as shown now.
core::geometry::Rect screen_frame(const CardView& card);
// Redraws a card's area (as shown now and as last drawn), and renews the input shape.
void invalidate(CardView& card);
// Keeps the frame clock running while something animates.
void animate();
// Starts a native drag of the card's file with the motion event.
platform::Result<> drag_card(CardView& card, const std::string& path, GdkEvent* event);

// ---- accessibility (card_accessible.cpp) ----------------------------------------------
void describe_accessible(CardView& card);
void forget_accessible(CardView& card);

}  // namespace quorbit::desktop::preview::x11::cards
