// The selector handlers. Each takes the working copy of the globals, whose
// paramBlock is the block of the call under way, and leaves its outcome in
// globals.result.
#pragma once

#include <cstdint>

#include "protocol/host/plugin_protocol.h"

void HandlePrepare(ImportGlobals& globals);
void HandleStart(ImportGlobals& globals);
void HandleFinish(ImportGlobals& globals);

// Runs the handler of `selector`; unknown selectors report resultBadRequest.
void DispatchSelector(int16_t selector, ImportGlobals& globals);
