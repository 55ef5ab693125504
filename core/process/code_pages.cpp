// Handing back the pages of code a quiet process is not running. See code_pages.h.
#include "core/process/code_pages.h"

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace quorbit::core::process {

namespace {

struct Range {
  std::uintptr_t begin;
  std::uintptr_t end;
};

// Whether an object's dynamic section asks the loader to write into its code.
bool has_text_relocations(const dl_phdr_info& info) {
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info.dlpi_phdr[i];
    if (header.p_type != PT_DYNAMIC) continue;
    const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + header.p_vaddr);
    for (; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_TEXTREL) return true;
      if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL) != 0) return true;
    }
  }
  return false;
}

// Called by dl_iterate_phdr with the loader's lock held, once per loaded object.
int release_object(dl_phdr_info* info, std::size_t, void* data) {
  auto& released = *static_cast<ReleasedPages*>(data);
  const char* name = info->dlpi_name;
  // The program itself comes first with an empty name; the kernel's vDSO, which is no
  // file's pages, comes with a bare name.
  const bool program = name == nullptr || *name == '\0';
  if (!program && *name != '/') return 0;
  if (has_text_relocations(*info)) return 0;

  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto down = [&](std::uintptr_t at) { return at & ~(page - 1); };
  auto up = [&](std::uintptr_t at) { return (at + page - 1) & ~(page - 1); };

  // Every page the loader may have written, whole pages, so that a segment sharing a
  // page with one of them leaves that page alone.
  std::vector<Range> written;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    const bool writable = header.p_type == PT_LOAD && (header.p_flags & PF_W) != 0;
    if (!writable && header.p_type != PT_GNU_RELRO) continue;
    const std::uintptr_t at = info->dlpi_addr + header.p_vaddr;
    written.push_back({down(at), up(at + header.p_memsz)});
  }

  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || (header.p_flags & PF_W) != 0) continue;
    const std::uintptr_t at = info->dlpi_addr + header.p_vaddr;
    // Only what comes from the file: a segment's zero-filled tail has no file to come
    // back from.
    Range range{up(at), down(at + header.p_filesz)};
    for (const Range& w : written) {
      if (w.end <= range.begin || w.begin >= range.end) continue;
      // A written range inside a read-only segment does not occur in what linkers make;
      // keep the part before it, the larger share in every layout seen.
      range.end = std::max(range.begin, std::min(range.end, w.begin));
    }
    if (range.end <= range.begin) continue;
    if (madvise(reinterpret_cast<void*>(range.begin), range.end - range.begin, MADV_DONTNEED) == 0) {
      ++released.segments;
      released.bytes += range.end - range.begin;
    }
  }
  return 0;
}

// The process's resident pages of files (RssFile of /proc/self/status, a counter the
// kernel keeps: no walk of the page tables); 0 when it cannot be read.
std::size_t resident_file_bytes() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return 0;
  char line[256];
  std::size_t kb = 0;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "RssFile: %zu kB", &kb) == 1) break;
  std::fclose(status);
  return kb * 1024;
}

std::chrono::nanoseconds process_cpu_time() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

ReleasedPages release_code_pages() {
  ReleasedPages released;
  dl_iterate_phdr(release_object, &released);
  return released;
}

QuietWatch::QuietWatch(std::chrono::nanoseconds quiet, double busy_share) : quiet_(quiet), busy_share_(busy_share) {}

bool QuietWatch::sample(std::chrono::nanoseconds cpu, std::size_t file_bytes,
                        std::chrono::steady_clock::time_point now) {
  if (!sampled_) {
    active_until_ = now;
  } else {
    const double wall = std::chrono::duration<double>(now - last_at_).count();
    const double ran = std::chrono::duration<double>(cpu - last_cpu_).count();
    if (ran > busy_share_ * wall || file_bytes >= last_file_bytes_ + kCodeBackIn) {
      active_until_ = now;
      armed_ = true;
    }
  }
  rebase(cpu, file_bytes, now);
  if (!armed_ || now - active_until_ < quiet_) return false;
  armed_ = false;
  return true;
}

void QuietWatch::rebase(std::chrono::nanoseconds cpu, std::size_t file_bytes,
                        std::chrono::steady_clock::time_point now) {
  sampled_ = true;
  last_cpu_ = cpu;
  last_file_bytes_ = file_bytes;
  last_at_ = now;
}

void release_when_quiet(QuietRelease settings) {
  std::thread([settings] {
    QuietWatch watch(settings.quiet, settings.busy_share);
    for (;;) {
      if (watch.sample(process_cpu_time(), resident_file_bytes(), std::chrono::steady_clock::now())) {
        (void)release_code_pages();
        watch.rebase(process_cpu_time(), resident_file_bytes(), std::chrono::steady_clock::now());
      }
      std::this_thread::sleep_for(settings.interval);
    }
  }).detach();
}

}  // namespace quorbit::core::process
