// The card actions' wire names and the symbols of card buttons. See card.h.
#include "desktop/records/card.h"

namespace quorbit::desktop::records {

namespace {

struct SymbolRow {
  std::string_view name;
  double size;  // points
};
// In the order of CardSymbol.
constexpr std::array<SymbolRow, 12> symbols = {{{"pencil", 16},
                                                {"doc.on.doc", 12.5},
                                                {"HEX", 10.5},
                                                {"RGB", 10.5},
                                                {"folder", 14},
                                                {"arrow.counterclockwise", 13.5},
                                                {"pin", 13},
                                                {"trash", 13},
                                                {"xmark", 13},
                                                {"clock", 13.5},
                                                {"moon.zzz", 14},
                                                {"link", 13}}};

}  // namespace

core::json::Result<void> decode(const core::json::Value& value, PreviewAction& out) {
  return core::json::decode_enum(value, out, action_names);
}

std::string_view symbol_name(CardSymbol symbol) { return symbols.at(std::size_t(symbol)).name; }
double symbol_size(CardSymbol symbol) { return symbols.at(std::size_t(symbol)).size; }

}  // namespace quorbit::desktop::records
