#include "tools/daubly-render/replay/frame_delivery.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <system_error>

namespace daubly_replay {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Frames composed and not yet handed on: their fills draw meanwhile, on as
// many of the graphics library's threads. A frame after a simulation step
// redraws every wet blob; a painting often steps after every stroke at
// first and seldom later, so that the frames' fills are behind while it
// steps and the replay is what waits once it does not. Forty ahead let the
// replay go on into the frames that add a stroke's blobs while the threads
// still draw the earlier ones (the landscape's time-lapse about 0.8 s to
// 0.65 s against twelve, 0.70 s with 24; 129 MB of bitmaps at 1024 x 768).
constexpr size_t kComposedAhead = 40;
// One frame in the sink, one handed on behind it, those composed ahead and
// one being composed; fewer for large frames, at least two.
constexpr size_t kMostBitmaps = kComposedAhead + 3;
constexpr size_t kBitmapBudget = size_t(256) << 20;

}  // namespace

FrameDelivery::FrameDelivery(const FrameSink& sink, int32_t rows, int32_t columns, bool ownThread)
    : sink_(sink), rows_(rows), columns_(columns) {
  const size_t bytes = std::max<size_t>(1, size_t(rows > 0 ? rows : 1) * size_t(columns > 0 ? columns : 1) * 4);
  inUse_.assign(std::clamp<size_t>(kBitmapBudget / bytes, 2, kMostBitmaps), false);
  if (!ownThread) return;
  try {
    thread_ = std::thread(&FrameDelivery::Serve, this);
    threaded_ = true;
  } catch (const std::system_error&) {
    // The sink runs on the caller's thread.
  }
}

FrameDelivery::~FrameDelivery() { Stop(); }

void FrameDelivery::Stop() {
  if (!threaded_) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const Frame& frame : queue_)
      if (frame.bitmap >= 0) inUse_[size_t(frame.bitmap)] = false;
    queue_.clear();
    ending_ = true;
  }
  posted_.notify_one();
  thread_.join();
  threaded_ = false;
}

bool FrameDelivery::Stopped() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

double FrameDelivery::SinkSeconds() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return sinkSeconds_;
}

int FrameDelivery::IndexOf(const OutputBitmap& bitmap) const {
  for (size_t i = 0; i < bitmaps_.size(); ++i)
    if (bitmaps_[i].get() == &bitmap) return int(i);
  return -1;
}

const OutputBitmap& FrameDelivery::Acquire(const OutputBitmap* preferred) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (preferred != nullptr) {
        if (const int i = IndexOf(*preferred); i >= 0 && !inUse_[size_t(i)]) {
          inUse_[size_t(i)] = true;
          return *bitmaps_[size_t(i)];
        }
      }
      for (size_t i = 0; i < bitmaps_.size(); ++i) {
        if (!inUse_[i]) {
          inUse_[i] = true;
          return *bitmaps_[i];
        }
      }
      if (bitmaps_.size() < inUse_.size()) {
        // Made on this thread, as every graphics object is; the sink's
        // thread never looks at the list itself.
        lock.unlock();
        auto made = std::make_unique<OutputBitmap>(rows_, columns_);
        if (made->Base() == nullptr) throw std::runtime_error("the image has no readable pixels");
        lock.lock();
        bitmaps_.push_back(std::move(made));
        inUse_[bitmaps_.size() - 1] = true;
        return *bitmaps_.back();
      }
      // Bitmaps handed on and not yet back are with the sink, which gives
      // them back in turn: wait for one, while the frames composed ahead go
      // on drawing. Only when every bitmap holds a frame composed ahead is
      // the oldest handed on (its fills waited for) to get the sink going.
      if (composed_.empty() || !queue_.empty() || busy_) {
        const Clock::time_point start = Clock::now();
        returned_.wait(lock, [&] { return std::find(inUse_.begin(), inUse_.end(), false) != inUse_.end(); });
        waitSeconds_ += Since(start);
        continue;
      }
    }
    HandOnOldest();
  }
}

void FrameDelivery::Submit(uint32_t strokes, const OutputBitmap& bitmap) {
  Frame frame;
  frame.strokes = strokes;
  frame.bitmap = IndexOf(bitmap);
  if (frame.bitmap < 0) throw std::logic_error("a frame on a bitmap of no delivery");
  composed_.push_back(frame);
  // The frames before it have drawn while this one was replayed and composed.
  while (composed_.size() > kComposedAhead) HandOnOldest();
}

void FrameDelivery::HandOnOldest() {
  Frame frame = composed_.front();
  composed_.pop_front();
  const Clock::time_point start = Clock::now();
  frame.pixels = bitmaps_[size_t(frame.bitmap)]->Pixels();  // waits for the frame's fills
  handSeconds_ += Since(start);
  if (frame.pixels == nullptr) {
    const std::lock_guard<std::mutex> lock(mutex_);
    inUse_[size_t(frame.bitmap)] = false;
    throw std::runtime_error("the image has no readable pixels");
  }
  Post(frame);
}

void FrameDelivery::Post(const Frame& frame) {
  if (!threaded_) {
    if (!Stopped()) Deliver(frame);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (frame.bitmap >= 0) inUse_[size_t(frame.bitmap)] = false;
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) {
      if (frame.bitmap >= 0) inUse_[size_t(frame.bitmap)] = false;
      return;
    }
    queue_.push_back(frame);
  }
  posted_.notify_one();
}

void FrameDelivery::Deliver(const Frame& frame) {
  const Clock::time_point start = Clock::now();
  bool goOn = false;
  std::exception_ptr error;
  try {
    goOn = sink_(frame.strokes, frame.pixels);
  } catch (...) {
    error = std::current_exception();
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  sinkSeconds_ += Since(start);
  if (!goOn) stopped_ = true;
  if (error && !error_) error_ = error;
}

void FrameDelivery::Serve() {
  // Signals are taken on the replaying thread, whose handlers the tool
  // installed for it; this one only reads pixels and runs the sink.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    posted_.wait(lock, [&] { return !queue_.empty() || ending_; });
    if (queue_.empty()) return;
    const Frame frame = queue_.front();
    queue_.pop_front();
    busy_ = true;
    const bool deliver = !stopped_;
    lock.unlock();
    if (deliver) Deliver(frame);
    lock.lock();
    busy_ = false;
    if (frame.bitmap >= 0) inUse_[size_t(frame.bitmap)] = false;
    returned_.notify_all();
  }
}

void FrameDelivery::Finish(uint32_t strokes, const uint8_t* pixels) {
  while (!composed_.empty()) HandOnOldest();
  if (pixels != nullptr) Post(Frame{strokes, pixels, -1});
  if (threaded_) {
    const Clock::time_point start = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    returned_.wait(lock, [&] { return queue_.empty() && !busy_; });
    waitSeconds_ += Since(start);
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  if (error_) std::rethrow_exception(error_);
}

}  // namespace daubly_replay
