#include "platform/vexil/fill_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/exception_state.h"
#include "platform/vexil/vexil_objects_p.h"

namespace vexil {
namespace {

struct Job {
  PortObject* port = nullptr;
  Surface target{};
  std::vector<float> xy;
  std::vector<uint32_t> contourEnds;
  Affine m{};
  float argb[4] = {};
  float alpha = 0;
  PreparedFill prepared;
  std::atomic<bool> failed{false};  // ran out of memory on one of the threads
};

// Fills queued at most (a few MiB of paths and edges): enough to hold the
// burst of fills of a flush while the engine goes on stepping, which a queue
// of one batch could not (a 4K import measured 10-15 % slower with 1024). A
// caller far ahead of the workers waits for room. Jobs kept for reuse are
// at most two batches.
constexpr std::size_t kMaxQueued = 8192;
constexpr std::size_t kMaxBatch = 1024;
constexpr std::chrono::milliseconds kIdleEnd{50};
// An idle worker is woken once this many fills wait (or a reader waits),
// and otherwise draws what there is after kGather: small polygons come
// faster than a worker wakes, and a wake-up is a system call on the caller's
// thread.
constexpr std::size_t kWakeBatch = 32;
constexpr std::chrono::milliseconds kGather{1};
// Pixels of one band: with the rasterizer's cells beside them, within a
// core's second-level cache (1 MiB here; bands of 64 KiB to 2 MiB measured
// within a few per cent of each other).
constexpr int64_t kBandBytes = 1024 * 1024;
constexpr int32_t kDefaultThreads = 4;
constexpr int32_t kMaxThreads = 64;

// Threads the queue may still make, for tests of a system that refuses
// them; negative: no limit.
std::atomic<int32_t> threadsLeft{-1};

// A thread as std::thread makes it, or std::system_error as when the system
// refuses one.
template <typename... Args>
std::thread MakeThread(Args&&... args) {
  int32_t left = threadsLeft.load();
  while (left >= 0) {
    if (left == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    if (threadsLeft.compare_exchange_weak(left, left - 1)) break;
  }
  return std::thread(std::forward<Args>(args)...);
}

bool SameSurface(const Surface& a, const Surface& b) {
  return a.pixels == b.pixels && a.width == b.width && a.height == b.height &&
         a.rowBytes == b.rowBytes;
}

int32_t DefaultThreads() {
  if (const char* asked = std::getenv("DAUBLY_FILL_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(asked, &end, 10);
    if (end != asked && *end == '\0' && n >= 1) {
      return static_cast<int32_t>(std::min<long>(n, kMaxThreads));
    }
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int32_t>(std::clamp<unsigned>(cores, 1u, kDefaultThreads));
}

// One batch of one surface's fills, drawn by every thread that takes part:
// each prepares fills while there are some to take, waits until all are
// prepared, then composites bands while there are some to take. A band gets
// the batch's fills in their order.
struct Round {
  std::unique_ptr<Job>* fills = nullptr;
  std::size_t count = 0;
  Surface target{};
  int32_t bandRows = 1;
  std::atomic<std::size_t> nextPrepare{0};
  std::atomic<std::size_t> prepared{0};
  std::atomic<int32_t> nextBand{0};

  void Start(std::vector<std::unique_ptr<Job>>& batch) {
    fills = batch.data();
    count = batch.size();
    target = batch.front()->target;
    bandRows = static_cast<int32_t>(
        std::clamp<int64_t>(kBandBytes / target.rowBytes, 1, target.height));
    nextPrepare = 0;
    prepared = 0;
    nextBand = 0;
  }
};

void TakePart(Round& round, PolygonFiller& filler) {
  for (std::size_t i; (i = round.nextPrepare.fetch_add(1, std::memory_order_relaxed)) < round.count;) {
    Job& job = *round.fills[i];
    const PathData path{job.xy.data(), static_cast<uint32_t>(job.xy.size() / 2),
                        job.contourEnds.data(), static_cast<uint32_t>(job.contourEnds.size())};
    try {
      filler.Prepare(job.prepared, job.target, path, job.m, job.argb, job.alpha);
    } catch (const std::bad_alloc&) {
      job.failed.store(true, std::memory_order_relaxed);  // and it draws nothing
    }
    round.prepared.fetch_add(1, std::memory_order_release);
  }
  // Another thread may still be preparing the last fills: a few microseconds.
  while (round.prepared.load(std::memory_order_acquire) < round.count) std::this_thread::yield();

  int32_t top = round.target.height, bottom = 0;
  for (std::size_t i = 0; i < round.count; ++i) {
    const PreparedFill& fill = round.fills[i]->prepared;
    if (fill.firstRow() >= fill.endRow()) continue;
    top = std::min(top, fill.firstRow());
    bottom = std::max(bottom, fill.endRow());
  }
  if (top >= bottom) return;
  const int32_t bands = (bottom - top + round.bandRows - 1) / round.bandRows;
  for (int32_t b; (b = round.nextBand.fetch_add(1, std::memory_order_relaxed)) < bands;) {
    const int32_t first = top + b * round.bandRows;
    const int32_t end = std::min(bottom, first + round.bandRows);
    for (std::size_t i = 0; i < round.count; ++i) {
      Job& job = *round.fills[i];
      if (job.prepared.endRow() <= first || job.prepared.firstRow() >= end) continue;
      try {
        filler.CompositeRows(job.prepared, round.target, first, end);
      } catch (const std::bad_alloc&) {
        job.failed.store(true, std::memory_order_relaxed);
      }
    }
  }
}

// The helper threads of one worker: they take part in each round the worker
// runs, and end with it. A helper that wakes after the worker has finished
// its share skips the round, so none is waited for.
class Crew {
 public:
  explicit Crew(int32_t helpers) {
    try {
      // Room first: a thread made could not be dropped when storing it failed.
      threads_.reserve(static_cast<std::size_t>(std::max(helpers, 0)));
    } catch (const std::bad_alloc&) {
      outOfMemory_ = true;
      return;
    }
    for (int32_t i = 0; i < helpers; ++i) {
      try {
        threads_.push_back(MakeThread(&Crew::Serve, this));
      } catch (const std::system_error&) {
        break;  // the threads there are draw the bands
      } catch (const std::bad_alloc&) {
        outOfMemory_ = true;  // as well, but reported as a fill would be
        break;
      }
    }
  }

  ~Crew() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // A helper could not be made for want of memory.
  bool outOfMemory() const { return outOfMemory_; }

  void Run(Round& round, PolygonFiller& filler) {
    if (threads_.empty()) {
      TakePart(round, filler);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      round_ = &round;
      open_ = true;
      ++number_;
    }
    wake_.notify_all();
    TakePart(round, filler);
    std::unique_lock<std::mutex> lock(mutex_);
    open_ = false;
    done_.wait(lock, [&] { return inside_ == 0; });
    round_ = nullptr;
  }

 private:
  void Serve() {
    platform::MakeThreadExceptionState();
    PolygonFiller filler;
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || number_ != seen; });
      if (stopping_) return;
      seen = number_;
      if (!open_) continue;
      ++inside_;
      Round& round = *round_;
      lock.unlock();
      TakePart(round, filler);
      lock.lock();
      if (--inside_ == 0) done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  Round* round_ = nullptr;
  uint64_t number_ = 0;
  bool open_ = false;
  bool stopping_ = false;
  int32_t inside_ = 0;
  bool outOfMemory_ = false;
};

class Queue {
 public:
  void SetMode(FillDeferral mode) {
    Flush();
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
  }

  void SetThreads(int32_t threads) {
    Flush();
    std::lock_guard<std::mutex> lock(mutex_);
    threads_ = std::clamp(threads, 0, kMaxThreads);
  }

  Deferred Defer(PortObject& port, const Surface& target, const PathData& path, const Affine& m,
                 const float argb[4], float alpha) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (mode_ == FillDeferral::none) return Deferred::drawNow;
      try {
        if (batch_.capacity() < kMaxBatch) batch_.reserve(kMaxBatch);
      } catch (const std::bad_alloc&) {
        return Deferred::outOfMemory;
      }
      if (mode_ == FillDeferral::worker && !workerRunning_) {
        // A worker that went idle has left Work; its thread is ending.
        if (worker_.joinable()) worker_.join();
        try {
          stopping_ = false;
          worker_ = MakeThread(&Queue::Work, this, threads_ > 0 ? threads_ : DefaultThreads());
          workerRunning_ = true;
        } catch (const std::system_error&) {
          return Deferred::drawNow;
        } catch (const std::bad_alloc&) {
          return Deferred::outOfMemory;
        }
      }
      room_.wait(lock, [&] { return mode_ != FillDeferral::worker || pending_.size() < kMaxQueued; });
      if (!spare_.empty()) {
        job = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    // The path is copied outside the lock, so that the worker can take
    // its next batch meanwhile.
    try {
      if (!job) job = std::make_unique<Job>();
      job->xy.assign(path.xy, path.xy + 2 * static_cast<std::size_t>(path.pointCount));
      job->contourEnds.assign(path.contourEnds, path.contourEnds + path.contourCount);
    } catch (const std::bad_alloc&) {
      return Deferred::outOfMemory;
    }
    job->port = &port;
    job->target = target;
    job->m = m;
    for (int i = 0; i < 4; ++i) job->argb[i] = argb[i];
    job->alpha = alpha;
    job->failed.store(false, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      pending_.push_back(std::move(job));
    } catch (const std::bad_alloc&) {
      return Deferred::outOfMemory;
    }
    if (mode_ == FillDeferral::worker && pending_.size() == kWakeBatch) work_.notify_one();
    return Deferred::queued;
  }

  // Returns once no fill of `pixels` (of any image when null) is queued or
  // being drawn; with `release`, lets the threads go if nothing at all is.
  void Wait(const uint8_t* pixels, bool release) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint8_t* before = wanted_;
    wanted_ = pixels;
    ++readers_;
    while (HasFillsOf(pixels)) {
      if (workerRunning_ || drawing_) {
        work_.notify_one();
        idle_.wait(lock);  // woken after each batch and when the worker ends
        continue;
      }
      // Fills kept for the read, or queued as an idle worker ended: drawn
      // here.
      TakeBatch(pixels);
      lock.unlock();
      readerRound_.Start(batch_);
      TakePart(readerRound_, readerFiller_);
      lock.lock();
      FinishBatch();
    }
    --readers_;
    wanted_ = before;
    if (release && pending_.empty() && !drawing_) {
      if (workerRunning_) {
        stopping_ = true;
        work_.notify_one();
        idle_.wait(lock, [&] { return !workerRunning_; });
      }
      if (worker_.joinable()) {
        std::thread worker = std::move(worker_);
        lock.unlock();
        worker.join();
      }
    }
  }

  void Flush() { Wait(nullptr, true); }

 private:
  bool HasFillsOf(const uint8_t* pixels) const {
    if (pixels == nullptr) return drawing_ || !pending_.empty();
    if (drawing_ && drawingPixels_ == pixels) return true;
    return std::any_of(pending_.begin(), pending_.end(),
                       [&](const std::unique_ptr<Job>& job) { return job->target.pixels == pixels; });
  }

  // Moves the queued fills of one surface into batch_, in their order: those
  // of `pixels` if any are queued, else those of the oldest fill's surface.
  // The others keep their order. Allocates nothing: batch_ has room.
  void TakeBatch(const uint8_t* pixels) {
    Surface surface = pending_.front()->target;
    if (pixels != nullptr) {
      for (const std::unique_ptr<Job>& job : pending_) {
        if (job->target.pixels == pixels) {
          surface = job->target;
          break;
        }
      }
    }
    batch_.clear();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      if (batch_.size() < kMaxBatch && SameSurface(pending_[i]->target, surface)) {
        batch_.push_back(std::move(pending_[i]));
      } else {
        if (kept != i) pending_[kept] = std::move(pending_[i]);
        ++kept;
      }
    }
    pending_.resize(kept);
    drawing_ = true;
    drawingPixels_ = surface.pixels;
    room_.notify_all();
  }

  // After the batch is drawn: failures reach their ports, the jobs go back.
  void FinishBatch() {
    for (std::unique_ptr<Job>& job : batch_) {
      if (job->failed.load(std::memory_order_relaxed)) job->port->deferredFillFailed = true;
      if (spare_.size() < 2 * kMaxBatch) {
        try {
          spare_.push_back(std::move(job));
        } catch (const std::bad_alloc&) {
        }
      }
    }
    batch_.clear();
    drawing_ = false;
    drawingPixels_ = nullptr;
    idle_.notify_all();
    work_.notify_one();
  }

  // The worker: draws batches while there are fills, with `threads` - 1
  // helpers. Idle for kIdleEnd, or told to stop with nothing left, it ends:
  // a caller that never reads the image back keeps no thread.
  void Work(int32_t threads) {
    platform::MakeThreadExceptionState();
    Crew crew(threads - 1);
    // Memory that ran out for a helper is reported through the fills of
    // the first batch, which are drawn all the same.
    bool report = crew.outOfMemory();
    std::unique_lock<std::mutex> lock(mutex_);
    // A reader may be drawing kept fills: the batch_ is its until then.
    auto ready = [&] {
      return !drawing_ && (stopping_ || readers_ > 0 || pending_.size() >= kWakeBatch);
    };
    for (;;) {
      if (!ready()) work_.wait_for(lock, pending_.empty() ? kIdleEnd : kGather, ready);
      if (drawing_) continue;
      if (pending_.empty()) break;
      TakeBatch(wanted_);
      lock.unlock();
      for (std::unique_ptr<Job>& job : batch_) job->failed = job->failed || report;
      report = false;
      round_.Start(batch_);
      crew.Run(round_, filler_);
      lock.lock();
      FinishBatch();
    }
    // The crew ends after the lock is let go: a new worker may start
    // meanwhile, and it shares nothing with this one's helpers.
    workerRunning_ = false;
    idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable work_, room_, idle_;
  FillDeferral mode_ = FillDeferral::worker;
  int32_t threads_ = 0;  // 0: DefaultThreads()
  std::deque<std::unique_ptr<Job>> pending_;
  std::vector<std::unique_ptr<Job>> spare_;
  std::vector<std::unique_ptr<Job>> batch_;  // being drawn while drawing_
  bool drawing_ = false;
  const uint8_t* drawingPixels_ = nullptr;
  const uint8_t* wanted_ = nullptr;  // a reader waits for this image's fills
  int32_t readers_ = 0;              // threads in Wait
  std::thread worker_;
  bool workerRunning_ = false;  // a worker is in Work
  bool stopping_ = false;
  Round round_;           // the worker's
  PolygonFiller filler_;  // the worker's
  Round readerRound_;     // for fills kept until read, on the reading thread
  PolygonFiller readerFiller_;
};

// Never destroyed: a worker still running while the process ends must not
// find its queue gone, and unloading waits for no thread.
Queue& queue() {
  static Queue* instance = new Queue;
  return *instance;
}

}  // namespace

void SetFillDeferral(FillDeferral mode) { queue().SetMode(mode); }

void SetFillThreads(int32_t threads) { queue().SetThreads(threads); }

void LimitFillThreadsMade(int32_t count) { threadsLeft.store(count < 0 ? -1 : count); }

Deferred DeferFill(PortObject& port, const Surface& target, const PathData& path, const Affine& m,
                   const float argb[4], float alpha) {
  return queue().Defer(port, target, path, m, argb, alpha);
}

void WaitForFillsOf(const uint8_t* pixels) { queue().Wait(pixels, false); }

void FlushFillsOf(const uint8_t* pixels) { queue().Wait(pixels, true); }

void FlushFills() { queue().Flush(); }

}  // namespace vexil
