/*
 * Forwards a reader's stroke reports and cancel questions to the procedures in the host's
 * parameter block, tolerating a null block, and translates how the reader ended into a result
 * code.
 */
#include "src/host/host_progress.h"

void HostProgress::StrokeStarted(uint32_t position, uint32_t total) {
  if (block_ == nullptr || block_->progressReportProc == nullptr) return;
  block_->progressReportProc(static_cast<int32_t>(position), static_cast<int32_t>(total));
}

bool HostProgress::CancelRequested() {
  if (block_ == nullptr || block_->cancelCheckProc == nullptr) return false;
  return block_->cancelCheckProc() != 0;
}

int16_t ResultCodeOf(ReadResult result) {
  switch (result) {
    case ReadResult::complete:
      return resultNoError;
    case ReadResult::cancelled:
      return resultCancelled;
    case ReadResult::unopened:
      return resultBadRequest;
  }
  // Reached only by a value outside the cases above.
  return resultInternalError;
}
