/*
 * Registers the replay options with CLI11 and, after parsing, refuses combinations that cannot
 * work together. Parsed values go straight into the ReplayOptions passed in, so that object has to
 * outlive the parse. Ranges of single values are checked while CLI11 parses; rules that span
 * several options wait for the second function, which returns the first conflict it meets.
 */
#include "tools/daubly-render/replay_options.h"

#include <CLI/CLI.hpp>

#include "tools/daubly-render/options.h"
#include "tools/daubly-render/replay/video_encoder.h"

namespace daubly_render {

void AddReplayOptions(CLI::App& app, ReplayOptions& o) {
  const std::string group = "Partial renders and time-lapses";
  app.add_option("--strokes", o.strokes,
                 "render as if the document ended before stroke N + 1 (its first N strokes)")
      ->type_name("N")
      ->group(group);
  app.add_option("--timelapse", o.timelapse,
                 "write a time-lapse of the painting: .webp (animated, lossless unless --quality), "
                 ".mp4 (H.264) or .webm (VP9); flattened onto --background (default paper); "
                 "for .mp4 and .webm an odd width or height gets one more column or row")
      ->type_name("OUT")
      ->group(group);
  app.add_option("--frames", o.framesDir,
                 "write the time-lapse's frames as DIR/frame-00001.png ... (created if missing)")
      ->type_name("DIR")
      ->group(group);
  // The lower bound keeps zero out, so 1 / fps stays finite: 10 s per frame at the most.
  app.add_option("--fps", o.fps, "time-lapse frames per second, 0.1 to 240 (default 30)")
      ->type_name("F")
      ->check(CLI::Range(0.1, 240.0).description(""))
      ->group(group);
  app.add_option("--duration", o.duration,
                 "length of the painting part in seconds, frames spread evenly over the strokes "
                 "(default one frame per stroke, at most 20 s)")
      ->type_name("S")
      ->check(CLI::Range(0.0, 86400.0).description(""))
      ->group(group);
  app.add_option("--hold", o.hold, "seconds the finished painting stays at the end (default 2)")
      ->type_name("S")
      ->check(CLI::Range(0.0, 3600.0).description(""))
      ->group(group);
  app.add_option("--quality", o.quality,
                 "0 to 100: lossy WebP at this quality; the H.264 / VP9 quality (default 65)")
      ->type_name("Q")
      ->check(CLI::Range(0, 100).description(""))
      ->group(group);
}

std::string CheckReplayOptions(const RenderOptions& options) {
  const ReplayOptions& r = options.replay;
  // Without a replay, a lone --quality is refused, while a lone --fps, --duration or --hold
  // passes.
  if (!r.Active()) {
    if (r.quality) return "--quality needs --timelapse";
    return {};
  }
  // The next check calls front(), which relies on exactly one document being established here.
  if (options.documents.size() != 1 || !options.filesFrom.empty())
    return "--strokes, --timelapse and --frames take one document";
  if (options.documents.front() == "-" || options.output == "-" || r.timelapse == "-")
    return "--strokes, --timelapse and --frames read and write files, not standard input or output";
  // With --frames alone the path is empty and has no format to look up.
  if (!r.timelapse.empty() && !daubly_replay::VideoFormatFromPath(r.timelapse))
    return "cannot tell the time-lapse format of '" + r.timelapse + "'; use .webp, .mp4 or .webm";
  if (r.quality && r.timelapse.empty()) return "--quality needs --timelapse";
  // An explicit format decides before the file name does: "a.svg" without a format is refused
  // below, but with format png it passes both tests.
  if (options.format && *options.format == OutputFormat::svg) return "--strokes cannot write SVG";
  if (!options.format && !options.output.empty() && FormatFromPath(options.output) == OutputFormat::svg)
    return "--strokes cannot write SVG";
  return {};
}

}  // namespace daubly_render
