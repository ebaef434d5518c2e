#include "platform/vexil/fill_queue.h"

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// A lane holds fills, and copies of its surface onto another one. A copy's
// destination lane holds a gate in its place: the destination's later jobs
// wait behind it until the copy is done.
enum class JobKind : uint8_t { fill, copy, gate };

struct Job {
  JobKind kind = JobKind::fill;
  PortObject* port = nullptr;
  Surface target{};
  // A copy: the destination; a gate: the copy's source.
  Surface other{};
  Job* gate = nullptr;  // a copy's gate
  std::vector<float> xy;
  std::vector<uint32_t> contourEnds;
  Affine m{};
  float argb[4] = {};
  float alpha = 0;
  PreparedFill prepared;
  std::atomic<bool> failed{false};  // ran out of memory on one of the threads
  // A fill's `prepared`: made by the batch's threads (raw), or already by a
  // caller that waited for room while the fill was queued (made), or being
  // made by such a caller (making). Set to making under the queue's lock,
  // only while the fill is in its lane; made with release once done, so a
  // batch's thread that finds making waits for made and then reads it.
  enum PrepareState : uint8_t { raw, making, made };
  std::atomic<uint8_t> state{raw};
};

// Fills queued at most (a few MiB of paths and edges): enough to hold the
// burst of fills of a flush while the engine goes on stepping, which a queue
// of one batch could not (a 4K import measured 10-15 % slower with 1024). A
// caller far ahead of the workers waits for room, and meanwhile prepares
// queued fills (maps and clips them), so that the threads only draw them.
// A batch takes up to half of them: the more fills a band gets while it is
// in cache, the fewer times the image goes through the cache and the threads
// meet at a batch's end (4096 measured 5-10 % faster than 1024 on 4K
// replays, as fast as 8192). Jobs kept for reuse are at most a full queue
// and a batch.
constexpr std::size_t kMaxQueued = 8192;
constexpr std::size_t kMaxBatch = 4096;
// Surfaces whose queues are kept while nothing is queued for them.
constexpr std::size_t kMaxIdleLanes = 16;
constexpr std::chrono::milliseconds kIdleEnd{50};
// An idle worker is woken once this many fills wait (or a reader waits),
// and otherwise draws what there is after kGather: small polygons come
// faster than a worker wakes, and a wake-up is a system call on the caller's
// thread.
constexpr std::size_t kWakeBatch = 32;
constexpr std::chrono::milliseconds kGather{1};
// While the threads run, the caller queues a fill into an inbox of its own
// lock instead of taking the queue's, which the threads hold to take and
// end batches and which a thread preempted while holding it keeps from the
// caller for a whole time slice; whoever next holds the queue's lock moves
// the inbox into the lanes, in order. The caller takes the queue's lock
// itself once the inbox holds this many, or the queue is near full, or a
// thread went to sleep and enough fills wait to wake one.
constexpr std::size_t kInboxMax = 1024;
// Spare jobs kept for the inbox, topped up as batches end (it makes more
// when it has none).
constexpr std::size_t kInboxSpares = 4096;
// Pixels of one band: with the rasterizer's cells beside them, within a
// core's second-level cache (1 MiB here; bands of 64 KiB to 2 MiB measured
// within a few per cent of each other).
constexpr int64_t kBandBytes = 1024 * 1024;
// Pixels of an image for each thread on one of its batches: a thumbnail's
// fills take less time than waking a thread to share them (garden at
// 128 x 96: 0.92 s with four threads on its bands, 0.63 s with one).
constexpr int64_t kMinThreadBytes = 256 * 1024;
// Threads on one surface's batch by default while other surfaces have fills
// queued or drawing; threads in all, each drawing another surface's batch or
// helping with one, up to the cores and kDefaultPoolThreads. The batch of a
// surface alone in the queue (an import's) may take all of them: its fills
// are then what the caller waits for (a 4096 x 3072 import of the storm
// painting 0.60-0.67 s with eight against 0.83-1.03 s with four, garden
// level or faster, 1024 x 768 level).
constexpr int32_t kDefaultThreads = 4;
constexpr int32_t kDefaultPoolThreads = 8;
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

// Lowers the calling thread's priority by `steps` where the system keeps a
// nice value for each thread (Linux: who 0 is the calling thread).
void RunBehind(int32_t steps) {
#if defined(__linux__)
  if (steps <= 0) return;
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, 0);
  if (errno == 0) ::setpriority(PRIO_PROCESS, 0, std::min(now + steps, 19));
#else
  (void)steps;
#endif
}

// The threads DAUBLY_FILL_THREADS asks for, else the machine's cores, at
// most `cap`.
int32_t ThreadsUpTo(int32_t cap) {
  if (const char* asked = std::getenv("DAUBLY_FILL_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(asked, &end, 10);
    if (end != asked && *end == '\0' && n >= 1) {
      return static_cast<int32_t>(std::min<long>(n, kMaxThreads));
    }
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int32_t>(std::clamp<unsigned>(cores, 1u, static_cast<unsigned>(cap)));
}


// Fills a thread takes to prepare at a time: one claim and one count per
// group, so that threads preparing side by side do not pass the counters'
// cache line back and forth for every fill.
constexpr std::size_t kPrepareGroup = 8;

// One batch of one surface's fills, drawn by every thread that takes part:
// each prepares fills while there are some to take; the thread that prepares
// the last ones lists, for every band, the fills that reach it (in their
// order) and orders the bands costliest first, so that the last bands taken
// are short and the threads finish together; then all composite bands while
// there are some to take.
struct Round {
  std::vector<std::unique_ptr<Job>> batch;
  std::unique_ptr<Job>* fills = nullptr;
  std::size_t count = 0;
  Surface target{};
  const Job* copy = nullptr;  // the batch is this copy alone
  int32_t bandRows = 1;
  int32_t threads = 1;
  std::atomic<std::size_t> nextPrepare{0};
  std::atomic<std::size_t> prepared{0};
  std::atomic<bool> planned{false};
  std::atomic<int32_t> nextBand{0};
  // The plan, written before `planned` is set, read after. Bands start at
  // row `top`; band b's fills are bandFills[bandStart[b] .. bandStart[b+1]).
  // Without it (no memory for it), each band looks at every fill.
  bool listed = false;
  int32_t top = 0, bottom = 0, bands = 0;
  std::vector<uint32_t> bandStart;
  std::vector<uint32_t> bandFills;
  std::vector<int32_t> bandOrder;
  std::vector<int64_t> bandCost;
  std::vector<uint32_t> bandNext;
  // Under the queue's lock: threads drawing it; open while its starter is.
  int32_t inside = 0;
  bool open = false;

  // `bandThreads` may share the bands.
  void Start(int32_t bandThreads) {
    fills = batch.data();
    count = batch.size();
    target = batch.front()->target;
    copy = batch.front()->kind == JobKind::copy ? batch.front().get() : nullptr;
    const int64_t imageBytes = static_cast<int64_t>(target.rowBytes) * target.height;
    threads = static_cast<int32_t>(std::clamp<int64_t>(imageBytes / kMinThreadBytes, 1, std::max(bandThreads, 1)));
    // A small image in at least two bands a thread, so that it is shared.
    const int64_t bandBytes = std::min<int64_t>(kBandBytes, imageBytes / (2 * threads));
    bandRows = static_cast<int32_t>(std::clamp<int64_t>(bandBytes / target.rowBytes, 1, target.height));
    nextPrepare = 0;
    prepared = 0;
    planned = false;
    nextBand = 0;
  }

  // Once every fill is prepared: the rows they reach, split into bands, and
  // the bands' fills and order.
  void Plan() {
    top = target.height;
    bottom = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const PreparedFill& fill = fills[i]->prepared;
      if (fill.firstRow() >= fill.endRow()) continue;
      top = std::min(top, fill.firstRow());
      bottom = std::max(bottom, fill.endRow());
    }
    bands = top < bottom ? (bottom - top + bandRows - 1) / bandRows : 0;
    listed = false;
    if (bands == 0) return;
    try {
      const auto bandCount = static_cast<std::size_t>(bands);
      bandStart.assign(bandCount + 1, 0);
      bandCost.assign(bandCount, 0);
      // Counted first, then placed: each band's fills in their order.
      std::size_t entries = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const PreparedFill& fill = fills[i]->prepared;
        if (fill.firstRow() >= fill.endRow()) continue;
        const int32_t first = (fill.firstRow() - top) / bandRows;
        const int32_t last = (fill.endRow() - 1 - top) / bandRows;
        for (int32_t b = first; b <= last; ++b) {
          ++bandStart[static_cast<std::size_t>(b) + 1];
          // Rows of the fill in the band, each a start and a run of pixels.
          const int32_t rows = std::min(fill.endRow(), top + (b + 1) * bandRows) -
                               std::max(fill.firstRow(), top + b * bandRows);
          bandCost[static_cast<std::size_t>(b)] += int64_t{rows} * (fill.columns() + 64);
        }
        entries += static_cast<std::size_t>(last - first + 1);
      }
      for (std::size_t b = 0; b < bandCount; ++b) bandStart[b + 1] += bandStart[b];
      bandFills.resize(entries);
      bandOrder.resize(bandCount);
      bandNext.assign(bandStart.begin(), bandStart.end() - 1);
      for (std::size_t i = 0; i < count; ++i) {
        const PreparedFill& fill = fills[i]->prepared;
        if (fill.firstRow() >= fill.endRow()) continue;
        const int32_t first = (fill.firstRow() - top) / bandRows;
        const int32_t last = (fill.endRow() - 1 - top) / bandRows;
        for (int32_t b = first; b <= last; ++b) bandFills[bandNext[static_cast<std::size_t>(b)]++] = static_cast<uint32_t>(i);
      }
    } catch (const std::bad_alloc&) {
      // Every band looks at every fill; the batch's ports hear of it.
      for (std::size_t i = 0; i < count; ++i) fills[i]->failed.store(true, std::memory_order_relaxed);
      return;
    }
    for (int32_t b = 0; b < bands; ++b) bandOrder[static_cast<std::size_t>(b)] = b;
    if (threads > 1) {
      // (std::sort: no buffer of its own, so nothing here can run out.)
      std::sort(bandOrder.begin(), bandOrder.end(), [&](int32_t l, int32_t r) {
        const int64_t lc = bandCost[static_cast<std::size_t>(l)], rc = bandCost[static_cast<std::size_t>(r)];
        return lc != rc ? lc > rc : l < r;
      });
    }
    listed = true;
  }
};

// A copy's bands of rows, shared by the threads as fills' bands are.
void CopyBands(Round& round) {
  const Surface& from = round.target;
  const Surface& to = round.copy->other;
  const int32_t bands = (from.height + round.bandRows - 1) / round.bandRows;
  for (int32_t b; (b = round.nextBand.fetch_add(1, std::memory_order_relaxed)) < bands;) {
    const int32_t first = b * round.bandRows;
    const int32_t rows = std::min(from.height - first, round.bandRows);
    std::memcpy(to.pixels + static_cast<std::size_t>(first) * static_cast<std::size_t>(to.rowBytes),
                from.pixels + static_cast<std::size_t>(first) * static_cast<std::size_t>(from.rowBytes),
                static_cast<std::size_t>(rows) * static_cast<std::size_t>(from.rowBytes));
  }
}

void CompositeBand(Round& round, PolygonFiller& filler, Job& job, int32_t first, int32_t end) {
  if (job.prepared.endRow() <= first || job.prepared.firstRow() >= end) return;
  try {
    filler.CompositeRows(job.prepared, round.target, first, end);
  } catch (const std::bad_alloc&) {
    job.failed.store(true, std::memory_order_relaxed);
  }
}

// Makes a queued fill's PreparedFill; out of memory, it draws nothing and
// its port hears of it.
void PrepareJob(Job& job, PolygonFiller& filler) {
  const PathData path{job.xy.data(), static_cast<uint32_t>(job.xy.size() / 2),
                      job.contourEnds.data(), static_cast<uint32_t>(job.contourEnds.size())};
  try {
    filler.Prepare(job.prepared, job.target, path, job.m, job.argb, job.alpha);
  } catch (const std::bad_alloc&) {
    job.failed.store(true, std::memory_order_relaxed);
  }
}

void TakePart(Round& round, PolygonFiller& filler) {
  if (round.copy != nullptr) {
    CopyBands(round);
    return;
  }
  for (std::size_t i;
       (i = round.nextPrepare.fetch_add(kPrepareGroup, std::memory_order_relaxed)) < round.count;) {
    const std::size_t end = std::min(round.count, i + kPrepareGroup);
    const std::size_t group = end - i;
    for (; i < end; ++i) {
      Job& job = *round.fills[i];
      uint8_t state = job.state.load(std::memory_order_acquire);
      if (state == Job::raw) {
        PrepareJob(job, filler);
        continue;
      }
      // A caller is making it: a few microseconds.
      while (state == Job::making) {
        std::this_thread::yield();
        state = job.state.load(std::memory_order_acquire);
      }
    }
    if (round.prepared.fetch_add(group, std::memory_order_acq_rel) + group == round.count) {
      round.Plan();
      round.planned.store(true, std::memory_order_release);
    }
  }
  // Another thread may still be preparing the last fills: a few microseconds.
  while (!round.planned.load(std::memory_order_acquire)) std::this_thread::yield();

  for (int32_t k; (k = round.nextBand.fetch_add(1, std::memory_order_relaxed)) < round.bands;) {
    const int32_t b = round.listed ? round.bandOrder[static_cast<std::size_t>(k)] : k;
    const int32_t first = round.top + b * round.bandRows;
    const int32_t end = std::min(round.bottom, first + round.bandRows);
    if (round.listed) {
      const uint32_t* fill = round.bandFills.data() + round.bandStart[static_cast<std::size_t>(b)];
      const uint32_t* fillEnd = round.bandFills.data() + round.bandStart[static_cast<std::size_t>(b) + 1];
      // The band's fills were prepared many fills ago, most out of cache:
      // two ahead, the job that holds one; one ahead, its window and edges.
      for (; fill != fillEnd; ++fill) {
        if (fillEnd - fill > 2) __builtin_prefetch(&round.fills[fill[2]]->prepared);
        if (fillEnd - fill > 1) round.fills[fill[1]]->prepared.Prefetch();
        CompositeBand(round, filler, *round.fills[*fill], first, end);
      }
    } else {
      for (std::size_t i = 0; i < round.count; ++i) CompositeBand(round, filler, *round.fills[i], first, end);
    }
  }
}

// A lock held for a few dozen instructions: a thread that finds it taken
// spins rather than sleeps, so that releasing it never has to wake anyone
// (a system call on the caller's thread, for every fill). A holder that
// was preempted is waited for by yielding.
class SpinLock {
 public:
  void lock() noexcept {
    for (int spins = 0; taken_.exchange(true, std::memory_order_acquire);) {
      while (taken_.load(std::memory_order_relaxed)) {
        if (++spins < 256) {
#if defined(__i386__) || defined(__x86_64__)
          __builtin_ia32_pause();
#endif
        } else {
          std::this_thread::yield();
        }
      }
    }
  }
  void unlock() noexcept { taken_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> taken_{false};
};

// The fills queued for one surface, in their order, and whether a round is
// drawing a batch of them (then no other batch of it starts).
struct Lane {
  Surface target{};
  std::deque<std::unique_ptr<Job>> jobs;
  // The first `claimed` jobs are not for a caller to prepare: made or being
  // made by one, or not fills.
  std::size_t claimed = 0;
  bool drawing = false;
};

// A lead that went idle has left Serve; its thread ends with its helpers,
// which need the lock for that: joined once it is let go.
struct JoinAfter {
  std::unique_lock<std::mutex>& lock;
  std::thread& thread;
  ~JoinAfter() {
    if (!thread.joinable()) return;
    if (lock.owns_lock()) lock.unlock();
    thread.join();
  }
};

class Queue {
 public:
  void SetMode(FillDeferral mode) {
    Flush();
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
    OpenInbox();
  }

  void SetThreads(int32_t threads) {
    Flush();
    std::lock_guard<std::mutex> lock(mutex_);
    threads_ = std::clamp(threads, 0, kMaxThreads);
  }

  void SetCapacity(const FillCapacity& capacity) {
    Flush();
    std::lock_guard<std::mutex> lock(mutex_);
    poolCap_ = capacity.threads > 0 ? std::min(capacity.threads, kMaxThreads) : kDefaultPoolThreads;
    bandCap_ = capacity.threadsOnOneImage > 0 ? std::min(capacity.threadsOnOneImage, kMaxThreads) : kDefaultThreads;
    bandCapAsked_ = capacity.threadsOnOneImage > 0;
    maxQueued_ = capacity.queuedFills > 0 ? capacity.queuedFills : kMaxQueued;
    OpenInbox();
  }

  void SetBehind(int32_t steps) {
    Flush();
    std::lock_guard<std::mutex> lock(mutex_);
    behind_ = std::clamp(steps, 0, 19);
  }

  Deferred Defer(PortObject& port, const Surface& target, const PathData& path, const Affine& m,
                 const float argb[4], float alpha) {
    {
      // The path is copied under the inbox's lock: a few hundred bytes,
      // less than the lock taken twice would cost.
      Inbox& in = inbox_;
      const std::lock_guard<SpinLock> inLock(in.mutex);
      if (in.open && in.jobs.size() < in.room && (in.jobs.size() + 1 < kWakeBatch || !in.wake)) {
        try {
          if (in.spares.empty()) in.spares.push_back(std::make_unique<Job>());  // room reserved before it opened
          FillJob(*in.spares.back(), port, target, path, m, argb, alpha);
        } catch (const std::bad_alloc&) {
          return Deferred::outOfMemory;
        }
        in.jobs.push_back(std::move(in.spares.back()));  // has room: reserved before it opened
        in.spares.pop_back();
        in.count.store(in.jobs.size(), std::memory_order_relaxed);
        return Deferred::queued;
      }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    std::thread ended;
    const JoinAfter joinAfter{lock, ended};
    if (const Deferred admitted = Admit(lock, ended); admitted != Deferred::queued) return admitted;
    try {
      Lane& lane = LaneOf(target);
      std::unique_ptr<Job> job = SpareJob();
      FillJob(*job, port, target, path, m, argb, alpha);
      lane.jobs.push_back(std::move(job));
    } catch (const std::bad_alloc&) {
      return Deferred::outOfMemory;
    }
    ++pendingCount_;
    OpenInbox();
    WakeOne();
    return Deferred::queued;
  }

  // `to` and `from` have the same shape.
  Deferred DeferCopy(const Surface& to, const Surface& from) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::thread ended;
    const JoinAfter joinAfter{lock, ended};
    if (const Deferred admitted = Admit(lock, ended); admitted != Deferred::queued) return admitted;
    if (SameSurface(to, from)) return Deferred::queued;  // changes nothing
    try {
      std::unique_ptr<Job> copy = SpareJob();
      std::unique_ptr<Job> gate = SpareJob();
      copy->kind = JobKind::copy;
      copy->port = nullptr;
      copy->target = from;
      copy->other = to;
      copy->gate = gate.get();
      copy->failed.store(false, std::memory_order_relaxed);
      gate->kind = JobKind::gate;
      gate->port = nullptr;
      gate->target = to;
      gate->other = from;
      // The gate first: a lane holding a job is never dropped by LaneOf.
      Lane& destination = LaneOf(to);
      destination.jobs.push_back(std::move(gate));
      try {
        LaneOf(from).jobs.push_back(std::move(copy));
      } catch (const std::bad_alloc&) {
        destination.jobs.pop_back();
        throw;
      }
    } catch (const std::bad_alloc&) {
      return Deferred::outOfMemory;
    }
    ++pendingCount_;  // the copy; its gate goes with it
    OpenInbox();
    WakeOne();
    return Deferred::queued;
  }

  // Returns once no fill of `pixels` (of any image when null) is queued or
  // being drawn; with `release`, lets the threads go if nothing at all is.
  void Wait(const uint8_t* pixels, bool release) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint8_t* before = wanted_;
    wanted_ = pixels;
    ++readers_;
    TakeInbox();
    while (HasFillsOf(pixels)) {
      if (workerRunning_ || !rounds_.empty()) {
        // One thread may start the batch waited for; a busy one looks for
        // it as its batch ends.
        if (sleeping_.load() > 0) work_.notify_one();
        idle_.wait(lock);  // woken after each batch and when the worker ends
        TakeInbox();
        continue;
      }
      // Fills kept for the read, or queued as an idle worker ended: drawn
      // here.
      Lane* lane = LaneToStart(pixels);
      if (lane == nullptr) break;  // cannot be: nothing draws, fills are queued
      TakeBatch(*lane, readerRound_);
      lock.unlock();
      TakePart(readerRound_, readerFiller_);
      lock.lock();
      FinishBatch(readerRound_);
    }
    --readers_;
    wanted_ = before;
    if (release && pendingCount_ == 0 && rounds_.empty()) {
      if (workerRunning_) {
        stopping_ = true;
        work_.notify_all();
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
  // Whether a job may be queued (queued), or the caller draws it (drawNow)
  // or has run out of memory; starts the lead if none runs, and waits for
  // room. A lead that ended is moved into `ended`.
  Deferred Admit(std::unique_lock<std::mutex>& lock, std::thread& ended) {
    TakeInbox();  // what the caller queued before comes first
    if (mode_ == FillDeferral::none) return Deferred::drawNow;
    try {
      // The lead's and a reader's batches, taken under the lock later.
      if (leadRound_.batch.capacity() < kMaxBatch) leadRound_.batch.reserve(kMaxBatch);
      if (readerRound_.batch.capacity() < kMaxBatch) readerRound_.batch.reserve(kMaxBatch);
      if (rounds_.capacity() < static_cast<std::size_t>(kMaxThreads) + 1) rounds_.reserve(kMaxThreads + 1);
      // The inbox's room, which it never grows beyond (see OpenInbox).
      if (taken_.capacity() < kInboxMax) taken_.reserve(kInboxMax);
      const std::lock_guard<SpinLock> in(inbox_.mutex);
      if (inbox_.jobs.capacity() < kInboxMax) inbox_.jobs.reserve(kInboxMax);
      if (inbox_.spares.capacity() < kInboxSpares) inbox_.spares.reserve(kInboxSpares);
    } catch (const std::bad_alloc&) {
      return Deferred::outOfMemory;
    }
    if (mode_ == FillDeferral::worker && !workerRunning_) {
      ended = std::move(worker_);
      try {
        stopping_ = false;
        worker_ = MakeThread(&Queue::Lead, this);
        workerRunning_ = true;
      } catch (const std::system_error&) {
        return Deferred::drawNow;
      } catch (const std::bad_alloc&) {
        return Deferred::outOfMemory;
      }
    }
    while (mode_ == FillDeferral::worker && pendingCount_ >= maxQueued_) {
      if (!PrepareAhead(lock)) room_.wait(lock);
    }
    return Deferred::queued;
  }

  // While a caller waits for room, the threads are behind: it prepares a
  // few of the queued fills that no one has, so that the batch's threads
  // only draw them. False when there are none (or no filler for it).
  // Unlocks meanwhile.
  bool PrepareAhead(std::unique_lock<std::mutex>& lock) {
    std::unique_ptr<PolygonFiller> filler;
    if (!spareFillers_.empty()) {
      filler = std::move(spareFillers_.back());
      spareFillers_.pop_back();
    } else {
      try {
        filler = std::make_unique<PolygonFiller>();
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    Job* group[kPrepareGroup];
    std::size_t count = 0;
    for (const std::unique_ptr<Lane>& lane : lanes_) {
      for (; lane->claimed < lane->jobs.size() && count < kPrepareGroup; ++lane->claimed) {
        Job& job = *lane->jobs[lane->claimed];
        if (job.kind != JobKind::fill || job.state.load(std::memory_order_relaxed) != Job::raw) continue;
        job.state.store(Job::making, std::memory_order_relaxed);
        group[count++] = &job;
      }
      if (count == kPrepareGroup) break;
    }
    if (count > 0) {
      // The jobs stay where they are until they are made: a batch that has
      // taken one waits for it before it is drawn or given back.
      lock.unlock();
      for (std::size_t i = 0; i < count; ++i) {
        PrepareJob(*group[i], *filler);
        group[i]->state.store(Job::made, std::memory_order_release);
      }
      lock.lock();
    }
    try {
      spareFillers_.push_back(std::move(filler));
    } catch (const std::bad_alloc&) {
    }
    return count > 0;
  }

  static void FillJob(Job& job, PortObject& port, const Surface& target, const PathData& path, const Affine& m,
                      const float argb[4], float alpha) {
    job.xy.assign(path.xy, path.xy + 2 * static_cast<std::size_t>(path.pointCount));
    job.contourEnds.assign(path.contourEnds, path.contourEnds + path.contourCount);
    job.kind = JobKind::fill;
    job.port = &port;
    job.target = target;
    job.m = m;
    for (int i = 0; i < 4; ++i) job.argb[i] = argb[i];
    job.alpha = alpha;
    job.failed.store(false, std::memory_order_relaxed);
    job.state.store(Job::raw, std::memory_order_relaxed);
  }

  // Under the queue's lock: the inbox's fills into their lanes, in order,
  // and the inbox's room set afresh. A fill that finds no room in a lane
  // for want of memory is dropped and marks its port, as a queued fill
  // that runs out of memory does. `sleeping`: for a thread about to sleep,
  // which looks even if the inbox seems empty and leaves word that it
  // wants waking.
  void TakeInbox(bool sleeping = false) {
    if (!sleeping && inbox_.count.load(std::memory_order_relaxed) == 0) return;
    {
      const std::lock_guard<SpinLock> in(inbox_.mutex);
      taken_.swap(inbox_.jobs);
      inbox_.count.store(0, std::memory_order_relaxed);
      if (sleeping) inbox_.wake = true;
    }
    for (std::unique_ptr<Job>& job : taken_) {
      try {
        LaneOf(job->target).jobs.push_back(std::move(job));
        ++pendingCount_;
      } catch (const std::bad_alloc&) {
        job->port->deferredFillFailed = true;
      }
    }
    taken_.clear();
    const std::lock_guard<SpinLock> in(inbox_.mutex);
    inbox_.room = pendingCount_ < maxQueued_ ? std::min(kInboxMax, maxQueued_ - pendingCount_) : 0;
  }

  // Under the queue's lock, after the caller queued on the slow way: the
  // inbox takes fills while a lead runs in worker mode, with spare jobs
  // from the queue's, once Admit has made its room (it allocates nothing
  // itself, so that every allocation refused reaches the caller).
  void OpenInbox() {
    Inbox& in = inbox_;
    const std::lock_guard<SpinLock> inLock(in.mutex);
    in.open = mode_ == FillDeferral::worker && workerRunning_ && taken_.capacity() >= kInboxMax &&
              in.jobs.capacity() >= kInboxMax && in.spares.capacity() >= kInboxSpares;
    in.wake = false;  // whoever asked is woken next if that is of use
    while (in.open && in.spares.size() < kInboxSpares && !spare_.empty()) {
      in.spares.push_back(std::move(spare_.back()));
      spare_.pop_back();
    }
    in.room = pendingCount_ < maxQueued_ ? std::min(kInboxMax, maxQueued_ - pendingCount_) : 0;
  }

  // Under the queue's lock, as the lead ends: closes the inbox if it is
  // empty (false: fills came meanwhile, to be drawn first).
  bool CloseInbox() {
    const std::lock_guard<SpinLock> in(inbox_.mutex);
    if (!inbox_.jobs.empty()) return false;
    inbox_.open = false;
    return true;
  }

  std::unique_ptr<Job> SpareJob() {
    if (spare_.empty()) return std::make_unique<Job>();
    std::unique_ptr<Job> job = std::move(spare_.back());
    spare_.pop_back();
    return job;
  }

  Lane* FindLane(const Surface& target) const {
    for (const std::unique_ptr<Lane>& lane : lanes_)
      if (SameSurface(lane->target, target)) return lane.get();
    return nullptr;
  }

  // Whether the lane's first job may start: a fill may; a gate waits for
  // its copy; a copy waits until its gate leads the destination's lane,
  // which nothing draws.
  bool FrontMayStart(const Lane& lane) const {
    const Job& front = *lane.jobs.front();
    if (front.kind == JobKind::fill) return true;
    if (front.kind == JobKind::gate) return false;
    const Lane* destination = FindLane(front.other);
    return destination != nullptr && !destination->drawing && !destination->jobs.empty() &&
           destination->jobs.front().get() == front.gate && !PixelsDrawing(front.other.pixels);
  }

  // The lane of `target`'s fills, made if there is none. Lanes of surfaces
  // with nothing queued or drawing are dropped when there are many.
  Lane& LaneOf(const Surface& target) {
    for (const std::unique_ptr<Lane>& lane : lanes_)
      if (SameSurface(lane->target, target)) return *lane;
    if (lanes_.size() >= kMaxIdleLanes) {
      lanes_.erase(std::remove_if(lanes_.begin(), lanes_.end(),
                                  [](const std::unique_ptr<Lane>& l) { return l->jobs.empty() && !l->drawing; }),
                   lanes_.end());
    }
    auto lane = std::make_unique<Lane>();
    lane->target = target;
    lanes_.push_back(std::move(lane));
    return *lanes_.back();
  }

  bool HasFillsOf(const uint8_t* pixels) const {
    if (pixels == nullptr) return pendingCount_ > 0 || !rounds_.empty();
    for (const std::unique_ptr<Lane>& lane : lanes_)
      if (lane->target.pixels == pixels && (lane->drawing || !lane->jobs.empty())) return true;
    return false;
  }

  // A lane whose fills may start a batch: one of `pixels` if it has some,
  // else the one with the most fills queued. None while a batch of the same
  // pixels (of another shape) is drawing.
  Lane* LaneToStart(const uint8_t* pixels) {
    // Pixels whose lane waits at a gate wait for the copy's source first.
    for (std::size_t hops = 0; pixels != nullptr && hops < lanes_.size(); ++hops) {
      const Job* gate = nullptr;
      for (const std::unique_ptr<Lane>& lane : lanes_)
        if (lane->target.pixels == pixels && !lane->jobs.empty() && lane->jobs.front()->kind == JobKind::gate)
          gate = lane->jobs.front().get();
      if (gate == nullptr) break;
      pixels = gate->other.pixels;
    }
    Lane* best = nullptr;
    for (const std::unique_ptr<Lane>& lane : lanes_) {
      if (lane->jobs.empty() || lane->drawing || PixelsDrawing(lane->target.pixels) || !FrontMayStart(*lane))
        continue;
      if (pixels != nullptr && lane->target.pixels == pixels) return lane.get();
      if (best == nullptr || lane->jobs.size() > best->jobs.size()) best = lane.get();
    }
    return best;
  }

  // Whether no lane but `lane` has fills queued or drawing.
  bool Alone(const Lane& lane) const {
    for (const std::unique_ptr<Lane>& other : lanes_)
      if (other.get() != &lane && (other->drawing || !other->jobs.empty())) return false;
    return true;
  }

  bool PixelsDrawing(const uint8_t* pixels) const {
    for (const std::unique_ptr<Lane>& lane : lanes_)
      if (lane->drawing && lane->target.pixels == pixels) return true;
    return false;
  }

  // A round another thread may help with: open, with room for one more.
  Round* RoundToJoin() const {
    for (Round* round : rounds_)
      if (round->open && round->inside < round->threads) return round;
    return nullptr;
  }

  // Moves up to kMaxBatch of the lane's fills, the oldest, into the round's
  // batch, up to the next copy or gate; a copy that leads the lane is a
  // batch of its own, and nothing draws its destination meanwhile.
  // Allocates nothing: the batch has room.
  void TakeBatch(Lane& lane, Round& round) {
    round.batch.clear();
    while (!lane.jobs.empty() && round.batch.size() < kMaxBatch) {
      if (lane.jobs.front()->kind != JobKind::fill && !round.batch.empty()) break;
      round.batch.push_back(std::move(lane.jobs.front()));
      lane.jobs.pop_front();
      if (round.batch.back()->kind != JobKind::fill) break;
    }
    pendingCount_ -= round.batch.size();
    lane.claimed -= std::min(lane.claimed, round.batch.size());
    lane.drawing = true;
    if (round.batch.front()->kind == JobKind::copy) FindLane(round.batch.front()->other)->drawing = true;
    round.Start(Alone(lane) ? loneThreads_ : bandThreads_);  // before a helper can join it
    round.open = true;
    round.inside = 1;
    rounds_.push_back(&round);
    room_.notify_all();
  }

  // After the batch is drawn: failures reach their ports, the jobs go back.
  void FinishBatch(Round& round) {
    const Surface target = round.batch.front()->target;
    for (const std::unique_ptr<Lane>& lane : lanes_)
      if (lane->drawing && SameSurface(lane->target, target)) lane->drawing = false;
    if (round.copy != nullptr) {
      // The destination's later jobs may start: its gate goes.
      Lane& destination = *FindLane(round.copy->other);
      destination.drawing = false;
      round.batch.push_back(std::move(destination.jobs.front()));  // the batch has room
      destination.jobs.pop_front();
      destination.claimed -= std::min<std::size_t>(destination.claimed, 1);
      round.copy = nullptr;
    }
    for (std::unique_ptr<Job>& job : round.batch) {
      if (job->failed.load(std::memory_order_relaxed) && job->port != nullptr) job->port->deferredFillFailed = true;
    }
    {
      // The inbox's spares first (its room was reserved before it opened).
      const std::lock_guard<SpinLock> in(inbox_.mutex);
      std::size_t i = 0;
      for (; inbox_.open && inbox_.spares.size() < kInboxSpares && i < round.batch.size(); ++i)
        inbox_.spares.push_back(std::move(round.batch[i]));
      round.batch.erase(round.batch.begin(), round.batch.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (std::unique_ptr<Job>& job : round.batch) {
      if (spare_.size() < spareLimit_) {
        try {
          spare_.push_back(std::move(job));
        } catch (const std::bad_alloc&) {
        }
      }
    }
    round.batch.clear();
    round.open = false;
    rounds_.erase(std::find(rounds_.begin(), rounds_.end(), &round));
    idle_.notify_all();
    if (sleeping_.load() > 0) work_.notify_one();
  }

  // Under the lock, after a batch is taken: wakes as many sleeping threads
  // as may share it, and one more when another surface's batch may start
  // (a wake-up of every thread would have the others find nothing and
  // take the lock in turn for it).
  void WakeHelpers(const Round& round) {
    int32_t wanted = round.threads - round.inside;
    if (LaneToStart(nullptr) != nullptr) ++wanted;
    for (int32_t n = std::min(wanted, sleeping_.load()); n > 0; --n) work_.notify_one();
  }

  // The threads waiting on work_, counted for those who would wake one:
  // counted before a thread looks at the inbox a last time, so that a fill
  // queued into it after that look sees the count and wakes it through the
  // queue's lock.
  template <typename WaitFn>
  void Sleep(WaitFn wait) {
    sleeping_.fetch_add(1);
    wait();
    sleeping_.fetch_sub(1);
  }

  // Under the lock, after the caller queued: wakes a sleeping thread if
  // there is a batch worth starting.
  void WakeOne() {
    if (mode_ == FillDeferral::worker && sleeping_.load() > 0 && pendingCount_ >= kWakeBatch &&
        LaneToStart(nullptr) != nullptr)
      work_.notify_one();
  }

  // Whether a thread has something to do at once: a batch worth starting
  // (enough fills, a reader or the end waiting), or a round to help with.
  bool Ready(bool mayStart) const {
    if (RoundToJoin() != nullptr) return true;
    if (!mayStart) return false;
    return stopping_ || readers_ > 0 || pendingCount_ >= kWakeBatch;
  }

  // Every thread of the queue: starts a batch of a surface no other thread
  // draws, or helps with a round another has started. Returns when the
  // lead ends (generation_ moves on) or, for the lead, when there has been
  // nothing to do for kIdleEnd or it is told to stop with nothing left.
  void Serve(bool lead, uint64_t generation, Round& mine, PolygonFiller& filler) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (!lead && generation_ != generation) return;
      TakeInbox();
      Lane* lane = LaneToStart(wanted_);
      if (!Ready(lane != nullptr)) {
        if (!lead) {
          // The lead gathers; the others wait to be woken.
          Sleep([&] {
            TakeInbox(true);
            if (!Ready(LaneToStart(wanted_) != nullptr)) work_.wait(lock);
          });
        } else if (lane != nullptr) {
          // Fills wait: drawn after kGather if no more come.
          Sleep([&] {
            TakeInbox(true);
            if (!Ready(true)) work_.wait_for(lock, kGather);
          });
        } else {
          bool woken = false;
          if (!stopping_) {
            Sleep([&] {
              woken = work_.wait_for(lock, kIdleEnd, [&] {
                TakeInbox(true);
                return Ready(LaneToStart(wanted_) != nullptr) || stopping_;
              });
            });
          }
          TakeInbox();
          if ((stopping_ || !woken) && pendingCount_ == 0 && rounds_.empty() && CloseInbox()) {
            // Nothing queued or drawing: the next fill starts a new lead.
            // The helpers end as they see the generation move on.
            ++generation_;
            workerRunning_ = false;
            work_.notify_all();
            idle_.notify_all();
            return;
          }
        }
        if (!lead && generation_ != generation) return;
        lane = LaneToStart(wanted_);
      }
      if (lane != nullptr) {
        TakeBatch(*lane, mine);
        if (threadOutOfMemory_ && mine.copy == nullptr) {
          for (std::unique_ptr<Job>& job : mine.batch) job->failed = true;
          threadOutOfMemory_ = false;
        }
        // Others may help, or start another surface's batch.
        WakeHelpers(mine);
        lock.unlock();
        TakePart(mine, filler);
        lock.lock();
        mine.open = false;
        if (--mine.inside > 0) done_.wait(lock, [&] { return mine.inside == 0; });
        FinishBatch(mine);
      } else if (Round* round = RoundToJoin()) {
        ++round->inside;
        lock.unlock();
        TakePart(*round, filler);
        lock.lock();
        round->open = false;  // every band is taken: nothing for another helper
        if (--round->inside == 0) done_.notify_all();
      }
    }
  }

  void Help(uint64_t generation, Round* mine, int32_t behind) {
    platform::MakeThreadExceptionState();
    RunBehind(behind);
    PolygonFiller filler;
    Serve(false, generation, *mine, filler);
  }

  // The first thread: makes the others, draws with them while there are
  // fills, and ends them when it ends: a caller that never reads the image
  // back keeps no thread.
  void Lead() {
    platform::MakeThreadExceptionState();
    std::vector<std::thread> helpers;
    std::vector<std::unique_ptr<Round>> rounds;  // the helpers'
    uint64_t generation;
    int32_t behind;
    {
      // The helpers are made under the lock, so that memory that runs out
      // for one is reported through the first batch, which none has taken.
      std::lock_guard<std::mutex> lock(mutex_);
      generation = generation_;
      behind = behind_;
      const int32_t threads = threads_ > 0 ? threads_ : ThreadsUpTo(poolCap_);
      bandThreads_ = threads_ > 0 ? threads_ : ThreadsUpTo(bandCap_);
      loneThreads_ = threads_ > 0 || bandCapAsked_ ? bandThreads_ : std::max(bandThreads_, threads);
      spareLimit_ = maxQueued_ + kMaxBatch;
      try {
        // Room first: a thread made could not be dropped when storing it failed.
        helpers.reserve(static_cast<std::size_t>(threads - 1));
        rounds.reserve(static_cast<std::size_t>(threads - 1));
        for (int32_t i = 1; i < threads; ++i) {
          rounds.push_back(std::make_unique<Round>());
          rounds.back()->batch.reserve(kMaxBatch);
          helpers.push_back(MakeThread(&Queue::Help, this, generation, rounds.back().get(), behind_));
        }
      } catch (const std::system_error&) {
        // the threads there are draw
      } catch (const std::bad_alloc&) {
        threadOutOfMemory_ = true;
      }
    }
    RunBehind(behind);  // after making the helpers, which would inherit it
    Serve(true, generation, leadRound_, filler_);
    // The helpers end with nothing left to draw (the lead ends only then);
    // a new lead may start meanwhile and shares nothing with them but the
    // queue.
    for (std::thread& helper : helpers) helper.join();
  }

  std::mutex mutex_;
  std::condition_variable work_, room_, idle_, done_;
  FillDeferral mode_ = FillDeferral::worker;
  int32_t threads_ = 0;      // 0: the defaults
  // Caps of the default thread counts, and of the fills queued.
  int32_t poolCap_ = kDefaultPoolThreads;
  int32_t bandCap_ = kDefaultThreads;
  std::size_t maxQueued_ = kMaxQueued;
  int32_t behind_ = 0;  // priority steps of threads made (SetFillThreadsBehind)
  bool bandCapAsked_ = false;  // bandCap_ set by SetCapacity, for every batch
  int32_t bandThreads_ = 1;  // threads on one round at most
  int32_t loneThreads_ = 1;  // the same for the round of a surface alone in the queue
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::size_t pendingCount_ = 0;  // fills in the lanes
  std::atomic<int32_t> sleeping_{0};  // threads waiting on work_ (changed under the lock)
  // The caller's inbox (see kInboxMax), on a cache line of its own, which
  // the threads touch only to take it, to give it spare jobs and to sleep.
  // Under its mutex, which is taken alone or inside mutex_. Open while a
  // lead runs in worker mode; its room keeps the fills queued in all within
  // maxQueued_.
  struct alignas(64) Inbox {
    SpinLock mutex;
    std::vector<std::unique_ptr<Job>> jobs;
    std::vector<std::unique_ptr<Job>> spares;
    std::size_t room = 0;
    bool open = false;
    bool wake = false;  // a thread went to sleep since the caller last took the queue's lock
    std::atomic<std::size_t> count{0};  // jobs.size(), for a look without the lock
  };
  Inbox inbox_;
  std::vector<std::unique_ptr<Job>> taken_;  // under mutex_: the inbox as it is moved
  std::vector<Round*> rounds_;    // being drawn
  std::vector<std::unique_ptr<Job>> spare_;
  // Fillers of callers that prepare fills while they wait for room.
  std::vector<std::unique_ptr<PolygonFiller>> spareFillers_;
  std::size_t spareLimit_ = kMaxQueued + kMaxBatch;
  const uint8_t* wanted_ = nullptr;  // a reader waits for this image's fills
  int32_t readers_ = 0;              // threads in Wait
  std::thread worker_;
  bool workerRunning_ = false;  // a lead is in Lead
  bool stopping_ = false;
  uint64_t generation_ = 0;  // moves on as a lead ends; its helpers end then
  // Memory ran out for a thread: reported through the fills of the next
  // batch, which are drawn all the same.
  bool threadOutOfMemory_ = false;
  Round leadRound_;
  PolygonFiller filler_;  // the lead's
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

void SetFillCapacity(const FillCapacity& capacity) { queue().SetCapacity(capacity); }

void SetFillThreadsBehind(int32_t steps) { queue().SetBehind(steps); }

void LimitFillThreadsMade(int32_t count) { threadsLeft.store(count < 0 ? -1 : count); }

Deferred DeferFill(PortObject& port, const Surface& target, const PathData& path, const Affine& m,
                   const float argb[4], float alpha) {
  return queue().Defer(port, target, path, m, argb, alpha);
}

Deferred DeferCopy(const Surface& to, const Surface& from) { return queue().DeferCopy(to, from); }

void WaitForFillsOf(const uint8_t* pixels) { queue().Wait(pixels, false); }

void FlushFillsOf(const uint8_t* pixels) { queue().Wait(pixels, true); }

void FlushFills() { queue().Flush(); }

}  // namespace vexil
