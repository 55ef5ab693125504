// The cost of classifying one spoken editing request (RequestIntent::classify runs every
// rule parser once) as the request grows to the 32,000 bytes the editor accepts. The
// per-KB counter ("s/KB") must stay flat from 1 KB to 32 KB: a parser that rescans the
// request from every offset shows up as a time per KB that grows with the length.
#include <benchmark/benchmark.h>

#include <string>

#include "core/intent/request.h"

namespace intent = quorbit::core::intent;

namespace {

// The request of the given kind, `bytes` long (whole characters): a lead-in, then one
// piece repeated, then an ending.
std::string request_of(int kind, std::size_t bytes) {
  struct Shape {
    std::string_view lead, piece, end;
  };
  static constexpr Shape shapes[] = {
      // a long spoken request: several clauses, labels, quotes, markers and colours
      {"",
       "please circle the login button in red and label it \"Sign in\", then draw a blue arrow from [P1] to the "
       "search field, add steps 1 to 4 here and write a note that says Check the spelling right here; ",
       ""},
      // the same in French: most words carry accented letters
      {"",
       "entoure le bouton « Connexion » en rouge et étiquette-le « Accès réservé », puis écris Vérifié ici à "
       "côté; ",
       ""},
      {"", "a", ""},                           // one letter
      {"", " ", ""},                           // white space
      {"", ", ; : ", ""},                      // separators
      {"", "\"", ""},                          // straight quotes
      {"", "\u2018", ""},                      // curly opening quotes
      {"add a note that says hi", "!", " x"},  // closing marks inside the wording
  };
  const Shape& shape = shapes[kind];
  std::string out(shape.lead);
  while (out.size() + shape.end.size() < bytes) out += shape.piece;
  std::size_t cut = bytes - shape.end.size();  // moved back to the start of a character
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  out.resize(cut);
  out += shape.end;
  return out;
}

void classify(benchmark::State& state, int kind) {
  const std::string request = request_of(kind, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(intent::RequestIntent::classify(request));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  // Seconds per KB of request.
  state.counters["s/KB"] =
      benchmark::Counter(static_cast<double>(state.range(0)) / 1024.0,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int kb = 1; kb <= 32; kb *= 2) b->Arg(kb * 1024);
  b->Arg(32000);
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_CAPTURE(classify, request, 0)->Apply(sizes);
BENCHMARK_CAPTURE(classify, french_request, 1)->Apply(sizes);
BENCHMARK_CAPTURE(classify, one_letter, 2)->Apply(sizes);
BENCHMARK_CAPTURE(classify, spaces, 3)->Apply(sizes);
BENCHMARK_CAPTURE(classify, separators, 4)->Apply(sizes);
BENCHMARK_CAPTURE(classify, straight_quotes, 5)->Apply(sizes);
BENCHMARK_CAPTURE(classify, curly_quotes, 6)->Apply(sizes);
BENCHMARK_CAPTURE(classify, closing_marks, 7)->Apply(sizes);
