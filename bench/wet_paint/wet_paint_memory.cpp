// What paint that never dries costs: one import of a generated document of a
// single stroke without a step (tests/support/never_dries.h), every dab wet
// until the end, through the loaded plug-in module at 768 × 1024, one
// document per process so that the process's peak memory is the import's.
//
//   bench_wet_paint [--plugin MODULE] [--keep FILE] MEGABYTES
//
// Prints one line: the document's size, the result of the render pass, the
// number of blobs, the peak memory and what it comes to per document byte
// and per blob, and the time.
// Peak memory: the resident peak on Linux; on Windows the private memory
// committed when all the paint is there. Built natively and for Windows,
// where it runs under Wine.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/host/host_driver.h"
#include "platform/host/plugin_loader.h"
#include "platform/quor/quor_testing.h"
#include "platform/vexil/vexil_observer.h"
#include "tests/support/never_dries.h"

#ifdef _WIN32
#  include <windows.h>
#else
#  include <sys/resource.h>
#endif

namespace {

#ifdef _WIN32
constexpr const char* kDefaultPlugin = "DaublyAcquire.dll";
#else
constexpr const char* kDefaultPlugin = DAUBLY_PLUGIN_PATH;
#endif

#ifdef _WIN32
// The private memory committed: the heap and what is allocated apart from
// it. (Wine reports no peak of private bytes.)
double AddressSpaceMegabytes() {
  double bytes = 0;
  const char* at = nullptr;
  MEMORY_BASIC_INFORMATION region;
  while (VirtualQuery(at, &region, sizeof region) == sizeof region) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
      bytes += static_cast<double>(region.RegionSize);
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return bytes / (1 << 20);
}
double peakAddressSpace = 0;
#endif

// Linux: the resident peak. Windows: the most private memory committed when
// a count of blobs was taken, and now.
double PeakMegabytes() {
#ifdef _WIN32
  const double now = AddressSpaceMegabytes();
  return now > peakAddressSpace ? now : peakAddressSpace;
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
#endif
}

// Every blob holds one paint object of the graphics stand-in, so the most
// objects alive at any fill (the last drawing comes while all the paint is
// there) is the number of blobs, give or take the image, port and spaces.
int32_t blobs = 0;

void CountBlobs(void*, const float*, uint32_t, const uint32_t*, uint32_t, const float[6],
                const float[4], float) {
  QuorTestingCounters counters;
  QuorTestingGetCounters(&counters);
  if (counters.liveObjects <= blobs) return;
#ifdef _WIN32
  // Only the last drawing fills here (no blob finishes), and its first fill
  // comes with every blob alive: that is when the most space is in use.
  if (counters.liveObjects > blobs + blobs / 100) peakAddressSpace = PeakMegabytes();
#endif
  blobs = counters.liveObjects;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: bench_wet_paint [--plugin MODULE] [--keep FILE] MEGABYTES\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string plugin = kDefaultPlugin, keep;
  double megabytes = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--plugin" || arg == "--keep") && i + 1 < argc) {
      (arg == "--plugin" ? plugin : keep) = argv[++i];
    } else if (!arg.empty() && arg[0] != '-') {
      megabytes = std::atof(arg.c_str());
    } else {
      Usage();
    }
  }
  if (!(megabytes > 0)) Usage();

  // About 15.7 bytes a point.
  std::string text = NeverDryingStroke(static_cast<std::size_t>(megabytes * (1 << 20) / 15.7));
  const std::string path = keep.empty() ? "bench-never-dries.txt" : keep;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  const double documentBytes = static_cast<double>(text.size());
  // The text is not kept: in a 32-bit process its room counts.
  std::string().swap(text);

  host::LoadedPlugin loaded = host::LoadPlugin(plugin);
  if (!loaded) {
    std::fprintf(stderr, "bench_wet_paint: %s\n", loaded.error.c_str());
    return 1;
  }
  const double before = PeakMegabytes();
  VexilSetFillObserver(CountBlobs, nullptr);
  host::ImportRequest request;
  request.documentPath = path;
  request.rows = 768;
  request.columns = 1024;
  request.depth = 8;
  const auto start = std::chrono::steady_clock::now();
  const host::ImportOutcome outcome = host::RunImport(loaded.entry, request);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  VexilSetFillObserver(nullptr, nullptr);
  if (keep.empty()) std::remove(path.c_str());

  const double peak = PeakMegabytes();
  const double bytes = (peak - before) * (1 << 20);
  std::printf("document %.1f MB  result %d  blobs %llu  peak %.0f MB (import %.0f MB)  "
              "%.1f B per document byte  %.0f B per blob  %.1f s\n",
              documentBytes / (1 << 20), outcome.continueResult, static_cast<unsigned long long>(blobs),
              peak, peak - before, bytes / documentBytes,
              blobs ? bytes / static_cast<double>(blobs) : 0.0, seconds.count());
  return outcome.continueResult == 0 ? 0 : 1;
}
