// Helper threads for the simulation step of one replay.
//
// The step of a wet blob reads the map and the noise tables and writes only
// that blob, and its noise rows are fixed by its place in the layer, so the
// blobs of one step can be stepped on several threads with the same result
// as on one. The threads are made at the first call that needs them and
// joined when the object goes: an owner that lives for one import (the
// painter) keeps no thread beyond it. A thread that cannot be made leaves
// the work to the ones there are, down to the calling thread alone.
//
// Only the engine's own arithmetic runs on the helpers; everything that
// calls the host or the graphics library stays on the calling thread.
//
// Steps come a few hundred microseconds apart while a document replays, and
// waking a sleeping thread costs the caller a system call and the helper
// tens of microseconds. So a helper that has finished a round watches for
// the next one for a while before it sleeps, and the caller watches for the
// end of a round before it sleeps: within a run of steps nobody is put to
// sleep or woken.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "src/paint/paint_layer.h"

class StepWorkers {
 public:
  // Up to threads participants in all, the calling thread among them; 0
  // asks for the default (the processor count, at most kDefaultThreads, or
  // the number in the environment variable DAUBLY_ENGINE_THREADS).
  explicit StepWorkers(int32_t threads = 0);
  ~StepWorkers();
  StepWorkers(const StepWorkers&) = delete;
  StepWorkers& operator=(const StepWorkers&) = delete;

  static constexpr int32_t kDefaultThreads = 4;
  // How long a helper watches for the next round, and the caller for the
  // end of its round, before sleeping.
  static constexpr int64_t kWatchNanoseconds = 1'000'000;

  // Participants asked for (the threads actually running may be fewer).
  int32_t Wanted() const noexcept { return wanted_; }
  // Participants there are: the caller and the helpers that could be made
  // (made now if this is the first call that needs them).
  int32_t Participants();

  // Calls task(participant, scratch) on the caller (participant 0) and on
  // each helper that is ready in time, each with scratch of its own, and
  // returns when all of those have returned. The task takes its work from a
  // shared list until none is left, so the caller alone finishes it if no
  // helper comes. An exception from any of them is raised here afterwards.
  void Run(const std::function<void(int32_t, BlobStepScratch&)>& task);

 private:
  using Task = std::function<void(int32_t, BlobStepScratch&)>;
  void Start();
  void Serve(int32_t participant);
  // Waits until the round counter differs from seen or the helpers stop;
  // returns false when they stop.
  bool AwaitRound(uint64_t seen);
  // Waits until no helper is inside the current round.
  void AwaitHelpers();

  int32_t wanted_;
  bool started_ = false;
  std::vector<std::thread> threads_;
  std::vector<BlobStepScratch> scratch_;
  std::vector<std::exception_ptr> failures_;  // one per participant
  std::atomic<const Task*> task_{nullptr};
  std::atomic<uint64_t> round_{0};
  std::atomic<bool> open_{false};      // helpers may still join the current round
  std::atomic<int32_t> inside_{0};     // helpers that joined it and have not finished
  std::atomic<bool> stopping_{false};
  // Sleeping: helpers waiting on wake_ for a round, the caller on done_ for
  // the end of one. Whoever ends a wait notifies only when someone sleeps.
  std::atomic<int32_t> sleepers_{0};
  std::atomic<bool> callerSleeps_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
};
