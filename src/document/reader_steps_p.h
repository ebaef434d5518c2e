// The steps that the text and the binary reader share: drawing finished
// paint into the output port, the end of a document, and the report and
// cancel question at a stroke start.
#pragma once

#include <cstdint>

#include "src/brush/painter.h"
#include "src/document/document_reader.h"

// Draws the finished blobs of the live layer (wet ones are skipped while
// flushing is set) and removes the first run of them.
void FlushLiveLayer(Painter& painter);

// A flush, then one more drawing of everything left in the live layer, wet
// or finished, at its current opacity.
void FinishDocument(Painter& painter);

// Tells the listener, if any, that a stroke start comes next.
void AnnounceStrokeStart(const ReadObservers& observers);

// Reports the stroke start just made, then asks whether to stop: true when
// the document ends here, cancelled. Without a progress listener nothing is
// reported and the answer is false.
bool StopAtStrokeStart(const ReadObservers& observers, uint32_t position, uint32_t fileSize);
