/*
 * Turns the plug-in's numeric results into a phrase for messages and a process exit status,
 * through two switches over the same codes that have to be kept in step, and folds the statuses of
 * several documents into one.
 */
#include "tools/daubly-render/exit_status.h"

#include "protocol/host/plugin_protocol.h"

namespace daubly_render {

const char* DescribeResult(int32_t code) {
  switch (code) {
    case resultNoError: return "done";
    case resultBadRequest: return "document cannot be opened";
    case resultCancelled: return "cancelled";
    case resultOutOfMemory: return "out of memory";
    case resultHostLacksService: return "host or graphics library service missing, or size not possible";
    default: return "import failed";
  }
}

ExitStatus StatusForResult(int32_t code) {
  switch (code) {
    case resultNoError: return exitOk;
    case resultBadRequest: return exitCannotOpen;
    case resultCancelled: return exitCancelled;
    case resultOutOfMemory:
    case resultHostLacksService: return exitNoResources;
    default: return exitImportFailed;
  }
}

// Folding from exitOk, the statuses 0, 3, 1 give 3, and 3, 130, 1 give 130.
ExitStatus CombineStatus(ExitStatus sofar, ExitStatus next) {
  if (sofar == exitCancelled || next == exitCancelled) return exitCancelled;
  return sofar != exitOk ? sofar : next;
}

}  // namespace daubly_render
