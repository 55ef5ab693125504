// The symbol names the interface uses: every symbol and filled symbol of the front end's
// icon table (frontend/src/ui/icon-symbols.ts, compiled in), sorted by bytes, without
// duplicates. The launch warms the symbol images with them. Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace quorbit::platform {

// Empty when the compiled-in table does not parse.
std::vector<std::string> ui_symbol_names();

}  // namespace quorbit::platform
