// The helpers of the step: every round hands each piece of its work to one
// participant exactly once, whether the helpers are awake, asleep or late,
// and a failure on any of them reaches the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "src/paint/step_workers.h"

namespace {

// Rounds of items taken from a shared counter; each item takes a moment and
// then records how often it was done and which participant did it.
struct Round {
  explicit Round(std::size_t items) : done(items), by(items) {}
  std::atomic<std::size_t> next{0};
  std::vector<std::atomic<int32_t>> done;
  std::vector<int32_t> by;
};

void RunRound(StepWorkers& workers, Round& round) {
  workers.Run([&](int32_t participant, BlobStepScratch&) {
    for (;;) {
      const std::size_t i = round.next.fetch_add(1);
      if (i >= round.done.size()) return;
      volatile int32_t work = 0;
      for (int32_t k = 0; k < 300; ++k) work = work + k;
      round.done[i].fetch_add(1);
      round.by[i] = participant;
    }
  });
}

TEST(StepWorkers, EveryRoundDoesEachItemOnceAwakeAsleepOrBackToBack) {
  using namespace std::chrono_literals;
  for (const int32_t threads : {1, 2, 3, 7}) {
    StepWorkers workers(threads);
    ASSERT_GE(workers.Participants(), 1);
    ASSERT_LE(workers.Participants(), threads);
    // Back to back (helpers watching), a few after a pause longer than the
    // watch (helpers asleep), and rounds of no work at all.
    for (int r = 0; r < 3000; ++r) {
      if (r % 1000 == 999) std::this_thread::sleep_for(5ms);
      Round round(r % 7 == 0 ? 0 : 64);
      RunRound(workers, round);
      for (std::size_t i = 0; i < round.done.size(); ++i) {
        ASSERT_EQ(round.done[i].load(), 1) << threads << " threads, round " << r << " item " << i;
        ASSERT_GE(round.by[i], 0);
        ASSERT_LT(round.by[i], workers.Participants());
      }
    }
  }
}

TEST(StepWorkers, AFailureOnAnyParticipantReachesTheCallerAndTheNextRoundRuns) {
  for (const int32_t failing : {0, 1, 2}) {
    StepWorkers workers(3);
    // The failing participant fails as soon as it joins; the others wait
    // for it to have failed (or for the round to be theirs alone).
    std::atomic<bool> failed{false};
    const auto task = [&](int32_t participant, BlobStepScratch&) {
      if (participant == failing) {
        failed = true;
        throw std::runtime_error("participant failed");
      }
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      while (!failed && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    };
    bool raised = false;
    for (int attempt = 0; attempt < 20 && !raised; ++attempt) {
      failed = false;
      try {
        workers.Run(task);
      } catch (const std::runtime_error&) {
        raised = true;
      }
      // A helper the system did not run in time may have missed the round.
      if (!raised) {
        EXPECT_NE(failing, 0);
      }
    }
    EXPECT_TRUE(raised) << "participant " << failing;
    Round round(500);
    RunRound(workers, round);
    for (std::size_t i = 0; i < round.done.size(); ++i) ASSERT_EQ(round.done[i].load(), 1);
  }
}

}  // namespace
