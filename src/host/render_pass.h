// The handler of selectorContinue: replays the document into a bitmap and
// hands it to the host. Returns the selector's result.
#pragma once

#include <cstdint>

#include "protocol/host/plugin_protocol.h"

int16_t RenderPass(ImportGlobals& globals);
