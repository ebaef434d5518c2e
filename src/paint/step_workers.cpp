#include "src/paint/step_workers.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include <emmintrin.h>

namespace {

int32_t DefaultThreads() {
  if (const char* asked = std::getenv("DAUBLY_ENGINE_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(asked, &end, 10);
    if (end != asked && *end == '\0' && n >= 1) return static_cast<int32_t>(std::min(n, 64L));
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int32_t>(
      std::clamp<unsigned>(cores, 1u, static_cast<unsigned>(StepWorkers::kDefaultThreads)));
}

// Calls done() until it is true or the watch time has passed; returns its
// last answer. The first few microseconds in a spin-wait, the rest yielding
// the processor between calls: on a machine with more threads to run than
// processors, a watching helper leaves its processor to them.
template <typename Done>
bool Watch(Done done) {
  using Clock = std::chrono::steady_clock;
  if (done()) return true;
  const Clock::time_point start = Clock::now();
  const Clock::time_point spinUntil = start + std::chrono::microseconds(20);
  const Clock::time_point until = start + std::chrono::nanoseconds(StepWorkers::kWatchNanoseconds);
  for (;;) {
    for (int i = 0; i < 16; ++i) {
      _mm_pause();
      if (done()) return true;
    }
    const Clock::time_point now = Clock::now();
    if (now >= until) return done();
    if (now >= spinUntil) std::this_thread::yield();
  }
}

// Makes the calling thread's exception state before it does any work: the
// Windows build's runtime makes it the first time a thread raises, and ends
// the process when that allocation fails, which is most likely just when a
// std::bad_alloc is raised. False when memory is too short even for that.
// Elsewhere this does next to nothing.
bool MakeExceptionState() noexcept {
  void* volatile headroom = std::malloc(4096);
  if (headroom == nullptr) return false;
  std::free(headroom);
  volatile int uncaught = std::uncaught_exceptions();  // pure: kept, so that it is made
  (void)uncaught;
  return true;
}

}  // namespace

StepWorkers::StepWorkers(int32_t threads)
    : wanted_(threads > 0 ? std::min(threads, 64) : DefaultThreads()) {}

StepWorkers::~StepWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void StepWorkers::Start() {
  started_ = true;
  scratch_.resize(static_cast<std::size_t>(wanted_));
  failures_.resize(static_cast<std::size_t>(wanted_));
  for (int32_t p = 1; p < wanted_; ++p) {
    try {
      threads_.emplace_back(&StepWorkers::Serve, this, p);
    } catch (const std::system_error&) {
      break;  // the threads there are do the work
    }
  }
}

int32_t StepWorkers::Participants() {
  if (!started_) Start();
  return static_cast<int32_t>(threads_.size()) + 1;
}

bool StepWorkers::AwaitRound(uint64_t seen) {
  const auto ready = [&] { return stopping_.load() || round_.load() != seen; };
  if (!Watch(ready)) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counted before the test: a caller that opens a round after the test
    // sees the count and notifies (both sequentially consistent).
    sleepers_.fetch_add(1);
    wake_.wait(lock, ready);
    sleepers_.fetch_sub(1);
  }
  return !stopping_.load();
}

void StepWorkers::Serve(int32_t participant) {
  // A helper that could not raise an exception safely takes no part: the
  // others take its share.
  if (!MakeExceptionState()) return;
  uint64_t seen = 0;
  while (AwaitRound(seen)) {
    seen = round_.load();
    // Counted in before the round is checked: a caller that closes the
    // round afterwards waits for this helper; one that closed it before is
    // seen closed here, and the helper leaves without touching the task.
    inside_.fetch_add(1);
    if (open_.load()) {
      // The task stays while a helper is inside an open round; the round it
      // belongs to may be newer than the one seen.
      seen = round_.load();
      const Task& task = *task_.load();
      try {
        task(participant, scratch_[static_cast<std::size_t>(participant)]);
      } catch (...) {
        failures_[static_cast<std::size_t>(participant)] = std::current_exception();
      }
    }
    if (inside_.fetch_sub(1) == 1 && callerSleeps_.load()) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_one();
    }
  }
}

void StepWorkers::AwaitHelpers() {
  const auto done = [&] { return inside_.load() == 0; };
  if (Watch(done)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  callerSleeps_.store(true);
  done_.wait(lock, done);
  callerSleeps_.store(false);
}

void StepWorkers::Run(const Task& task) {
  if (!started_) Start();
  if (threads_.empty()) {
    task(0, scratch_[0]);
    return;
  }
  task_.store(&task);
  round_.fetch_add(1);
  open_.store(true);
  if (sleepers_.load() > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
  }
  std::exception_ptr failure;
  try {
    task(0, scratch_[0]);
  } catch (...) {
    failure = std::current_exception();
  }
  // The caller's share ends when the work has all been handed out; the
  // round ends when the helpers that took some have finished it. A helper
  // that has not joined by now skips the round and is not waited for.
  open_.store(false);
  AwaitHelpers();
  task_.store(nullptr);
  for (std::size_t p = 1; p < failures_.size() && !failure; ++p) std::swap(failure, failures_[p]);
  for (std::exception_ptr& f : failures_) f = nullptr;
  if (failure) std::rethrow_exception(failure);
}
