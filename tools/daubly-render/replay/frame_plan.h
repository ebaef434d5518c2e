// Which strokes a time-lapse shows, frame by frame.
//
// The painting part has `paintingFrames` frames spread evenly over the
// strokes: frame i (from 1) shows the first ceil(i × strokes / frames)
// strokes, so the last one shows them all (the finished painting) and, with
// more frames than strokes, a stroke stays on screen for several frames.
// The finished painting is then held for `holdFrames` frames more.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace daubly_replay {

struct FramePlan {
  uint32_t strokes = 0;
  uint32_t paintingFrames = 1;
  uint32_t holdFrames = 0;

  uint32_t TotalFrames() const { return paintingFrames + holdFrames; }
  // Strokes shown by frame i, 1 <= i <= TotalFrames().
  uint32_t StrokesOfFrame(uint32_t i) const;
  // The distinct stroke counts of the painting frames below the last, in
  // ascending order: where the replay takes frames.
  std::vector<uint32_t> FrameStrokes() const;
};

// Without a duration: one frame per stroke, at most maxSeconds × fps; a
// document without strokes still gives one frame. Durations round to whole
// frames, the painting part to at least one.
FramePlan PlanFrames(uint32_t strokes, double fps, std::optional<double> paintingSeconds,
                     double holdSeconds, double maxSeconds = 20.0);

}  // namespace daubly_replay
