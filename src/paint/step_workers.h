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
#pragma once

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
  void Start();
  void Serve(int32_t participant);

  int32_t wanted_;
  bool started_ = false;
  std::vector<std::thread> threads_;
  std::vector<BlobStepScratch> scratch_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(int32_t, BlobStepScratch&)>* task_ = nullptr;
  uint64_t round_ = 0;
  bool open_ = false;   // helpers may still join the current round
  int32_t inside_ = 0;  // helpers at work in the current round
  bool stopping_ = false;
  std::vector<std::exception_ptr> failures_;
};
