// Highlight colours. See highlight.h.
#include "core/highlight/highlight.h"

#include <charconv>

#include "core/json/json.h"

namespace quorbit::core::highlight {

// Starts at 0, so the accent colour applies until set() picks a swatch.
std::atomic<std::uint32_t> CURRENT{0};

namespace {

// The built-in list as the settings page also knows it.
constexpr std::string_view kSwatchesJson = R"([
  {"id":"blue","name":"Blue","dark":"#0a84ff","onDark":"#ffffff","light":"#007aff","onLight":"#ffffff"},
  {"id":"purple","name":"Purple","dark":"#bf5af2","onDark":"#ffffff","light":"#a550d6","onLight":"#ffffff"},
  {"id":"pink","name":"Pink","dark":"#f74f9e","onDark":"#ffffff","light":"#d6307f","onLight":"#ffffff"},
  {"id":"red","name":"Red","dark":"#ff453a","onDark":"#ffffff","light":"#e5372c","onLight":"#ffffff"},
  {"id":"orange","name":"Orange","dark":"#ff9f0a","onDark":"#1b1b1b","light":"#d97400","onLight":"#ffffff"},
  {"id":"yellow","name":"Yellow","dark":"#ffd60a","onDark":"#1b1b1b","light":"#b08600","onLight":"#ffffff"},
  {"id":"green","name":"Green","dark":"#32d74b","onDark":"#1b1b1b","light":"#248a3d","onLight":"#ffffff"},
  {"id":"graphite","name":"Graphite","dark":"#a1a1a6","onDark":"#1b1b1b","light":"#6e6e73","onLight":"#ffffff"},
  {"id":"lime","name":"Lime","dark":"#cafa36","onDark":"#1b1b1b","light":"#6b9500","onLight":"#ffffff"}
])";

// Writes out only on success. The end pointer is checked because from_chars stops at the first bad
// character and still reports success: "1g" would otherwise read as 1.
bool hex_byte(std::string_view two, std::uint8_t& out) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(two.data(), two.data() + two.size(), value, 16);
  if (ec != std::errc() || end != two.data() + two.size()) return false;
  out = static_cast<std::uint8_t>(value);
  return true;
}

}  // namespace

Rgb Swatch::rgb(bool dark_appearance) const {
  std::string_view text = dark_appearance ? dark : light;
  Rgb out;
  // The length test comes first so that the substr calls stay in range. "#ff9f0a" gives 255, 159,
  // 10.
  if (text.size() == 7 && text[0] == '#' && hex_byte(text.substr(1, 2), out.r) && hex_byte(text.substr(3, 2), out.g) &&
      hex_byte(text.substr(5, 2), out.b))
    return out;
  // Returned as a fresh value, so channels already read from a partly valid text are dropped.
  return {10, 132, 255};
}

const std::vector<Swatch>& swatches::all() {
  // A function-local static: the first caller builds the list and concurrent callers wait for it.
  // It is not changed afterwards, so references and pointers into it stay valid while the program
  // runs.
  static const std::vector<Swatch> list = [] {
    std::vector<Swatch> out;
    for (const auto& entry : json::Value::parse(kSwatchesJson))
      out.push_back({entry.at("id").get<std::string>(), entry.at("dark").get<std::string>(),
                     entry.at("light").get<std::string>()});
    return out;
  }();
  return list;
}

void set(std::string_view value) {
  const auto& list = swatches::all();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].id == value) {
      // Stored as index plus one to keep 0 free for the accent colour. Relaxed order suffices
      // because the number is the only data handed over.
      CURRENT.store(static_cast<std::uint32_t>(i + 1), std::memory_order_relaxed);
      return;
    }
  }
  CURRENT.store(0, std::memory_order_relaxed);
}

const Swatch* current() {
  // Loaded once, so the range check and the indexing use the same number even if set() runs in
  // between.
  auto k = CURRENT.load(std::memory_order_relaxed);
  const auto& list = swatches::all();
  if (k == 0 || k > list.size()) return nullptr;
  return &list[k - 1];
}

}  // namespace quorbit::core::highlight
