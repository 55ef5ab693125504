// quorbit-e2e-add-clipboard FOLDER [--secret] [--agent SESSION] [--app BUNDLE-ID NAME] TEXT ...
//
// Records text copies into the clipboard-history store in FOLDER (the program's
// "ClipboardHistory" folder, not open in any program), oldest first, a second apart and
// starting ten seconds ago, as the clipboard monitor would; the options before a text apply to it
// alone. The browser tests fill the palette with it: the program without a display has
// no other program to copy from.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "clipboard/classifier/classifier.h"
#include "clipboard/store/store.h"
#include "core/ids/ids.h"

using namespace quorbit;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FOLDER [--secret] [--agent SESSION] [--app BUNDLE-ID NAME] TEXT ...\n", argv[0]);
    return 2;
  }
  auto store = clipboard::Store::open(argv[1]);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().message.c_str());
    return 1;
  }
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::int64_t at = now.count() - 10'000;
  clipboard::Entry entry;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--secret") {
      entry.secret = true;
    } else if (arg == "--agent" && i + 1 < argc) {
      entry.agent_session = argv[++i];
    } else if (arg == "--app" && i + 2 < argc) {
      entry.source_bundle_id = argv[++i];
      entry.source_name = argv[++i];
    } else {
      entry.id = core::new_uuid();
      entry.kind = clipboard::classifier::kind_for_text(arg);
      entry.facets = clipboard::classifier::facets(arg);
      if (entry.facets.contains(clipboard::Facet::color)) entry.color = clipboard::classifier::resolve_color(arg);
      entry.payload = arg;
      entry.preview = clipboard::classifier::preview_text(arg);
      entry.byte_count = std::int64_t(arg.size());
      entry.copied_at = at += 1'000;
      if (auto recorded = store->record(entry, std::nullopt, std::nullopt); !recorded) {
        std::fprintf(stderr, "%s\n", recorded.error().message.c_str());
        return 1;
      }
      entry = {};
    }
  }
  return 0;
}
