/*
 * Turns durations and a frame rate into bounded whole frame counts, then spreads the strokes over
 * the painting frames in integer arithmetic.
 */
#include "tools/daubly-render/replay/frame_plan.h"

#include <algorithm>
#include <cmath>

namespace daubly_replay {
namespace {

uint32_t Frames(double seconds, double fps) {
  const double frames = std::round(seconds * fps);
  // Negated so that NaN gives 0 as well as negative values.
  if (!(frames >= 0.0)) return 0;
  // Capped at half the range so that painting plus hold frames still fit in 32 bits.
  return frames >= double(UINT32_MAX / 2) ? UINT32_MAX / 2 : uint32_t(frames);
}

}  // namespace

uint32_t FramePlan::StrokesOfFrame(uint32_t i) const {
  if (i >= paintingFrames) return strokes;
  // Widened to 64 bits before multiplying; 10 strokes over 4 frames give 3, 5, 8, then 10.
  return uint32_t((uint64_t(i) * strokes + paintingFrames - 1) / paintingFrames);
}

std::vector<uint32_t> FramePlan::FrameStrokes() const {
  std::vector<uint32_t> wanted;
  for (uint32_t i = 1; i < paintingFrames; ++i) {
    const uint32_t k = StrokesOfFrame(i);
    // Counts never fall as i grows, so comparing with the last one drops every repeat.
    if (k > 0 && k < strokes && (wanted.empty() || wanted.back() != k)) wanted.push_back(k);
  }
  return wanted;
}

FramePlan PlanFrames(uint32_t strokes, double fps, std::optional<double> paintingSeconds,
                     double holdSeconds, double maxSeconds) {
  FramePlan plan;
  plan.strokes = strokes;
  plan.paintingFrames = paintingSeconds ? Frames(*paintingSeconds, fps)
                                        : std::min(strokes, Frames(maxSeconds, fps));
  plan.paintingFrames = std::max<uint32_t>(plan.paintingFrames, 1);
  plan.holdFrames = Frames(holdSeconds, fps);
  return plan;
}

}  // namespace daubly_replay
