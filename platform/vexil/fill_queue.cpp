#include "platform/vexil/fill_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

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
};

// Fills queued at most; a caller far ahead of the worker waits for room.
constexpr std::size_t kMaxQueued = 1024;
constexpr std::chrono::milliseconds kIdleEnd{50};

class Queue {
 public:
  FillDeferral mode = FillDeferral::worker;

  Deferred Defer(PortObject& port, const Surface& target, const PathData& path, const Affine& m,
                 const float argb[4], float alpha) {
    if (mode == FillDeferral::none) return Deferred::drawNow;
    std::unique_lock<std::mutex> lock(mutex_);
    if (mode == FillDeferral::worker && !running_) {
      // A worker that went idle has left Serve; its thread is ending.
      if (worker_.joinable()) worker_.join();
      try {
        stopping_ = false;
        worker_ = std::thread(&Queue::Serve, this);
        running_ = true;
      } catch (const std::system_error&) {
        return Deferred::drawNow;
      } catch (const std::bad_alloc&) {
        return Deferred::outOfMemory;
      }
    }
    room_.wait(lock, [&] { return mode != FillDeferral::worker || pending_.size() < kMaxQueued; });
    Job job;
    if (!spare_.empty()) {
      job = std::move(spare_.back());
      spare_.pop_back();
    }
    try {
      job.xy.assign(path.xy, path.xy + 2 * static_cast<std::size_t>(path.pointCount));
      job.contourEnds.assign(path.contourEnds, path.contourEnds + path.contourCount);
      pending_.push_back(std::move(job));
    } catch (const std::bad_alloc&) {
      return Deferred::outOfMemory;
    }
    Job& queued = pending_.back();
    queued.port = &port;
    queued.target = target;
    queued.m = m;
    for (int i = 0; i < 4; ++i) queued.argb[i] = argb[i];
    queued.alpha = alpha;
    if (mode == FillDeferral::worker) work_.notify_one();
    return Deferred::queued;
  }

  void Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (running_) {
      idle_.wait(lock, [&] { return pending_.empty() && !drawing_; });
      stopping_ = true;
      work_.notify_one();
    }
    if (worker_.joinable()) {
      std::thread worker = std::move(worker_);
      lock.unlock();
      worker.join();
      lock.lock();
    }
    // Fills kept for the read (or left when the mode changed) are drawn here.
    while (!pending_.empty()) {
      Job job = std::move(pending_.front());
      pending_.pop_front();
      Draw(job);
      Recycle(std::move(job));
    }
  }

 private:
  static void Draw(Job& job) {
    const PathData path{job.xy.data(), static_cast<uint32_t>(job.xy.size() / 2),
                        job.contourEnds.data(), static_cast<uint32_t>(job.contourEnds.size())};
    try {
      job.port->filler.Fill(job.target, path, job.m, job.argb, job.alpha);
    } catch (const std::bad_alloc&) {
      job.port->deferredFillFailed = true;
    }
  }

  void Recycle(Job&& job) {
    if (spare_.size() < kMaxQueued) {
      try {
        spare_.push_back(std::move(job));
      } catch (const std::bad_alloc&) {
      }
    }
  }

  // Draws the queued fills in order. Idle for kIdleEnd, or told to stop
  // with nothing left, the worker ends: a caller that never reads the image
  // back keeps no thread.
  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait_for(lock, kIdleEnd, [&] { return stopping_ || !pending_.empty(); });
      if (pending_.empty()) {
        running_ = false;
        idle_.notify_all();
        return;
      }
      Job job = std::move(pending_.front());
      pending_.pop_front();
      drawing_ = true;
      room_.notify_one();
      lock.unlock();
      Draw(job);
      lock.lock();
      drawing_ = false;
      Recycle(std::move(job));
      if (pending_.empty()) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, room_, idle_;
  std::deque<Job> pending_;
  std::vector<Job> spare_;
  std::thread worker_;
  bool running_ = false;  // a worker is in Serve
  bool drawing_ = false;
  bool stopping_ = false;
};

// Never destroyed: a worker still running while the process ends must not
// find its queue gone, and unloading waits for no thread.
Queue& queue() {
  static Queue* instance = new Queue;
  return *instance;
}

}  // namespace

void SetFillDeferral(FillDeferral mode) {
  FlushFills();
  queue().mode = mode;
}

Deferred DeferFill(PortObject& port, const Surface& target, const PathData& path, const Affine& m,
                   const float argb[4], float alpha) {
  return queue().Defer(port, target, path, m, argb, alpha);
}

void FlushFills() { queue().Flush(); }

}  // namespace vexil
