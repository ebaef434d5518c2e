#include "tools/daubly-render/replay_command.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/daubly-render/atomic_file.h"
#include "tools/daubly-render/interrupt.h"
#include "tools/daubly-render/pixels.h"
#include "tools/daubly-render/raster_output.h"
#include "tools/daubly-render/replay/frame_plan.h"
#include "tools/daubly-render/replay/frame_replay.h"
#include "tools/daubly-render/replay/video_encoder.h"

namespace fs = std::filesystem;

namespace daubly_render {
namespace {

// A time-lapse without --background: video has no alpha.
constexpr Rgb8 kPaper{250, 246, 236};
// The plug-in keeps the document's path in a 256-byte field.
constexpr size_t kMaxPathBytes = 255;

// The bitmap as the plug-in delivers it and the host hands it to the
// writers: R, G, B, A samples, bytes at depth 8, v × 257 at depth 16 and
// v / 255 as a float at depth 32.
class DeliveredPixels {
 public:
  DeliveredPixels(int32_t rows, int32_t columns, int32_t depth) {
    view_.width = columns;
    view_.height = rows;
    view_.depth = depth;
    const size_t bytes = depth == 16 ? 2 : depth == 32 ? 4 : 1;
    view_.rowBytes = size_t(columns) * 4 * bytes;
    samples_.resize(view_.rowBytes * size_t(rows));
    view_.data = samples_.data();
  }

  const ImageView& From(const uint8_t* argb) {
    const size_t pixels = size_t(view_.width) * size_t(view_.height);
    uint8_t* out = samples_.data();
    for (size_t p = 0; p < pixels; ++p) {
      const uint8_t* in = argb + 4 * p;
      const uint8_t rgba[4] = {in[1], in[2], in[3], in[0]};
      for (int c = 0; c < 4; ++c) {
        if (view_.depth == 8) {
          *out++ = rgba[c];
        } else if (view_.depth == 16) {
          const uint16_t v = uint16_t(rgba[c] * 257u);
          std::memcpy(out, &v, 2);
          out += 2;
        } else {
          const float v = float(rgba[c]) / 255.0f;
          std::memcpy(out, &v, 4);
          out += 4;
        }
      }
    }
    return view_;
  }

 private:
  ImageView view_;
  std::vector<uint8_t> samples_;
};

bool WriteStill(const RenderTask& task, const ImageView& view, const RenderOptions& options,
                std::string* error) {
  AtomicFile file;
  if (!file.Open(task.output, error)) return false;
  bool ok = false;
  switch (task.format) {
    case OutputFormat::png: ok = WritePng(file.Stream(), view, options.background, error); break;
    case OutputFormat::tiff:
      ok = WriteTiff(file.Descriptor(), task.output, view, options.background, error);
      break;
    case OutputFormat::pam: ok = WritePam(file.Stream(), view, options.background, error); break;
    case OutputFormat::svg: *error = "SVG is not written by a replay"; break;
  }
  if (ok && CancelRequested()) return true;  // the caller reports the cancel; nothing is committed
  return ok && file.Commit(error);
}

std::string FrameName(uint32_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05u.png", i);
  return name;
}

// Frames compressed into PNGs on threads of their own while the replay goes
// on (a frame takes tens of milliseconds); the caller writes them out in
// order, through its own atomic files, so that what a signal or a failure
// leaves is as when they were written one after another. With no thread the
// caller compresses each itself.
class PngCompressors {
 public:
  struct Frame {
    std::vector<uint8_t> samples;  // 8-bit RGBA rows
    ImageView view;
    std::optional<Rgb8> background;
    uint32_t first = 0;  // the frames that show it: written as `first`,
    uint32_t count = 0;  // the others links to that file
    std::vector<char> png;
    std::string error;  // empty once compressed
    bool taken = false, done = false;
  };

  // At most this many frames are held: the ones compressing and one waiting
  // for each of them.
  explicit PngCompressors(uint32_t threads) : limit_(std::max(1u, 2 * threads)) {
    for (uint32_t i = 0; i < threads; ++i) {
      try {
        threads_.emplace_back(&PngCompressors::Serve, this);
      } catch (const std::system_error&) {
        break;  // the threads there are compress
      }
    }
  }

  ~PngCompressors() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  PngCompressors(const PngCompressors&) = delete;
  PngCompressors& operator=(const PngCompressors&) = delete;

  bool Full() const { return frames_.size() >= limit_; }
  bool Empty() const { return frames_.empty(); }

  // Queues a copy of `view` (8 bits a sample). Throws std::bad_alloc.
  void Add(const ImageView& view, std::optional<Rgb8> background, uint32_t first, uint32_t count) {
    auto frame = std::make_unique<Frame>();
    frame->samples.assign(view.data, view.data + view.rowBytes * size_t(view.height));
    frame->view = view;
    frame->view.data = frame->samples.data();
    frame->background = background;
    frame->first = first;
    frame->count = count;
    Frame* added = frame.get();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      frames_.push_back(std::move(frame));
      if (threads_.empty()) added->taken = true;
    }
    if (!threads_.empty()) {
      work_.notify_one();
      return;
    }
    Compress(*added);
    const std::lock_guard<std::mutex> lock(mutex_);
    added->done = true;
  }

  // The oldest frame, once compressed; the caller hands it back to Pop.
  Frame& Oldest() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return frames_.front()->done; });
    return *frames_.front();
  }

  void Pop() {
    const std::lock_guard<std::mutex> lock(mutex_);
    frames_.pop_front();
  }

 private:
  static void Compress(Frame& frame) {
    char* bytes = nullptr;
    size_t size = 0;
    FILE* out = ::open_memstream(&bytes, &size);
    std::string error;
    bool ok = out != nullptr;
    if (!ok) error = "out of memory";
    if (ok) ok = WritePng(out, frame.view, frame.background, &error);
    if (out != nullptr && std::fclose(out) != 0 && ok) {
      ok = false;
      error = "out of memory";
    }
    try {
      if (ok) frame.png.assign(bytes, bytes + size);
    } catch (const std::bad_alloc&) {
      ok = false;
      error = "out of memory";
    }
    std::free(bytes);
    frame.samples = std::vector<uint8_t>();
    frame.error = ok ? std::string() : (error.empty() ? std::string("cannot compress the frame") : error);
  }

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      Frame* next = nullptr;
      work_.wait(lock, [&] {
        for (const std::unique_ptr<Frame>& frame : frames_)
          if (!frame->taken) {
            next = frame.get();
            return true;
          }
        return stopping_;
      });
      if (next == nullptr) return;
      next->taken = true;
      lock.unlock();
      Compress(*next);  // writes only the frame, which nobody reads before it is done
      lock.lock();
      next->done = true;
      done_.notify_all();
    }
  }

  const size_t limit_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<std::unique_ptr<Frame>> frames_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// Threads for compressing PNG frames: the processors left beside the
// replay, its fill threads' share of them aside, at most four.
uint32_t PngThreads() {
  const uint32_t processors = std::max(1u, std::thread::hardware_concurrency());
  return std::min(4u, processors / 2);
}

// What becomes of the frames: the video, the numbered PNGs, the still.
class FrameOutputs {
 public:
  FrameOutputs(const RenderOptions& options, const daubly_replay::FramePlan& plan, const RenderTask* still)
      : options_(options), plan_(plan), still_(still),
        delivered_(options.rows, options.columns, still ? options.depth : 8),
        frames8_(options.rows, options.columns, 8) {}

  ExitStatus Open(std::unique_ptr<AtomicFile> video) {
    const ReplayOptions& r = options_.replay;
    if (!r.framesDir.empty()) {
      std::error_code ec;
      fs::create_directories(r.framesDir, ec);
      if (ec || !fs::is_directory(r.framesDir, ec)) {
        ReportError(r.framesDir, "cannot create the directory" + (ec ? ": " + ec.message() : std::string()));
        return exitCannotWrite;
      }
      pngs_ = std::make_unique<PngCompressors>(PngThreads());
    }
    if (!video) return exitOk;
    video_ = std::move(video);
    daubly_replay::VideoSettings settings;
    settings.width = options_.columns;
    settings.height = options_.rows;
    settings.fps = r.fps;
    settings.quality = r.quality;
    daubly_replay::VideoError error;
    encoder_ = daubly_replay::OpenVideoEncoder(*daubly_replay::VideoFormatFromPath(r.timelapse),
                                               video_->Descriptor(), settings, &error);
    if (!encoder_) {
      ReportError(r.timelapse, error.message);
      return error.encoderMissing ? exitNoEncoder : exitCannotWrite;
    }
    rgb_.resize(size_t(options_.rows) * size_t(options_.columns) * 3);
    return exitOk;
  }

  // Every frame of the plan that shows `strokes` strokes.
  bool Take(uint32_t strokes, const uint8_t* argb, ProgressBar& bar) {
    if (CancelRequested()) return false;
    // A still alone takes one frame, the cut or the end, whatever its count.
    const bool last = strokes == plan_.strokes || !options_.replay.MakesFrames();
    if (last && still_) stillView_ = &delivered_.From(argb);
    const ImageView* view = nullptr;
    if (video_ || !options_.replay.framesDir.empty()) view = &frames8_.From(argb);
    bool flattened = false;
    const uint32_t first = next_;
    for (; next_ <= plan_.TotalFrames() && plan_.StrokesOfFrame(next_) == strokes; ++next_) {
      if (encoder_) {
        if (!flattened) {
          const Rgb8 background = options_.background.value_or(kPaper);
          for (int32_t y = 0; y < view->height; ++y)
            FlattenRow8(*view, y, background, rgb_.data() + size_t(y) * size_t(view->width) * 3);
          flattened = true;
        }
        daubly_replay::VideoError error;
        if (!encoder_->AddFrame(rgb_.data(), &error)) return Fail(options_.replay.timelapse, error.message);
      }
      bar.Update(next_, plan_.TotalFrames());
      if (CancelRequested()) return false;
    }
    if (pngs_ && next_ > first) {
      while (pngs_->Full())
        if (!WriteOldest()) return false;
      try {
        pngs_->Add(*view, options_.background, first, next_ - first);
      } catch (const std::bad_alloc&) {
        return Fail(FramePath(first), "out of memory");
      }
    }
    return true;
  }

  // Finishes the video and commits the outputs that wait for the end.
  bool Finish() {
    while (pngs_ && !pngs_->Empty()) {
      if (!WriteOldest()) return false;
      if (CancelRequested()) return false;
    }
    if (encoder_) {
      daubly_replay::VideoError error;
      std::string reason;
      if (!encoder_->Finish(&error)) return Fail(options_.replay.timelapse, error.message);
      if (CancelRequested()) return false;
      if (!video_->Commit(&reason)) return Fail(options_.replay.timelapse, reason);
    }
    if (still_ && stillView_) {
      std::string reason;
      if (!WriteStill(*still_, *stillView_, options_, &reason)) return Fail(still_->output, reason);
    }
    return true;
  }

  bool Failed() const { return failed_; }

 private:
  std::string FramePath(uint32_t i) const { return (fs::path(options_.replay.framesDir) / FrameName(i)).string(); }

  // Writes the oldest compressed frame's files, in order: a frame like the
  // one before it is a link to that file.
  bool WriteOldest() {
    PngCompressors::Frame& frame = pngs_->Oldest();
    const std::string firstName = FramePath(frame.first);
    if (!frame.error.empty()) return Fail(firstName, frame.error);
    for (uint32_t i = frame.first; i < frame.first + frame.count; ++i) {
      const std::string path = FramePath(i);
      if (i > frame.first) {
        std::error_code ec;
        fs::remove(path, ec);
        if (::link(firstName.c_str(), path.c_str()) == 0) continue;
      }
      AtomicFile file;
      std::string error;
      if (!file.Open(path, &error)) return Fail(path, error);
      if (std::fwrite(frame.png.data(), 1, frame.png.size(), file.Stream()) != frame.png.size()) {
        file.Discard();
        return Fail(path, std::strerror(errno));
      }
      if (!file.Commit(&error)) return Fail(path, error);
    }
    pngs_->Pop();
    return true;
  }

  bool Fail(const std::string& subject, const std::string& message) {
    ReportError(subject, message);
    failed_ = true;
    return false;
  }

  const RenderOptions& options_;
  const daubly_replay::FramePlan& plan_;
  const RenderTask* still_;
  DeliveredPixels delivered_;
  DeliveredPixels frames8_;
  const ImageView* stillView_ = nullptr;
  std::unique_ptr<AtomicFile> video_;
  std::unique_ptr<daubly_replay::VideoEncoder> encoder_;
  std::vector<uint8_t> rgb_;
  std::unique_ptr<PngCompressors> pngs_;
  uint32_t next_ = 1;
  bool failed_ = false;
};

ExitStatus ReadFailure(const std::string& document, ReadResult result) {
  if (result == ReadResult::unopened) {
    ReportError(document, "document cannot be opened");
    return exitCannotOpen;
  }
  ReportError(document, "cancelled");
  return exitCancelled;
}

}  // namespace

ExitStatus RunReplay(const RenderOptions& options, const RenderTask* still, ProgressBar& bar) {
  const ReplayOptions& r = options.replay;
  const std::string& document = options.documents.front();
  if (document.size() > kMaxPathBytes) {
    ReportError(document, "path longer than 255 bytes; the plug-in cannot open it");
    return exitCannotOpen;
  }
  daubly_replay::SetVideoModuleDirectory(fs::path(options.plugin).parent_path().string());
  const daubly_replay::BindingSession binding;
  if (!binding.Started()) {
    ReportError(document, "cannot start the graphics library");
    return exitNoResources;
  }
  const auto cancelled = [] { return CancelRequested(); };
  bar.SetLabel(fs::path(document).filename().string());

  // The plan spreads frames over the strokes, so a time-lapse counts them
  // first; a still alone needs no count.
  uint32_t strokes = r.strokes.value_or(UINT32_MAX);
  if (r.MakesFrames()) {
    bar.SetLabel(fs::path(document).filename().string() + " (counting strokes)");
    daubly_replay::ReplayOutcome counted = daubly_replay::CountStrokes(
        document, cancelled, [&bar](uint32_t done, uint32_t total) { bar.Update(done, total); });
    bar.SetLabel(fs::path(document).filename().string());
    if (counted.result != ReadResult::complete) return ReadFailure(document, counted.result);
    strokes = std::min(strokes, counted.strokes);
  }
  const daubly_replay::FramePlan plan =
      r.MakesFrames() ? daubly_replay::PlanFrames(strokes, r.fps, r.duration, r.hold)
                      : daubly_replay::FramePlan{strokes, 1, 0};

  std::unique_ptr<AtomicFile> video;
  if (!r.timelapse.empty()) {
    video = std::make_unique<AtomicFile>();
    std::string error;
    if (!video->Open(r.timelapse, &error)) {
      ReportError(r.timelapse, error);
      return exitCannotWrite;
    }
  }
  FrameOutputs outputs(options, plan, still);
  if (const ExitStatus status = outputs.Open(std::move(video)); status != exitOk) return status;

  daubly_replay::ReplayRequest request;
  request.document = document;
  request.rows = options.rows;
  request.columns = options.columns;
  request.frameStrokes = plan.FrameStrokes();
  if (r.strokes) request.cutAfter = *r.strokes;
  request.cancelled = cancelled;
  if (!r.MakesFrames()) request.progress = [&bar](uint32_t done, uint32_t total) { bar.Update(done, total); };

  daubly_replay::ReplayOutcome outcome;
  try {
    outcome = daubly_replay::Replay(request, [&](uint32_t shown, const uint8_t* argb) {
      return outputs.Take(shown, argb, bar);
    });
  } catch (const std::bad_alloc&) {
    bar.Clear();
    ReportError(document, "out of memory");
    return exitNoResources;
  }
  bar.Clear();
  if (outputs.Failed()) return exitCannotWrite;
  if (outcome.result != ReadResult::complete) return ReadFailure(document, outcome.result);
  if (!outputs.Finish()) return outputs.Failed() ? exitCannotWrite : ReadFailure(document, ReadResult::cancelled);
  if (bar.Enabled()) {
    if (!r.timelapse.empty())
      std::fprintf(stderr, "daubly-render: wrote %s (%u frames)\n", r.timelapse.c_str(), plan.TotalFrames());
    if (!r.framesDir.empty())
      std::fprintf(stderr, "daubly-render: wrote %u frames into %s\n", plan.TotalFrames(), r.framesDir.c_str());
    if (still) std::fprintf(stderr, "daubly-render: wrote %s\n", still->output.c_str());
  }
  return exitOk;
}

}  // namespace daubly_render
