#include "src/paint/step_workers.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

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

}  // namespace

StepWorkers::StepWorkers(int32_t threads)
    : wanted_(threads > 0 ? std::min(threads, 64) : DefaultThreads()) {}

StepWorkers::~StepWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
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

void StepWorkers::Serve(int32_t participant) {
  uint64_t seen = 0;
  for (;;) {
    const std::function<void(int32_t, BlobStepScratch&)>* task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || round_ != seen; });
      if (stopping_) return;
      seen = round_;
      // A helper that wakes after the caller has run out of work to hand
      // out has nothing to do in this round.
      if (!open_) continue;
      ++inside_;
      task = task_;
    }
    std::exception_ptr failure;
    try {
      (*task)(participant, scratch_[static_cast<std::size_t>(participant)]);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure) failures_[static_cast<std::size_t>(participant)] = failure;
    if (--inside_ == 0) done_.notify_one();
  }
}

void StepWorkers::Run(const std::function<void(int32_t, BlobStepScratch&)>& task) {
  if (!started_) Start();
  if (threads_.empty()) {
    task(0, scratch_[0]);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    open_ = true;
    ++round_;
  }
  wake_.notify_all();
  std::exception_ptr failure;
  try {
    task(0, scratch_[0]);
  } catch (...) {
    failure = std::current_exception();
  }
  // The caller's share ends when the work has all been handed out; the
  // round ends when the helpers that took some have finished it. A helper
  // the system has not run yet is not waited for.
  std::unique_lock<std::mutex> lock(mutex_);
  open_ = false;
  done_.wait(lock, [&] { return inside_ == 0; });
  task_ = nullptr;
  for (std::size_t p = 1; p < failures_.size() && !failure; ++p) std::swap(failure, failures_[p]);
  for (std::exception_ptr& f : failures_) f = nullptr;
  if (failure) std::rethrow_exception(failure);
}
