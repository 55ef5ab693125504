// quorbit-web-extension: the module WebKit loads into each web process of Quorbit's
// windows. It gives the process's code pages back whenever the process has gone quiet
// (core/process/code_pages.h): an idle web process holds mostly the code its pages once
// ran (WebKit's layout and script engine, Mesa's compiler for its software drawing),
// and the next page to draw maps what it needs back from the page cache.
//
// Its settings come from the program that made the web context, as the initialisation
// data "(uu)": the quiet period and the interval between samples, in milliseconds.
// Without them (another program's context) it keeps the program's defaults.
#include <webkit2/webkit-web-extension.h>

#include <chrono>

#include "core/process/code_pages.h"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                               const GVariant* data) {
  quorbit::core::process::QuietRelease settings;
  auto* given = const_cast<GVariant*>(data);
  if (given != nullptr && g_variant_is_of_type(given, G_VARIANT_TYPE("(uu)"))) {
    guint32 quiet_ms = 0, interval_ms = 0;
    g_variant_get(given, "(uu)", &quiet_ms, &interval_ms);
    if (quiet_ms > 0) settings.quiet = std::chrono::milliseconds(quiet_ms);
    if (interval_ms > 0) settings.interval = std::chrono::milliseconds(interval_ms);
  }
  quorbit::core::process::release_when_quiet(settings);
}
