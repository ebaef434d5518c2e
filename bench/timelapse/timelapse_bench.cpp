// bench_timelapse DOC [--rows R] [--columns C] [--frames N] [--formats none,webp,mp4,webm]
//                     [--repeat K] [--fill-deferral 0|1|2] [--polygons FILE]
//
// Renders DOC plainly (the engine as the plug-in runs it), then makes an
// N-frame time-lapse of it for each format, in the same process, and prints
// one table: the plain render, and for each time-lapse the stroke count
// pass, the replay, the frame compositing (and of it the time the replay
// waited for frames' fills to be drawn), the encoding (flattening
// included; on a thread of its own, overlapping the rest), the time the
// replay waited for the encoder and the whole, with the whole less that
// wait as a multiple of the plain render. The best of K runs of each is
// kept, with the processor time of all threads beside it and that of the
// replaying thread (which a loaded machine changes less than the wall
// clock). "none" discards
// the frames, which shows the replay and compositing alone. --fill-deferral
// sets how the graphics library defers fills (0 at once, 1 its worker, 2
// until read), to see what the deferral costs or saves. --polygons records
// every fill of one more, untimed time-lapse (the image's and the frames')
// for bench_fill_corpus.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>  // getloadavg
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/brush/painter.h"
#include "src/document/document_reader.h"
#include "bench/import/polygon_record.h"
#include "platform/vexil/vexil_observer.h"
#include "platform/vexil/vexil_testing.h"
#include "src/host/output_bitmap.h"
#include "tools/daubly-render/replay/frame_plan.h"
#include "tools/daubly-render/replay/frame_replay.h"
#include "tools/daubly-render/replay/video_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;
using daubly_replay::VideoFormat;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor time of the whole process, every thread's, user and system.
double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processor time of the calling thread alone: the replay's, on which the
// whole time-lapse waits.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Timed {
  double wall = 0;
  double processor = 0;  // every thread's
  double thread = 0;     // the calling thread's
};

// Every polygon the graphics library fills, counted.
std::atomic<uint64_t> fills{0};
void CountFill(void*, const float*, uint32_t, const uint32_t*, uint32_t, const float*, const float*, float) {
  ++fills;
}
void RecordFill(void* writer, const float* xy, uint32_t pointCount, const uint32_t* contourEnds,
                uint32_t contourCount, const float* matrix, const float* argb, float alpha) {
  ++fills;
  static_cast<daubly_bench::PolygonWriter*>(writer)->Write(xy, pointCount, contourEnds, contourCount, matrix,
                                                            argb, alpha);
}

// The frames go to the encoder on a thread of their own while the replay
// goes on, so the encoder's own time overlaps the rest; `wait` is what the
// replay spent waiting for it (and its end), the encoder's share of the whole.
struct Split {
  double count = 0, replay = 0, compose = 0, fillWait = 0, encode = 0, wait = 0;
  double processor = 0;      // every thread's, the encoder's included
  double replayThread = 0;   // the replaying thread's alone
  uint64_t replayFills = 0;  // the image's and the frames' together
  double Whole() const { return count + replay + compose + wait; }
};

Timed PlainRender(const std::string& document, int32_t rows, int32_t columns) {
  const double processor = ProcessorSeconds();
  const double thread = ThreadSeconds();
  const Clock::time_point start = Clock::now();
  const OutputBitmap image(rows, columns);
  Painter painter(1024, 768, image.Port());
  if (ReadDocument(painter, document.c_str()) != ReadResult::complete) std::exit(3);
  image.Pixels();
  return {Since(start), ProcessorSeconds() - processor, ThreadSeconds() - thread};
}

Split TimeLapse(const std::string& document, int32_t rows, int32_t columns, uint32_t frames,
                std::optional<VideoFormat> format) {
  Split split;
  const double processor = ProcessorSeconds();
  Clock::time_point start = Clock::now();
  const daubly_replay::ReplayOutcome counted = daubly_replay::CountStrokes(document, {});
  split.count = Since(start);

  const double fps = 30.0;
  const daubly_replay::FramePlan plan =
      daubly_replay::PlanFrames(counted.strokes, fps, double(frames) / fps, 0.0);
  FILE* out = std::tmpfile();
  std::unique_ptr<daubly_replay::VideoEncoder> encoder;
  daubly_replay::VideoError error;
  if (format) {
    daubly_replay::VideoSettings settings{columns, rows, fps, std::nullopt};
    encoder = daubly_replay::OpenVideoEncoder(*format, fileno(out), settings, &error);
    if (!encoder) {
      std::fprintf(stderr, "bench_timelapse: %s\n", error.message.c_str());
      std::exit(7);
    }
  }
  std::vector<uint8_t> rgb(size_t(rows) * size_t(columns) * 3);
  uint32_t next = 1;
  daubly_replay::ReplayRequest request;
  request.document = document;
  request.rows = rows;
  request.columns = columns;
  request.frameStrokes = plan.FrameStrokes();
  start = Clock::now();
  const double threadBefore = ThreadSeconds();
  const uint64_t fillsBefore = fills;
  const daubly_replay::ReplayOutcome outcome =
      daubly_replay::Replay(request, [&](uint32_t strokes, const uint8_t* argb) {
        if (!encoder) return true;
        // Flattened onto white: what the tool does, in a plain loop.
        const size_t pixels = rgb.size() / 3;
        for (size_t p = 0; p < pixels; ++p)
          for (int c = 0; c < 3; ++c) rgb[3 * p + c] = uint8_t(argb[4 * p + 1 + c] + 255 - argb[4 * p]);
        for (; next <= plan.TotalFrames() && plan.StrokesOfFrame(next) == strokes; ++next)
          if (!encoder->AddFrame(rgb.data(), &error)) return false;
        return true;
      });
  const Clock::time_point finish = Clock::now();
  split.replayThread = ThreadSeconds() - threadBefore;
  if (encoder && !encoder->Finish(&error)) {
    std::fprintf(stderr, "bench_timelapse: %s\n", error.message.c_str());
    std::exit(5);
  }
  const double finishing = Since(finish);
  const double whole = Since(start);
  split.processor = ProcessorSeconds() - processor;
  split.replayFills = fills - fillsBefore;
  std::fclose(out);
  if (outcome.result != ReadResult::complete) std::exit(1);
  split.compose = outcome.composeSeconds;
  split.fillWait = outcome.fillWaitSeconds;
  split.encode = outcome.sinkSeconds + finishing;
  split.wait = outcome.sinkWaitSeconds + finishing;
  split.replay = whole - split.compose - split.wait;
  return split;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t comma = text.find(',', at);
    items.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  std::string document;
  int32_t rows = 768, columns = 1024;
  uint32_t frames = 300;
  int repeat = 1;
  int deferral = -1;
  std::string polygons;
  std::string formats = "none,webp,mp4,webm";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--rows" && value) rows = std::atoi(argv[++i]);
    else if (arg == "--columns" && value) columns = std::atoi(argv[++i]);
    else if (arg == "--frames" && value) frames = uint32_t(std::atol(argv[++i]));
    else if (arg == "--formats" && value) formats = argv[++i];
    else if (arg == "--repeat" && value) repeat = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--fill-deferral" && value) deferral = std::atoi(argv[++i]);
    else if (arg == "--polygons" && value) polygons = argv[++i];
    else if (document.empty() && arg[0] != '-') document = arg;
    else {
      std::fprintf(stderr, "usage: bench_timelapse DOC [--rows R] [--columns C] [--frames N] "
                           "[--formats none,webp,mp4,webm] [--repeat K] [--fill-deferral 0|1|2] "
                           "[--polygons FILE]\n");
      return 2;
    }
  }
  if (document.empty()) return 2;
  const daubly_replay::BindingSession binding;
  if (!binding.Started()) return 4;

  if (deferral >= 0) VexilTestingSetFillDeferral(deferral);
  VexilSetFillObserver(CountFill, nullptr);
  Timed plain{1e30, 0};
  for (int r = 0; r < repeat; ++r) {
    const Timed run = PlainRender(document, rows, columns);
    if (run.wall < plain.wall) plain = run;
  }
  const uint64_t plainFills = fills / uint64_t(repeat);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("%s at %d x %d, %u frames; load average %.2f %.2f %.2f\n\n", document.c_str(), columns, rows,
              frames, load[0], load[1], load[2]);
  std::printf("| run | count pass s | replay s | compositing s | of which waiting for frames' fills s "
              "| encoding s (own thread) | waiting for the encoder s | whole s | (whole - waiting) / plain "
              "| processor s, all threads | processor s, replaying thread |\n");
  std::printf("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n");
  std::printf("| plain render | | %.3f | | | | | %.3f | 1.00 | %.3f | %.3f |\n", plain.wall, plain.wall, plain.processor,
              plain.thread);
  uint64_t lastReplayFills = plainFills;
  for (const std::string& name : SplitList(formats)) {
    std::optional<VideoFormat> format;
    if (name != "none") {
      format = daubly_replay::VideoFormatFromPath("x." + name);
      if (!format) {
        std::fprintf(stderr, "bench_timelapse: no format %s\n", name.c_str());
        return 2;
      }
    }
    Split best;
    for (int r = 0; r < repeat; ++r) {
      const Split split = TimeLapse(document, rows, columns, frames, format);
      if (r == 0 || split.Whole() < best.Whole()) best = split;
    }
    lastReplayFills = best.replayFills;
    std::printf("| time-lapse, %s | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.2f | %.3f | %.3f |\n",
                name.c_str(), best.count, best.replay, best.compose, best.fillWait, best.encode, best.wait,
                best.Whole(), (best.Whole() - best.wait) / plain.wall, best.processor, best.replayThread);
  }
  std::printf("\nFills: %llu by the plain render; a time-lapse fills those into its image and "
              "%llu more into its frames.\n",
              (unsigned long long)plainFills, (unsigned long long)(lastReplayFills - plainFills));
  std::printf("Target: (whole - waiting for the encoder) / plain <= 4.\n");
  if (!polygons.empty()) {
    daubly_bench::PolygonWriter writer;
    if (!writer.Open(polygons)) {
      std::fprintf(stderr, "bench_timelapse: cannot write %s\n", polygons.c_str());
      return 6;
    }
    VexilSetFillObserver(RecordFill, &writer);
    TimeLapse(document, rows, columns, frames, std::nullopt);
    VexilSetFillObserver(nullptr, nullptr);
    if (!writer.Close()) {
      std::fprintf(stderr, "bench_timelapse: cannot write %s\n", polygons.c_str());
      return 6;
    }
  }
  return 0;
}
