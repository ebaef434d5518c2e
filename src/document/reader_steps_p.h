// The steps that the text and the binary reader share: drawing finished
// paint into the output port, the end of a document, and the host's
// progress display and cancel check.
#pragma once

#include <cstdint>

#include "src/brush/painter.h"
#include "src/host/plugin_protocol.h"

// Draws the finished blobs of the live layer (wet ones are skipped while
// flushing is set) and removes the first run of them.
void FlushLiveLayer(Painter& painter);

// A flush, then one more drawing of everything left in the live layer, wet
// or finished, at its current opacity.
void FinishDocument(Painter& painter);

// A host without a progress procedure sees no report; one without a cancel
// procedure never cancels.
void ReportProgress(const ImportGlobals& globals, uint32_t position, uint32_t fileSize);
bool CancelRequested(const ImportGlobals& globals);
