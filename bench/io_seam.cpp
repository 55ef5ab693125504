// The I/O seam's cost in a release build: the same system call made directly and
// through core/files/io.h with no interceptor installed. The seam adds one load of a
// global pointer and a branch predicted not taken; the pairs below differ by less than
// their run-to-run noise.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "core/files/io.h"

namespace {

namespace io = quorbit::core::files::io;

// A small write to /dev/null: the cheapest write the kernel offers, so any cost the seam
// adds would show most here.
void BM_WriteDirect(benchmark::State& state) {
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const std::string bytes(64, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
  ::close(fd);
}
BENCHMARK(BM_WriteDirect);

void BM_WriteThroughSeam(benchmark::State& state) {
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const std::string bytes(64, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(io::write(fd, bytes.data(), bytes.size()));
  ::close(fd);
}
BENCHMARK(BM_WriteThroughSeam);

// A failing unlink (the name does not exist): a path lookup, no change on disk.
void BM_UnlinkMissingDirect(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(::unlink("/tmp/quorbit-io-seam-bench-missing"));
}
BENCHMARK(BM_UnlinkMissingDirect);

void BM_UnlinkMissingThroughSeam(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(io::unlink("/tmp/quorbit-io-seam-bench-missing"));
}
BENCHMARK(BM_UnlinkMissingThroughSeam);

}  // namespace
