#include "tools/daubly-render/replay/frame_replay.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/vexil/vexil_tool.h"
#include "src/brush/painter.h"
#include "src/graphics/binding.h"
#include "protocol/quor/quor_entry.h"
#include "src/host/output_bitmap.h"
#include "tools/daubly-render/replay/frame_compositor.h"
#include "tools/daubly-render/replay/frame_delivery.h"

namespace daubly_replay {
namespace {

constexpr int32_t kCanvasHeight = 1024;
constexpr int32_t kCanvasWidth = 768;
// A canvas on which no point lies: every dab is refused, nothing wets and
// nothing steps. Where a reader goes through a document (which records it
// carries out, where it stops) depends on the bytes alone, never on what it
// paints, so a replay on this canvas meets the same stroke starts as the
// real one, at the cost of reading the document.
constexpr int32_t kNoCanvas = -1;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Listens to the reader: counts stroke starts and, before each one that
// closes a wanted frame, composes the frame and hands it on.
class FrameTaker final : public ReadProgress {
 public:
  FrameTaker(const ReplayRequest& request, const FrameSink& sink, Painter& painter,
             const OutputBitmap& image, ReplayOutcome& outcome)
      : request_(request), sink_(sink), painter_(painter), image_(image), outcome_(outcome) {}

  void StrokeStarting() override {
    const uint32_t strokes = outcome_.strokes;
    if (stop_) return;
    if (delivery_ && delivery_->Stopped()) {
      stop_ = true;
      return;
    }
    while (next_ < request_.frameStrokes.size() && request_.frameStrokes[next_] < strokes) ++next_;
    const bool cut = strokes == request_.cutAfter;
    const bool wanted = next_ < request_.frameStrokes.size() && request_.frameStrokes[next_] == strokes;
    if (cut || wanted) {
      Compose(strokes);
      if (cut) stop_ = cut_ = true;
    }
  }

  void StrokeStarted(uint32_t position, uint32_t total) override {
    if (!stop_) ++outcome_.strokes;
    if (request_.progress) request_.progress(position, total);
  }

  bool CancelRequested() override { return stop_ || (request_.cancelled && request_.cancelled()); }

  bool Cut() const { return cut_; }

  // Hands on the frames still held and then `last` (unless null), and waits
  // for the sink; records whether it said stop.
  void Finish(const uint8_t* last) {
    if (!sink_) return;
    if (last != nullptr) Delivery();
    if (delivery_) {
      delivery_->Finish(outcome_.strokes, last);
      outcome_.stoppedBySink = delivery_->Stopped();
      outcome_.composeSeconds += delivery_->HandSeconds();
      outcome_.fillWaitSeconds = delivery_->HandSeconds();
      outcome_.sinkSeconds = delivery_->SinkSeconds();
      outcome_.sinkWaitSeconds = delivery_->WaitSeconds();
    }
  }

 private:
  FrameDelivery& Delivery() {
    if (!delivery_) delivery_.emplace(sink_, image_.Rows(), image_.Columns());
    return *delivery_;
  }

  void Compose(uint32_t strokes) {
    if (!sink_) return;
    FrameDelivery& delivery = Delivery();
    if (!compositor_) compositor_.emplace(image_.Rows(), image_.Columns());
    const OutputBitmap& target = delivery.Acquire(compositor_->LastFrame());
    const Clock::time_point start = Clock::now();
    compositor_->Compose(*painter_.liveLayer, image_, target);
    outcome_.composeSeconds += Since(start);
    delivery.Submit(strokes, target);
  }

  const ReplayRequest& request_;
  const FrameSink& sink_;
  Painter& painter_;
  const OutputBitmap& image_;
  ReplayOutcome& outcome_;
  // The compositor before the delivery: the delivery, which ends first,
  // holds the bitmaps the compositor's last frame points to.
  std::optional<FrameCompositor> compositor_;
  std::optional<FrameDelivery> delivery_;
  size_t next_ = 0;
  bool stop_ = false;
  bool cut_ = false;
};

}  // namespace

BindingSession::BindingSession() {
  if (const Quor_T_NMT::LookupProc lookup = QuorGetLookupProc()) started_ = Quor_T_NMT::Bootstrap(lookup);
}

BindingSession::~BindingSession() {
  if (started_) Quor_T_NMT::Shutdown();
}

namespace {

// While frames are drawn, the graphics library gets more threads and room
// than the plug-in's import takes: a frame after a simulation step redraws
// every wet blob, some 10 000 fills, and several such frames are drawn at
// once. Every processor but the replaying thread's (the library still takes
// at most what DAUBLY_FILL_THREADS asks for); eight on one frame, which
// measured faster than four or all; fills queued for about six such
// frames, so that the replay can run ahead of them (see FrameDelivery).
constexpr int32_t kFillThreadsOnOneFrame = 8;
constexpr int32_t kQueuedFills = 65536;
// The fill threads a few steps of priority below the replay's own threads:
// the replaying thread and the simulation's helpers are the time-lapse's
// critical path, and the fill threads, more than the processors with them,
// took processors from them (six steps: the landscape's time-lapse
// 0.94-1.55 s to 0.79-0.91 s in alternating runs at load 19-22, against a
// plain render of 0.20-0.30 s).
constexpr int32_t kFillThreadsBehind = 6;

class FillCapacity {
 public:
  explicit FillCapacity(bool frames) : set_(frames) {
    const int32_t processors = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    if (!set_) return;
    VexilSetFillCapacity(std::max(1, processors - 1), kFillThreadsOnOneFrame, kQueuedFills);
    VexilSetFillThreadsBehind(kFillThreadsBehind);
  }
  ~FillCapacity() {
    if (!set_) return;
    VexilSetFillCapacity(0, 0, 0);
    VexilSetFillThreadsBehind(0);
  }
  FillCapacity(const FillCapacity&) = delete;
  FillCapacity& operator=(const FillCapacity&) = delete;

 private:
  bool set_;
};

ReplayOutcome ReplayOnCanvas(const ReplayRequest& request, const FrameSink& sink, int32_t canvasHeight,
                             int32_t canvasWidth) {
  const FillCapacity capacity(sink != nullptr);
  ReplayOutcome outcome;
  const OutputBitmap image(request.rows, request.columns);
  if (image.Base() == nullptr) throw std::runtime_error("the image has no readable pixels");
  Painter painter(canvasHeight, canvasWidth, image.Port());
  FrameTaker taker(request, sink, painter, image, outcome);
  outcome.result = ReadDocument(painter, request.document.c_str(), {.progress = &taker});
  const bool cut = outcome.result == ReadResult::cancelled && taker.Cut();
  if (cut) outcome.result = ReadResult::complete;  // cut where asked; its frame is taken
  taker.Finish(outcome.result == ReadResult::complete && !cut ? image.Pixels() : nullptr);
  if (outcome.stoppedBySink) outcome.result = ReadResult::cancelled;
  return outcome;
}

}  // namespace

ReplayOutcome Replay(const ReplayRequest& request, const FrameSink& sink) {
  return ReplayOnCanvas(request, sink, kCanvasHeight, kCanvasWidth);
}

ReplayOutcome CountStrokes(const std::string& document, const std::function<bool()>& cancelled,
                           const std::function<void(uint32_t, uint32_t)>& progress) {
  ReplayRequest request;
  request.document = document;
  request.rows = 1;
  request.columns = 1;
  request.cancelled = cancelled;
  request.progress = progress;
  return ReplayOnCanvas(request, FrameSink(), kNoCanvas, kNoCanvas);
}

}  // namespace daubly_replay
