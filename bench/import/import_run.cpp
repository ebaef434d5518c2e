// One import of one document through the loaded plug-in module, timed, as
// the compare script runs it: one configuration per process, so that the
// process's peak memory is the import's.
//
//   bench_import_run --plugin MODULE --rows R --columns C [--repeat N]
//                    [--versus MODULE] [--image FILE] [--polygons FILE] DOCUMENT
//
// Prints one JSON object: the result of the render pass, the wall time of
// every run in seconds, the peak resident memory, and the number of fills.
// --versus loads a second module and runs the two in turns, A B B A A B ...,
// so that both see the same state of a noisy machine; its times are printed
// as "versus_seconds" (the peak memory is then that of both).
// --image writes the delivered image as raw 8-bit R, G, B, A samples,
// premultiplied as delivered. --polygons records every polygon the graphics
// library fills (see polygon_record.h) for the fill benchmark.
//
// Built twice: against our graphics stand-in, and as bench_import_run_cairo
// against the stand-in whose polygon filler is cairo's (DAUBLY_BENCH_CAIRO).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/import/polygon_record.h"
#include "platform/host/host_driver.h"
#include "platform/vexil/vexil_observer.h"

namespace {

struct Options {
  std::string plugin, versus, document, image, polygons;
  int rows = 768, columns = 1024, repeat = 1;
};

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "bench_import_run: %s\nusage: bench_import_run --plugin MODULE --rows R --columns C "
               "[--repeat N] [--versus MODULE] [--image FILE] [--polygons FILE] DOCUMENT\n",
               why);
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(("missing value of " + arg).c_str());
      return argv[++i];
    };
    if (arg == "--plugin") o.plugin = value();
    else if (arg == "--versus") o.versus = value();
    else if (arg == "--rows") o.rows = std::atoi(value().c_str());
    else if (arg == "--columns") o.columns = std::atoi(value().c_str());
    else if (arg == "--repeat") o.repeat = std::atoi(value().c_str());
    else if (arg == "--image") o.image = value();
    else if (arg == "--polygons") o.polygons = value();
    else if (!arg.empty() && arg[0] == '-') Usage(("unknown option " + arg).c_str());
    else o.document = arg;
  }
  if (o.plugin.empty() || o.document.empty()) Usage("a module and a document are needed");
  if (o.rows < 1 || o.columns < 1 || o.repeat < 1) Usage("sizes and repeat must be positive");
  return o;
}

uint64_t fillCount = 0;

void CountFill(void*, const float*, uint32_t, const uint32_t*, uint32_t, const float[6],
               const float[4], float) {
  ++fillCount;
}

void RecordFill(void* user, const float* xy, uint32_t pointCount, const uint32_t* contourEnds,
                uint32_t contourCount, const float matrix[6], const float argb[4], float alpha) {
  ++fillCount;
  static_cast<daubly_bench::PolygonWriter*>(user)->Write(xy, pointCount, contourEnds, contourCount,
                                                        matrix, argb, alpha);
}

// The cairo filler leaves each pixel as cairo's native-endian word 0xAARRGGBB,
// that is the bytes B, G, R, A where ours are A, R, G, B; the host received
// those bytes as R, G, B, A through the channel map. Puts them back in order.
[[maybe_unused]] void UndoCairoPixelOrder(std::vector<uint8_t>& rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const uint8_t g = rgba[i], r = rgba[i + 1], a = rgba[i + 2], b = rgba[i + 3];
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
    rgba[i + 3] = a;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  host::LoadedPlugin plugin = host::LoadPlugin(options.plugin);
  if (!plugin) {
    std::fprintf(stderr, "bench_import_run: %s\n", plugin.error.c_str());
    return 1;
  }
  host::LoadedPlugin versus;
  if (!options.versus.empty()) {
    versus = host::LoadPlugin(options.versus);
    if (!versus) {
      std::fprintf(stderr, "bench_import_run: %s\n", versus.error.c_str());
      return 1;
    }
  }

  host::ImportRequest request;
  request.documentPath = options.document;
  request.rows = options.rows;
  request.columns = options.columns;
  request.depth = 8;

  // One timed import; false when it could not record or did not deliver.
  int continueResult = 0;
  uint64_t fills = 0;
  host::DeliveredImage image;
  auto timedImport = [&](const host::LoadedPlugin& module, bool record, bool keepImage,
                         std::vector<double>& seconds) {
    daubly_bench::PolygonWriter writer;
    if (record) {
      if (!writer.Open(options.polygons)) {
        std::fprintf(stderr, "bench_import_run: cannot write %s\n", options.polygons.c_str());
        return false;
      }
      VexilSetFillObserver(RecordFill, &writer);
    } else {
      VexilSetFillObserver(CountFill, nullptr);
    }
    fillCount = 0;
    const auto start = std::chrono::steady_clock::now();
    host::ImportOutcome outcome = host::RunImport(module.entry, request);
    const auto end = std::chrono::steady_clock::now();
    VexilSetFillObserver(nullptr, nullptr);
    if (record && !writer.Close()) {
      std::fprintf(stderr, "bench_import_run: cannot write %s\n", options.polygons.c_str());
      return false;
    }
    seconds.push_back(std::chrono::duration<double>(end - start).count());
    continueResult = outcome.continueResult;
    if (continueResult != 0 || !outcome.delivered) return false;
    if (keepImage) {
      image = std::move(outcome.image);
      fills = fillCount;
    }
    return true;
  };

  std::vector<double> seconds, versusSeconds;
  for (int run = 0; run < options.repeat; ++run) {
    const bool first = run == 0;
    // A B, then B A: a machine that slows down or speeds up over the runs
    // weighs on both alike.
    const bool versusFirst = versus && run % 2 == 1;
    if (versusFirst && !timedImport(versus, false, false, versusSeconds)) break;
    if (!timedImport(plugin, first && !options.polygons.empty(), first, seconds)) break;
    if (versus && !versusFirst && !timedImport(versus, false, false, versusSeconds)) break;
  }

  if (!options.image.empty() && !image.samples.empty()) {
#ifdef DAUBLY_BENCH_CAIRO
    UndoCairoPixelOrder(image.samples);
#endif
    std::FILE* out = std::fopen(options.image.c_str(), "wb");
    if (!out || std::fwrite(image.samples.data(), 1, image.samples.size(), out) !=
                    image.samples.size() ||
        std::fclose(out) != 0) {
      std::fprintf(stderr, "bench_import_run: cannot write %s\n", options.image.c_str());
      return 1;
    }
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("{\"result\": %d, \"fills\": %llu, \"peak_rss_kib\": %ld, \"seconds\": [", continueResult,
              static_cast<unsigned long long>(fills), usage.ru_maxrss);
  for (size_t i = 0; i < seconds.size(); ++i) std::printf("%s%.6f", i ? ", " : "", seconds[i]);
  if (versus) {
    std::printf("], \"versus_seconds\": [");
    for (size_t i = 0; i < versusSeconds.size(); ++i) {
      std::printf("%s%.6f", i ? ", " : "", versusSeconds[i]);
    }
  }
  std::printf("]}\n");
  return continueResult == 0 ? 0 : 1;
}
