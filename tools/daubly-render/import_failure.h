// How an import failed: the first selector that answered an error, and what
// its code means there.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/host/host_driver.h"
#include "protocol/host/plugin_protocol.h"

namespace daubly_render {

enum class Selector { none, prepare, start, continueImport };

inline const char* SelectorName(Selector selector) {
  switch (selector) {
    case Selector::prepare: return "prepare";
    case Selector::start: return "start";
    case Selector::continueImport: return "continue";
    case Selector::none: break;
  }
  return "";
}

struct ImportFailure {
  int32_t code = 0;
  Selector selector = Selector::none;
};

// The first selector that failed, in the order the host called them.
inline ImportFailure FirstFailure(const host::ImportOutcome& outcome) {
  const std::pair<int16_t, Selector> calls[] = {{outcome.prepareResult, Selector::prepare},
                                                {outcome.startResult, Selector::start},
                                                {outcome.continueResult, Selector::continueImport}};
  for (const auto& [result, selector] : calls)
    if (result != 0 && result != host::kNotCalled) return {result, selector};
  return {};
}

// Prepare and Start answer -128 for a missing host service; only the render
// pass (Continue) means "cancelled" by it.
inline bool HostServiceMissing(const ImportFailure& failure) {
  return failure.code == resultCancelled &&
         (failure.selector == Selector::prepare || failure.selector == Selector::start);
}

inline bool Cancelled(const ImportFailure& failure) {
  return failure.code == resultCancelled && failure.selector == Selector::continueImport;
}

}  // namespace daubly_render
