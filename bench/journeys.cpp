// The product's goals side by side, measured on this machine: runs the benchmark programs
// that measure each goal (bench/*.cpp, built beside this one), reads their figures from
// Google Benchmark's JSON and prints one row a goal: the figure, the goal and whether it
// is met. A program that fails or skips leaves its rows "not measured", with the reason.
//
//   journeys [--only NAMES]   NAMES: programs below, comma-separated, to run those only
//
// What each row reads:
//   shortcut → overlay shown   hotkeys BM_ShortcutKeyPressToDispatch (key press to the
//                              capture's dispatcher) + x11_capture ShortcutToOverlayShown
//                              (the capture's start to the overlay's first frame on the
//                              screen, read back through X Damage), each p95 over 20
//                              repetitions/samples; their sum is the figure
//   4K capture → card          capture_pipeline p95_card_ms
//   library at 100k items      library_query p95_ms of the first page with no search
//                              (BM_FirstPage), a word (BM_SearchWord), the commonest
//                              word (BM_SearchCommonWord), a deep page
//                              (BM_DeepPage), each filter alone (tag, application, type,
//                              folder) and the commonest word with each of them: every
//                              first page ≤ 10 ms; the sidebar's counts (BM_Facets)
//                              ≤ 30 ms; searches asked for the first time, a different
//                              query each time: a common word (BM_FirstSearchCommonWord),
//                              two words (BM_FirstSearchTwoWords), two letters
//                              (BM_FirstSearchPrefix2), each ≤ 10 ms
//   palette open, 1k           clipboard_palette BM_ShortcutToPaletteFocused1k p95
//   palette filter, 10k        clipboard_history BM_FilterKeystrokeThroughDispatcher10k p95
//   paste-back                 clipboard_palette BM_PasteBackIntoTextField p95
//   palette on screen          palette_on_screen p95_ms, timed from outside by an X client
//                              under openbox and xcompmgr at 1k and 10k entries: the key
//                              to the list drawn, for the first showing after a launch
//                              (FirstOpening), later ones (Opening) and ones once the
//                              program has been quiet long enough to give back its code
//                              pages (AfterQuiet, the slowest of three), and a letter
//                              typed to the list it filters drawn (TypedFilter), each
//                              ≤ 50 ms (the filter ≤ 80 ms), with CopyQ's `copyq show` and typed
//                              filter (CopyqShow, CopyqFilter) beside them
//   dictation, 5 s fixture     dictation BM_ReleaseToText{FakeEngine,TinyWhisper} p95, with
//                              the speech server's share and the rest (their own p95s)
//   phantom characters         dictation BM_PhantomCharacters/{silence,noise}
//   OCR, dense 1920×1080       ocr BM_RecognizeDenseTextRegion, on four processors
//                              (taskset -c 2-5 where the machine has six or more), with
//                              the tesseract command's time on the same page beside it
//                              (BM_TesseractCommandDenseRegion)
//   OCR, first after idle      ocr BM_TextCaptureAfterIdle after_idle_ratio: a text
//                              capture after 32 s of idle against the warm ones taken
//                              right after it (≤ 1.5 ×), both medians beside it
//   PNG                        png_encode p95_ms of a 2880×1800 desktop (≤ 200 ms), a 4K
//                              screen showing a photo of noise (≤ 250 ms), photographs of
//                              1920×1080 and 3840×2160 (≤ 150 ms), each with its bytes
//                              against libpng's defaults, zlib level 6 (≤ 1.0 ×) and
//                              libpng's own time beside it (on four processors where the
//                              machine has six or more)
//   memory                     memory: the total proportional set size of the program and
//                              its helpers, as if alone on the machine, after a condensed
//                              session of use (≤ 400 MB) and idle 60 s later (≤ 220 MB),
//                              with the program's, web and network processes' share and
//                              the peers' (flameshot, CopyQ with 1,000 items) beside it
//
// Run it from the build folder after `source scripts/env.sh` (QUORBIT_DEPS names the real
// whisper-server; without it that row is not measured). Not a test: the README's test
// command does not run it. Takes about a quarter of an hour.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "core/json/json.h"

namespace {

namespace json = quorbit::core::json;

// One benchmark's entries in a program's JSON, by their names.
struct Entry {
  std::vector<double> times_ms;            // real_time of each repetition or iteration row
  std::map<std::string, double> counters;  // the last row's numeric fields
  std::string error;                       // a skipped benchmark's message
};

struct Run {
  std::map<std::string, Entry> entries;
  std::string failure;  // empty when the program ran and its JSON was read
};

double to_ms(double value, const std::string& unit) {
  if (unit == "ns") return value / 1e6;
  if (unit == "us") return value / 1e3;
  if (unit == "s") return value * 1e3;
  return value;
}

// Runs a benchmark program of this build with its arguments; its entries. The figures
// go to a file of their own: the programs' X servers, window managers and helpers write
// to standard output as well. A program that ends badly after writing its figures (an X
// client of its fixture cut off at the end) still counts; its status is kept.
Run run_program(const std::string& program, const std::string& arguments, const std::string& prefix = "") {
  Run run;
  const std::string stem = fmt::format("/tmp/quorbit-journeys-{}-{}", program, ::getpid());
  const std::string log = stem + ".log", figures = stem + ".json";
  const std::string command =
      fmt::format("{}'{}/bench/{}' --benchmark_out='{}' --benchmark_out_format=json {} >'{}' 2>&1", prefix,
                  QUORBIT_BINARY_DIR, program, figures, arguments, log);
  std::fprintf(stderr, "running %s …\n", program.c_str());
  const int status = std::system(command.c_str());
  const bool ended_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream in(figures);
  const std::string out{std::istreambuf_iterator<char>(in), {}};
  std::remove(figures.c_str());
  auto document = json::parse(out);
  if (!document || !document->contains("benchmarks")) {
    run.failure = fmt::format("{} wrote no figures (status {}; its messages: {})", program, status, log);
    return run;
  }
  if (!ended_well)
    std::fprintf(stderr, "%s ended with status %d after its figures (see %s)\n", program.c_str(), status, log.c_str());
  for (const auto& row : (*document)["benchmarks"]) {
    if (row.value("run_type", "iteration") != "iteration") continue;
    auto& entry = run.entries[row.value("run_name", row.value("name", ""))];
    if (row.contains("error_message")) entry.error = row["error_message"].get<std::string>();
    if (row.contains("real_time"))
      entry.times_ms.push_back(to_ms(row["real_time"].get<double>(), row.value("time_unit", "ns")));
    for (const auto& [key, value] : row.items())
      if (value.is_number()) entry.counters[key] = value.get<double>();
  }
  if (ended_well) std::remove(log.c_str());
  return run;
}

double p95(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[std::size_t(double(samples.size() - 1) * 0.95)];
}

// A figure, or why there is none.
struct Figure {
  std::optional<double> value;
  std::string why;
};

Figure counter(const Run& run, const std::string& name, const std::string& key, double scale = 1) {
  if (!run.failure.empty()) return {std::nullopt, run.failure};
  auto entry = run.entries.find(name);
  if (entry == run.entries.end()) return {std::nullopt, name + " did not run"};
  if (!entry->second.error.empty()) return {std::nullopt, entry->second.error};
  auto value = entry->second.counters.find(key);
  if (value == entry->second.counters.end()) return {std::nullopt, name + " has no " + key};
  return {value->second * scale, ""};
}

Figure time_p95(const Run& run, const std::string& name) {
  if (!run.failure.empty()) return {std::nullopt, run.failure};
  auto entry = run.entries.find(name);
  if (entry == run.entries.end() || entry->second.times_ms.empty()) return {std::nullopt, name + " did not run"};
  if (!entry->second.error.empty()) return {std::nullopt, entry->second.error};
  return {p95(entry->second.times_ms), ""};
}

struct Row {
  std::string goal;
  Figure figure;
  double limit = 0;  // met when the figure is at most this
  std::string unit;
  std::string note;
};

void print(const std::vector<Row>& rows) {
  std::printf("\n%-44s %14s %12s  %-4s %s\n", "goal", "measured", "target", "met", "");
  std::printf("%s\n", std::string(100, '-').c_str());
  for (const auto& row : rows) {
    const auto target = fmt::format("≤ {:g} {}", row.limit, row.unit);
    if (!row.figure.value) {
      std::printf("%-44s %14s %12s  %-4s %s\n", row.goal.c_str(), "not measured", target.c_str(), "–",
                  row.figure.why.c_str());
      continue;
    }
    const auto measured = fmt::format("{:.1f} {}", *row.figure.value, row.unit);
    std::printf("%-44s %14s %12s  %-4s %s\n", row.goal.c_str(), measured.c_str(), target.c_str(),
                *row.figure.value <= row.limit ? "yes" : "NO", row.note.c_str());
  }
}

Figure sum(const Figure& a, const Figure& b) {
  if (!a.value) return a;
  if (!b.value) return b;
  return {*a.value + *b.value, ""};
}

}  // namespace

int main(int argc, char** argv) {
  std::string only;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  auto wanted = [&](const std::string& program) {
    return only.empty() || ("," + only + ",").find("," + program + ",") != std::string::npos;
  };
  auto maybe = [&](const std::string& program, const std::string& arguments, const std::string& prefix = "") {
    return wanted(program) ? run_program(program, arguments, prefix) : Run{{}, "not run (--only " + only + ")"};
  };

  // OCR's goal is a four-processor figure: pin the run where the machine has more.
  const std::string four = std::thread::hardware_concurrency() >= 6 ? "taskset -c 2-5 " : "";
  const auto hotkeys = maybe("hotkeys", "--benchmark_filter=BM_ShortcutKeyPressToDispatch");
  const auto x11 = maybe("x11_capture",
                         "--benchmark_filter='ShortcutToOverlayShown' "
                         "--benchmark_repetitions=20");
  const auto png = maybe("png_encode", "", four);
  const auto capture = maybe("capture_pipeline", "");
  const auto query = maybe("library_query",
                           "--benchmark_filter='BM_FirstPage$|BM_SearchWord$|BM_SearchCommonWord$|BM_DeepPage$|"
                           "BM_Facets$|Filter$|BM_SearchIn|BM_SearchImages$|BM_FirstSearch'");
  const auto palette = maybe("clipboard_palette", "");
  const auto history = maybe("clipboard_history", "");
  const auto on_screen = maybe("palette_on_screen", "");
  const auto dictation = maybe("dictation", "");
  const auto ocr = maybe("ocr", "", four);
  const auto memory = maybe("memory", "");

  const auto manual = [](const std::string& name) { return name + "/iterations:"; };
  auto named = [](const Run& run, const std::string& start) {
    for (const auto& [name, entry] : run.entries)
      if (name.starts_with(start)) return name;
    return start;
  };
  const auto key_to_dispatch =
      counter(hotkeys, named(hotkeys, manual("BM_ShortcutKeyPressToDispatch")), "p95_us", 1e-3);
  const auto start_to_overlay = time_p95(x11, named(x11, "ShortcutToOverlayShown"));
  // A PNG row's time and, in its note, its bytes and libpng's time.
  auto png_rows = [&](const std::string& goal, const std::string& name, double limit) {
    const auto bytes = counter(png, named(png, name), "bytes_vs_default");
    const auto peer = counter(png, named(png, name), "libpng_ms");
    return std::vector<Row>{{goal + " (p95)", counter(png, named(png, name), "p95_ms"), limit, "ms",
                             peer.value ? fmt::format("libpng's defaults: {:.0f} ms", *peer.value) : ""},
                            {goal + ", bytes", bytes, 1.0, "×", "against libpng's defaults (zlib level 6)"}};
  };
  auto library = [&](const std::string& goal, const std::string& name, double limit, const std::string& note) {
    return Row{goal, counter(query, named(query, name), "p95_ms"), limit, "ms", note};
  };
  // A row of the palette as the screen shows it, with CopyQ's figure for the same in its note.
  auto palette_row = [&](const std::string& goal, const std::string& name, double limit, const std::string& peer,
                         const char* figure = "p95_ms") {
    const auto copyq = counter(on_screen, named(on_screen, peer + "/"), "p95_ms");
    return Row{
        goal, counter(on_screen, named(on_screen, name + "/"), figure), limit, "ms",
        copyq.value ? fmt::format("from outside; CopyQ {:.1f} ms", *copyq.value) : "from outside; CopyQ: " + copyq.why};
  };
  const auto words = counter(ocr, named(ocr, "BM_RecognizeDenseTextRegion"), "words_read_pct");
  const auto tesseract = time_p95(ocr, named(ocr, "BM_TesseractCommandDenseRegion"));
  const auto tesseract_words = counter(ocr, named(ocr, "BM_TesseractCommandDenseRegion"), "words_read_pct");
  const auto after_idle = counter(ocr, named(ocr, "BM_TextCaptureAfterIdle"), "after_idle_ms");
  const auto warm = counter(ocr, named(ocr, "BM_TextCaptureAfterIdle"), "warm_ms");
  // A dictation row's speech server share and the rest of the take, when measured.
  auto split = [&](const Run& run, const std::string& start) -> std::string {
    const auto speech = counter(run, named(run, start), "transcription_p95_ms");
    const auto rest = counter(run, named(run, start), "rest_p95_ms");
    if (!speech.value || !rest.value) return "";
    return fmt::format("; p95 speech server {:.0f} ms, the rest {:.0f} ms", *speech.value, *rest.value);
  };

  std::vector<Row> rows{
      {"shortcut → overlay shown (p95)", sum(key_to_dispatch, start_to_overlay), 150, "ms",
       key_to_dispatch.value && start_to_overlay.value ? fmt::format("key → dispatch {:.1f} + start → on screen {:.1f}",
                                                                     *key_to_dispatch.value, *start_to_overlay.value)
                                                       : ""},
      {"4K capture → card (p95)", counter(capture, named(capture, "BM_CaptureFullToCard"), "p95_card_ms"), 400, "ms",
       ""},
      library("search, first page at 100k items (p95)", "BM_SearchWord", 10, "back end; one word"),
      library("first page at 100k items, no search (p95)", "BM_FirstPage", 10, "back end"),
      library("page 500 at 100k items (p95)", "BM_DeepPage", 10, "back end; through cursors"),
      library("sidebar counts at 100k items (p95)", "BM_Facets", 30, "back end"),
      library("commonest word, first page at 100k items (p95)", "BM_SearchCommonWord", 10,
              "back end; nearly every item matches"),
      library("first page of one tag at 100k items (p95)", "BM_TagFilter", 10, "back end"),
      library("first page of one app at 100k items (p95)", "BM_AppFilter", 10, "back end"),
      library("first page of one type at 100k items (p95)", "BM_KindFilter", 10, "back end"),
      library("first page of a folder at 100k items (p95)", "BM_FolderFilter", 10, "back end"),
      library("commonest word with a tag, first page (p95)", "BM_SearchInTag", 10, "back end"),
      library("commonest word with an app, first page (p95)", "BM_SearchInApp", 10, "back end"),
      library("commonest word with a type, first page (p95)", "BM_SearchImages", 10, "back end"),
      library("commonest word in a folder, first page (p95)", "BM_SearchInFolder", 10, "back end"),
      library("first search of a common word (p95)", "BM_FirstSearchCommonWord", 10,
              "back end; a different word each time"),
      library("first search of two words (p95)", "BM_FirstSearchTwoWords", 10, "back end; a different pair each time"),
      library("first search of two letters (p95)", "BM_FirstSearchPrefix2", 10,
              "back end; a different beginning each time"),
      {"palette open at 1k entries (p95)",
       counter(palette, named(palette, manual("BM_ShortcutToPaletteFocused1k")), "p95_us", 1e-3), 100, "ms", ""},
      {"palette filter at 10k entries (p95)",
       counter(history, named(history, manual("BM_FilterKeystrokeThroughDispatcher10k")), "p95_us", 1e-3), 50, "ms",
       "one keystroke"},
      {"paste-back (p95)", counter(palette, named(palette, manual("BM_PasteBackIntoTextField")), "p95_us", 1e-3), 300,
       "ms", ""},
      palette_row("palette on screen at 1k, first opening (p95)", "FirstOpening/1000", 50, "CopyqShow/1000"),
      palette_row("palette on screen at 10k, first opening (p95)", "FirstOpening/10000", 50, "CopyqShow/10000"),
      palette_row("palette on screen at 1k (p95)", "Opening/1000", 50, "CopyqShow/1000"),
      palette_row("palette on screen at 10k (p95)", "Opening/10000", 50, "CopyqShow/10000"),
      // Three showings a size, each after half a minute's quiet: the slowest of them.
      palette_row("palette on screen at 1k, after quiet (max)", "AfterQuiet/1000", 50, "CopyqShow/1000", "max_ms"),
      palette_row("palette on screen at 10k, after quiet (max)", "AfterQuiet/10000", 50, "CopyqShow/10000", "max_ms"),
      palette_row("typed filter on screen at 1k (p95)", "TypedFilter/1000", 80, "CopyqFilter/1000"),
      palette_row("typed filter on screen at 10k (p95)", "TypedFilter/10000", 80, "CopyqFilter/10000"),
      {"dictation, 5 s fixture → text inserted (p95)",
       counter(dictation, named(dictation, manual("BM_ReleaseToTextFakeEngine")), "p95_us", 1e-3), 1500, "ms",
       "fake engine: the take's own cost" + split(dictation, manual("BM_ReleaseToTextFakeEngine"))},
      {"dictation, 5 s fixture, tiny whisper (p95)",
       counter(dictation, named(dictation, manual("BM_ReleaseToTextTinyWhisper")), "p95_us", 1e-3), 1500, "ms",
       "real whisper-server, tiny model" + split(dictation, manual("BM_ReleaseToTextTinyWhisper"))},
      {"phantom characters, silence (10 takes)",
       counter(dictation, named(dictation, "BM_PhantomCharacters/silence"), "phantom_chars"), 0, "chars", ""},
      {"phantom characters, noise (10 takes)",
       counter(dictation, named(dictation, "BM_PhantomCharacters/noise"), "phantom_chars"), 0, "chars", ""},
      {"OCR of a dense 1920×1080 region (mean)", time_p95(ocr, named(ocr, "BM_RecognizeDenseTextRegion")), 1100, "ms",
       (four.empty() ? "all processors" : "4 processors") +
           (words.value ? fmt::format("; {:.1f}% of the words read", *words.value) : std::string()) +
           (tesseract.value ? fmt::format("; the tesseract command {:.0f} ms, {:.1f}% of the words", *tesseract.value,
                                          tesseract_words.value.value_or(0))
                            : std::string())},
      {"first text capture after idle, against warm",
       counter(ocr, named(ocr, "BM_TextCaptureAfterIdle"), "after_idle_ratio"), 1.5, "×",
       after_idle.value && warm.value
           ? fmt::format("after 32 s idle {:.0f} ms, warm {:.0f} ms (medians, a 960×330 region)", *after_idle.value,
                         *warm.value)
           : ""},

      {"memory after the scripted session (PSS)", counter(memory, named(memory, "session"), "total_mb"), 400, "MB",
       "the program and its helpers"},
      {"memory idle 60 s later (PSS)", counter(memory, named(memory, "session"), "idle_total_mb"), 220, "MB",
       [&] {
         auto mb = [&](const char* key) { return counter(memory, named(memory, "session"), key).value.value_or(0); };
         return fmt::format("program {:.0f}, web {:.0f}, network {:.0f}; flameshot {:.0f}, CopyQ {:.0f}",
                            mb("idle_main_mb"), mb("idle_web_mb"), mb("idle_network_mb"), mb("flameshot_mb"),
                            mb("copyq_mb"));
       }()},
  };
  for (const auto& [goal, name, limit] :
       {std::tuple<std::string, std::string, double>{"PNG of a 2880×1800 desktop", "EncodeDesktop", 200},
        {"PNG of a 4K screen showing a photo of noise", "EncodeNoisePhotoScreen4K", 250},
        {"PNG of a 1920×1080 photograph", "EncodePhoto1080", 150},
        {"PNG of a 3840×2160 photograph", "EncodePhoto4K", 150}})
    for (auto& row : png_rows(goal, name, limit)) rows.push_back(std::move(row));
  print(rows);
  return 0;
}
