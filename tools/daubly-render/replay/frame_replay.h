// A document replayed through the engine's own libraries, with frames of
// the painting taken at stroke starts.
//
// A frame is what the document would give if it ended just before that
// stroke start: the image drawn so far, copied, with the live layer's
// end-of-document drawing composited onto the copy. The image itself, the
// layers and the reader are never touched, so the replay goes on as if no
// frame had been taken and the last frame is the ordinary render.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "src/document/document_reader.h"

namespace daubly_replay {

// Starts the graphics binding for the life of the object (one per process
// at a time) and shuts it down again.
class BindingSession {
 public:
  BindingSession();
  ~BindingSession();
  BindingSession(const BindingSession&) = delete;
  BindingSession& operator=(const BindingSession&) = delete;
  bool Started() const { return started_; }

 private:
  bool started_ = false;
};

// A frame's pixels: rows × columns pixels of bytes A, R, G, B, premultiplied
// over transparent black, rows packed — the bitmap the plug-in delivers.
// strokes: how many strokes of the document it shows. Valid during the call
// only; false stops the replay (it then ends cancelled). The sink runs on a
// thread of the replay's own, one frame at a time in stroke order, while
// the replay goes on; it must not call into the graphics library.
using FrameSink = std::function<bool(uint32_t strokes, const uint8_t* argb)>;

struct ReplayRequest {
  std::string document;
  int32_t rows = 768;
  int32_t columns = 1024;
  // Stroke counts k (ascending, from 1) to take a frame at: the start of
  // stroke k + 1. The document's end always gives its frame.
  std::vector<uint32_t> frameStrokes;
  // The document is cut at the start of stroke cutAfter + 1: that frame is
  // the last, and reading stops there.
  uint32_t cutAfter = UINT32_MAX;
  std::function<bool()> cancelled;                                 // asked at every stroke start
  std::function<void(uint32_t position, uint32_t total)> progress;  // bytes read at stroke starts
};

struct ReplayOutcome {
  ReadResult result = ReadResult::complete;  // cancelled also when the sink said stop
  bool stoppedBySink = false;
  uint32_t strokes = 0;       // strokes begun before the end or the cut
  // The replaying thread's time copying images, queueing frames' fills and
  // waiting for them to be drawn.
  double composeSeconds = 0;
  double fillWaitSeconds = 0;  // of composeSeconds, waiting for frames' fills
  double sinkSeconds = 0;      // in the sink (encoding, writing), on its own thread
  double sinkWaitSeconds = 0;  // the replaying thread waiting for the sink
};

// Replays the document with a BindingSession started. Every frame, the last
// included, goes to sink in stroke order. Errors of the engine and the
// graphics library leave as exceptions.
ReplayOutcome Replay(const ReplayRequest& request, const FrameSink& sink);

// The number of stroke starts the document replays, from a replay on a
// canvas that takes no paint into a one-pixel image: the reader's own pass
// over the document, without the engine's work; unopened documents give
// their result.
ReplayOutcome CountStrokes(const std::string& document, const std::function<bool()>& cancelled,
                           const std::function<void(uint32_t, uint32_t)>& progress = {});

}  // namespace daubly_replay
