// Frames handed to the sink on a thread of their own, so that encoding and
// writing a frame overlap the replay and the drawing of the next ones.
//
// The frames are drawn onto a few bitmaps of the delivery's, in turn. A
// frame just composed may still have fills (and the copy it starts from)
// queued in the graphics library; it is handed on (its pixels asked for,
// which waits for those) once forty more frames have been composed, so
// that its drawing overlaps the replay up to there and the drawing of the
// frames after it. Every call into the graphics library stays on the thread
// that made the delivery: the sink's thread only reads pixels and calls the
// sink. The sink sees the frames in order, one at a time.
//
// Without a thread (none can be made) the sink runs on the caller's thread
// when a frame is handed on, and the result is the same.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "src/host/output_bitmap.h"
#include "tools/daubly-render/replay/frame_replay.h"

namespace daubly_replay {

class FrameDelivery {
 public:
  // The bitmaps are made when first needed. ownThread false: the sink runs
  // on the caller's thread, as when no thread can be made.
  FrameDelivery(const FrameSink& sink, int32_t rows, int32_t columns, bool ownThread = true);
  // Frames not yet handed on are dropped; waits for the sink to return.
  ~FrameDelivery();
  FrameDelivery(const FrameDelivery&) = delete;
  FrameDelivery& operator=(const FrameDelivery&) = delete;

  // A bitmap that no frame in delivery uses: `preferred` when it is free
  // (the last frame's, which the next frame may continue in place). When all
  // are in use, waits for the sink to give one back, or, if the sink has
  // none, hands on the oldest frame composed ahead.
  const OutputBitmap& Acquire(const OutputBitmap* preferred);

  // The frame drawn on `bitmap` (from Acquire) shows `strokes` strokes. It
  // is handed on after the frames before it.
  void Submit(uint32_t strokes, const OutputBitmap& bitmap);

  // Hands on every frame submitted and then `pixels` (the image itself as
  // the last frame, which must stay valid until Finish returns) unless
  // null, and waits until the sink has had them all. Raises what the sink
  // raised.
  void Finish(uint32_t strokes, const uint8_t* pixels);

  // The sink said stop (it then gets no more frames).
  bool Stopped() const;

  double SinkSeconds() const;     // in the sink, on whichever thread
  double WaitSeconds() const { return waitSeconds_; }  // the caller waiting for the sink
  double HandSeconds() const { return handSeconds_; }  // the caller waiting for frames' fills

 private:
  struct Frame {
    uint32_t strokes = 0;
    const uint8_t* pixels = nullptr;
    int bitmap = -1;  // index into bitmaps_; -1 for the image
  };

  int IndexOf(const OutputBitmap& bitmap) const;
  void HandOnOldest();
  void Post(const Frame& frame);
  void Deliver(const Frame& frame);  // runs the sink, counts its time
  void Serve();
  void Stop();

  const FrameSink& sink_;
  int32_t rows_;
  int32_t columns_;
  std::vector<std::unique_ptr<OutputBitmap>> bitmaps_;
  std::deque<Frame> composed_;  // submitted, not yet handed on (caller's thread only)
  double waitSeconds_ = 0;
  double handSeconds_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable posted_, returned_;
  std::deque<Frame> queue_;     // handed on, for the sink
  std::vector<bool> inUse_;     // composed, in the queue or in the sink
  bool busy_ = false;           // the sink is running
  bool stopped_ = false;        // the sink said stop, or raised
  bool ending_ = false;
  double sinkSeconds_ = 0;
  std::exception_ptr error_;
  std::thread thread_;
  bool threaded_ = false;
};

}  // namespace daubly_replay
