// The options of a replay through the engine: a partial render
// (--strokes) and a time-lapse of the painting being made (--timelapse,
// --frames and their timing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace daubly_render {

struct RenderOptions;

struct ReplayOptions {
  std::optional<uint32_t> strokes;  // render as if the document ended before stroke N + 1
  std::string timelapse;            // .webp, .mp4 or .webm
  std::string framesDir;            // frame-00001.png ...
  double fps = 30.0;
  std::optional<double> duration;   // the painting part; unset: a frame per stroke up to 20 s
  double hold = 2.0;                // the finished painting at the end
  std::optional<int> quality;       // lossy WebP / the video codecs' quality

  bool Active() const { return strokes || MakesFrames(); }
  bool MakesFrames() const { return !timelapse.empty() || !framesDir.empty(); }
};

void AddReplayOptions(CLI::App& app, ReplayOptions& options);

// After parsing: an error message for options that do not go together, or
// an empty string.
std::string CheckReplayOptions(const RenderOptions& options);

}  // namespace daubly_render
