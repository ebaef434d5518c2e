// Time-lapses decoded again: FFmpeg's own tools for MP4 and WebM, libwebp's
// animation decoder for WebP. Frame count, size, rate and length as asked;
// lossless WebP frames equal the PNG frames exactly; lossy ones (H.264,
// VP9, lossy WebP) lie within 30 dB PSNR of them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/demux.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/image_readers.h"
#include "tests/tools/tool_harness.h"
#include "tools/daubly-render/replay/frame_plan.h"
#include "tools/daubly-render/replay/video_encoder.h"

namespace tool_test {
namespace {

// Makes time-lapses with the renderer, decodes them again with independent decoders and compares
// them with the PNG frames that a run of the tool wrote. Most of this rests on Painted, which runs
// the tool once for both outputs, so that picture i of one belongs to picture i of the other.
// Further tests cover missing encoders, signals, unwritable frames and refused options, where the
// point is which files remain and which exit status is given. The last test calls the frame
// planning directly, without starting the tool.
constexpr int kWidth = 160, kHeight = 120;
constexpr double kFps = 10.0;
constexpr int kStrokes = 30;
constexpr int kHoldFrames = 5;  // --hold 0.5
// One frame for each stroke plus the hold: 30 + 5 = 35 frames, or 3.5 seconds at 10 frames a
// second.
constexpr int kFrames = kStrokes + kHoldFrames;
constexpr double kMinPsnr = 30.0;

using Rgb = std::vector<uint8_t>;

// The PNG frames, flattened onto paper as the video is, as RGB.
std::vector<Rgb> PngFrames(const std::string& dir, int count) {
  // Frame files are numbered from 1. One that is absent or not 8-bit RGB empties the whole result,
  // so callers compare the size with their count before indexing.
  std::vector<Rgb> frames;
  for (int i = 1; i <= count; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "/frame-%05d.png", i);
    const std::optional<Raster> png = ReadPng(dir + name);
    if (!png || png->channels != 3 || png->bits != 8) return {};
    frames.emplace_back(png->samples.begin(), png->samples.end());
  }
  return frames;
}

// Peak signal-to-noise ratio in dB over all samples; b must be at least as long as a. A difference
// of 8 in every sample gives 65025 / 64 = 1016, or about 30.07 dB, just above kMinPsnr.
double Psnr(const Rgb& a, const Rgb& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  // Equal images would divide by zero, so they get a fixed value above the thresholds used here.
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// key=value lines of ffprobe about the first video stream and the file.
std::map<std::string, std::string> Probe(const std::string& path) {
  // The option -count_frames makes ffprobe decode the stream and fill nb_read_frames, so the count
  // does not rely on what the container's header claims.
  const Exit e = Run("/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                          "-show_entries",
                                          "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames:"
                                          "format=duration",
                                          "-of", "default=noprint_wrappers=1", path});
  std::map<std::string, std::string> values;
  size_t at = 0;
  while (at < e.out.size()) {
    const size_t end = e.out.find('\n', at);
    const std::string line = e.out.substr(at, end - at);
    // Splits at the first "=", and skips lines that have none.
    if (const size_t eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    // A last line without a line break ends the loop here; otherwise npos + 1 would wrap to 0 and
    // the parse would start over.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return values;
}

// Every frame as RGB at the coded size.
std::vector<Rgb> DecodeVideo(const std::string& path, int width, int height) {
  const Exit e = Run("/usr/bin/ffmpeg", {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  std::vector<Rgb> frames;
  // Raw rgb24 output has no headers or padding, so frames are cut purely by size: 160 x 120 is
  // 57600 bytes. An incomplete rest at the end is dropped, and a failed decode shows up as too few
  // frames.
  const size_t size = size_t(width) * height * 3;
  for (size_t at = 0; at + size <= e.out.size(); at += size)
    frames.emplace_back(e.out.begin() + long(at), e.out.begin() + long(at + size));
  return frames;
}

// Keeps the top left part of the frame. Rows advance by the full source width: from 162 coded
// columns to 161 visible ones, 483 of every 486 bytes are copied.
Rgb Crop(const Rgb& frame, int fromWidth, int width, int height) {
  Rgb out;
  for (int y = 0; y < height; ++y)
    out.insert(out.end(), frame.begin() + long(size_t(y) * fromWidth * 3),
               frame.begin() + long((size_t(y) * fromWidth + width) * 3));
  return out;
}

// One picture of the animation. endMs is the time at which it stops being shown, counted from the
// start, so it begins where the one before it ended.
struct WebpFrame {
  Rgb rgb;
  int endMs;
};

std::vector<WebpFrame> DecodeWebp(const std::string& bytes, int* width, int* height) {
  // Only points at the caller's bytes, which have to stay alive as long as the decoder.
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  std::vector<WebpFrame> frames;
  // Data that is no valid animation gives an empty list and leaves width and height as the caller
  // set them.
  if (!decoder) return frames;
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  *width = int(info.canvas_width);
  *height = int(info.canvas_height);
  uint8_t* rgba = nullptr;
  int timestamp = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder) && WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) {
    // The decoder owns the RGBA canvas and reuses it for the next picture, so the pixels are
    // copied out now. Each canvas is the complete picture, not just the part that changed.
    WebpFrame frame{{}, timestamp};
    for (size_t p = 0; p < size_t(*width) * size_t(*height); ++p) {
      if (rgba[4 * p + 3] != 255) return {};  // a time-lapse is opaque
      frame.rgb.insert(frame.rgb.end(), rgba + 4 * p, rgba + 4 * p + 3);
    }
    frames.push_back(std::move(frame));
  }
  WebPAnimDecoderDelete(decoder);
  return frames;
}

// A painting of kStrokes strokes, its time-lapse and its PNG frames.
struct Painted {
  // Removed with the object, so a Painted has to live for as long as its video is being read.
  ScratchDir dir;
  std::vector<Rgb> pngs;

  // Runs the tool once for both the PNG frames and whatever extra asks for. The frames are read
  // even if the run failed; callers check the status first, then the number of pngs.
  Exit Make(const std::vector<std::string>& extra, int width = kWidth, int height = kHeight) {
    WriteFile(dir / "doc.txt", LargeDocument(kStrokes));
    std::vector<std::string> args{"--columns", std::to_string(width), "--rows", std::to_string(height),
                                  "--fps", "10", "--hold", "0.5", "--background", "paper",
                                  "--frames", "frames", "-q"};
    // Extra options go in before the document name, which stays last.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("doc.txt");
    Exit e = RunTool(args, dir.Path());
    pngs = PngFrames(dir / "frames", kFrames);
    return e;
  }
};

TEST(TimelapseVideo, Mp4AndWebmDecodeToEveryFrameAtTheRateAndLengthAsked) {
  struct Case {
    const char* name;
    const char* codec;
    int width, height;  // odd sizes are coded one larger
  };
  // The third case is 161 x 119, odd in both directions.
  for (const Case& c : {Case{"out.mp4", "h264", kWidth, kHeight}, Case{"out.webm", "vp9", kWidth, kHeight},
                        Case{"odd.mp4", "h264", kWidth + 1, kHeight - 1}}) {
    SCOPED_TRACE(c.name);
    Painted painted;
    const Exit e = painted.Make({"--timelapse", c.name}, c.width, c.height);
    ASSERT_EQ(e.status, 0) << e.err;
    ASSERT_EQ(painted.pngs.size(), size_t(kFrames));
    std::map<std::string, std::string> probe = Probe(painted.dir / c.name);
    // Video in yuv420p stores colour for blocks of 2 x 2 pixels, hence even sizes: 161 becomes 162
    // and 119 becomes 120, while 160 stays 160.
    const int coded = c.width + (c.width & 1), codedHeight = c.height + (c.height & 1);
    EXPECT_EQ(probe["codec_name"], c.codec);
    EXPECT_EQ(probe["pix_fmt"], "yuv420p");
    EXPECT_EQ(probe["width"], std::to_string(coded));
    EXPECT_EQ(probe["height"], std::to_string(codedHeight));
    EXPECT_EQ(probe["r_frame_rate"], "10/1");
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(kFrames));
    // The expected length is 35 / 10 = 3.5 seconds, with about half a frame of tolerance. The "0"
    // stands in for an absent value, on which std::stod would throw.
    EXPECT_NEAR(std::stod(probe["duration"].empty() ? "0" : probe["duration"]), kFrames / kFps, 0.051);

    const std::vector<Rgb> decoded = DecodeVideo(painted.dir / c.name, coded, codedHeight);
    ASSERT_EQ(decoded.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) {
      // The padding column and row are cut off first, since the PNG frames have the size asked for
      // and Psnr compares sample by sample.
      const Rgb visible = Crop(decoded[size_t(i)], coded, c.width, c.height);
      EXPECT_GE(Psnr(visible, painted.pngs[size_t(i)]), kMinPsnr) << "frame " << i + 1;
    }
    // The frames differ from each other: the painting grows.
    EXPECT_LT(Psnr(painted.pngs.front(), painted.pngs.back()), 40.0);
  }
}

// The bundled landscape, as the README shows it, in all three formats.
TEST(TimelapseVideo, TheLandscapeExampleInEveryFormat) {
  ScratchDir dir;
  const std::string doc = SourceDir() + "/examples/landscape.daubtxt";
  // Painting takes 2 x 15 = 30 frames and the hold 1 x 15, hence the 45 below. Only this run
  // writes PNG frames; the WebM and WebP runs repeat its timing and width so that their frames
  // correspond.
  const Exit e = RunTool({"-W", "256", "--duration", "2", "--fps", "15", "--hold", "1", "--background", "paper",
                          "--frames", "frames", "--timelapse", "l.mp4", "-q", doc},
                         dir.Path());
  ASSERT_EQ(e.status, 0) << e.err;
  const std::vector<Rgb> pngs = PngFrames(dir / "frames", 45);
  ASSERT_EQ(pngs.size(), 45u);
  for (const char* name : {"l.webm", "l.webp"})
    ASSERT_EQ(RunTool({"-W", "256", "--duration", "2", "--fps", "15", "--hold", "1", "--timelapse", name, "-q", doc},
                      dir.Path())
                  .status,
              0);
  for (const char* name : {"l.mp4", "l.webm"}) {
    SCOPED_TRACE(name);
    std::map<std::string, std::string> probe = Probe(dir / name);
    EXPECT_EQ(probe["nb_read_frames"], "45");
    EXPECT_EQ(probe["r_frame_rate"], "15/1");
    // Both sides are even, so the coded size is the visible size and no cropping is needed.
    const std::vector<Rgb> decoded = DecodeVideo(dir / name, 256, 192);
    ASSERT_EQ(decoded.size(), 45u);
    for (size_t i = 0; i < decoded.size(); ++i) EXPECT_GE(Psnr(decoded[i], pngs[i]), kMinPsnr) << i + 1;
  }
  int width = 0, height = 0;
  const std::vector<WebpFrame> webp = DecodeWebp(ReadFile(dir / "l.webp"), &width, &height);
  ASSERT_FALSE(webp.empty());
  // 45 frames at 15 a second last 3000 ms, even if equal pictures were merged.
  EXPECT_EQ(webp.back().endMs, 3000);
  // Compared inside EXPECT_TRUE so that a failure does not print the contents of both pictures.
  EXPECT_TRUE(webp.back().rgb == pngs.back());
}

TEST(TimelapseVideo, WebpFramesAreThePngFramesExactlyOrWithinTheLossyTolerance) {
  for (const bool lossless : {true, false}) {
    SCOPED_TRACE(lossless ? "lossless" : "quality 90");
    Painted painted;
    std::vector<std::string> extra{"--timelapse", "out.webp"};
    // Without --quality the WebP is expected to be lossless; asking for a quality makes it lossy.
    if (!lossless) extra.insert(extra.end(), {"--quality", "90"});
    const Exit e = painted.Make(extra);
    ASSERT_EQ(e.status, 0) << e.err;
    ASSERT_EQ(painted.pngs.size(), size_t(kFrames));
    int width = 0, height = 0;
    const std::vector<WebpFrame> decoded = DecodeWebp(ReadFile(painted.dir / "out.webp"), &width, &height);
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    // Frames that change nothing merge into longer ones; the length stays.
    EXPECT_EQ(decoded.back().endMs, int(kFrames * 1000 / kFps));
    // Index of the decoded picture on screen at the time of frame i. It only moves forward,
    // because start times grow with i.
    size_t shown = 0;
    for (int i = 0; i < kFrames; ++i) {
      // A picture ending exactly at startMs is already over. If the first one lasts until 300 ms,
      // frames 0 to 2 are compared with it, and frame 3, starting at 300, with the next. The last
      // picture is never passed.
      const int startMs = int(std::lround(i * 1000 / kFps));
      while (shown + 1 < decoded.size() && decoded[shown].endMs <= startMs) ++shown;
      if (lossless)
        EXPECT_TRUE(decoded[shown].rgb == painted.pngs[size_t(i)]) << "frame " << i + 1;
      else
        EXPECT_GE(Psnr(decoded[shown].rgb, painted.pngs[size_t(i)]), kMinPsnr) << "frame " << i + 1;
    }
  }
}

TEST(TimelapseVideo, AnEncoderTheLibrariesLackIsNamed) {
  // An unnamed file that disappears when closed, so this test needs no scratch directory.
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  daubly_replay::VideoError error;
  const daubly_replay::VideoSettings settings{64, 48, 30.0, std::nullopt};
  // The last argument asks for an encoder by name. Opening has to return null and describe the
  // problem in error, with the name in the message.
  EXPECT_EQ(daubly_replay::OpenVideoEncoder(daubly_replay::VideoFormat::mp4, fileno(out), settings, &error,
                                            "libnosuchcodec"),
            nullptr);
  EXPECT_TRUE(error.encoderMissing);
  EXPECT_NE(error.message.find("libnosuchcodec"), std::string::npos) << error.message;
  std::fclose(out);
}

// A plug-in folder without the encoder modules (as when FFmpeg's or
// libwebp's libraries are not installed): a time-lapse ends with status 7 and
// names what is missing; still images and PNG frames are written as ever.
TEST(TimelapseVideo, WithoutTheEncoderModulesOtherFormatsStillWork) {
  ScratchDir dir;
  const std::string bin = RenderTool().substr(0, RenderTool().rfind('/'));
  ::mkdir((dir / "lib").c_str(), 0755);
  // Copies the plug-in and two libraries but neither video module, so the tool finds the folder
  // incomplete in just that respect.
  for (const char* name : {"DaublyAcquire.so", "libquor.so", "libHostSupport.so"})
    WriteFile(dir / (std::string("lib/") + name), ReadFile(bin + "/" + name));
  WriteFile(dir / "a.txt", LargeDocument(3));
  const std::string plugin = dir / "lib/DaublyAcquire.so";
  for (const char* video : {"a.mp4", "a.webm", "a.webp"}) {
    const Exit e = RunTool({"--plugin", plugin, "-q", "--timelapse", video, "a.txt"}, dir.Path());
    EXPECT_EQ(e.status, 7) << video << ": " << e.err;
    // The message must name the module belonging to the format: one for WebP, another shared by
    // MP4 and WebM. It has to appear in spite of -q.
    EXPECT_NE(e.err.find(std::string(video).ends_with("webp") ? "DaublyVideoWebp" : "DaublyVideoFfmpeg"),
              std::string::npos)
        << e.err;
    EXPECT_FALSE(Exists(dir / video));
  }
  EXPECT_EQ(RunTool({"--plugin", plugin, "-q", "-o", "a.png", "a.txt"}, dir.Path()).status, 0);
  EXPECT_EQ(RunTool({"--plugin", plugin, "-q", "--frames", "f", "a.txt"}, dir.Path()).status, 0);
  EXPECT_TRUE(ReadPng(dir / "a.png"));
  // Three strokes give three painting frames; the other 60 are the hold that applies when neither
  // --hold nor --fps is given.
  EXPECT_EQ(ScratchDir::ListOf(dir / "f").size(), size_t(3 + 60));
}

// While frames are being made (the stroke count is done): a polite signal
// cancels with 130, any other ends the process by that signal; neither
// leaves the video or a temporary file, and the frames written are whole.
TEST(TimelapseVideo, SignalsLeaveNoVideoAndNoTemporaryFile) {
  // SIGINT and SIGTERM are the polite ones; SIGHUP stands for the others.
  for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signo);
    ScratchDir dir;
    // Enough strokes that the run should still be making frames when the signal arrives.
    WriteFile(dir / "big.txt", LargeDocument(2000));
    bool sent = false;
    // The callback runs after each piece of output and sees everything printed so far.
    const Exit e = RunToolOnTerminal({"--timelapse", "big.mp4", "--frames", "frames", "big.txt"}, dir.Path(),
                                     [&](const std::string& sofar, int pid) {
                                       // Progress is redrawn in place after a carriage return, so
                                       // the text behind the last one is the current state. With
                                       // none yet, npos + 1 is 0 and the whole output is taken.
                                       const std::string last = sofar.substr(sofar.rfind('\r') + 1);
                                       // Waits for a percentage that is not the counting phase and
                                       // for three entries in the frames directory; the flag makes
                                       // sure the signal goes out only once.
                                       if (!sent && last.find('%') != std::string::npos &&
                                           last.find("counting") == std::string::npos &&
                                           ScratchDir::ListOf(dir / "frames").size() >= 3) {
                                         ::kill(pid, signo);
                                         sent = true;
                                       }
                                     });
    // Fails if the run ended before the conditions were met, as the checks below would then say
    // nothing about signals.
    ASSERT_TRUE(sent) << e.err;
    if (signo == SIGHUP) {
      EXPECT_FALSE(e.exited);
      // For a process ended by a signal, status holds the signal number, not an exit code.
      EXPECT_EQ(e.status, SIGHUP);
    } else {
      EXPECT_TRUE(e.exited) << "ended by signal " << e.status;
      EXPECT_EQ(e.status, 130) << e.err;
    }
    // Neither big.mp4 nor a temporary name may be left beside the document and the frames.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"big.txt", "frames"}));
    for (const std::string& name : ScratchDir::ListOf(dir / "frames")) {
      EXPECT_EQ(name.rfind("frame-", 0), 0u) << name;
      EXPECT_TRUE(ReadPng(dir / ("frames/" + name))) << name;
    }
  }
}

// Frames are compressed ahead on other threads but written in their order:
// one that cannot be written is named and ends the run with the frames
// before it written whole and none after it, and no temporary file left.
TEST(TimelapseVideo, AFrameThatCannotBeWrittenEndsTheRunAfterTheFramesBeforeIt) {
  ScratchDir dir;
  WriteFile(dir / "a.txt", LargeDocument(12));
  ASSERT_EQ(::mkdir((dir / "frames").c_str(), 0755), 0);
  // A directory under the frame's name blocks the file even when the test runs as root, which a
  // permission bit would not.
  ASSERT_EQ(::mkdir((dir / "frames/frame-00005.png").c_str(), 0755), 0);
  const Exit e = RunTool({"-q", "--frames", "frames", "a.txt"}, dir.Path());
  EXPECT_EQ(e.status, 5) << e.err;
  EXPECT_NE(e.err.find("frame-00005.png"), std::string::npos) << e.err;
  // The fifth entry is the directory made above. Frames 6 and later may already have been
  // compressed, but must not appear.
  EXPECT_EQ(ScratchDir::ListOf(dir / "frames"),
            (std::vector<std::string>{"frame-00001.png", "frame-00002.png", "frame-00003.png", "frame-00004.png",
                                      "frame-00005.png"}));
  for (int k = 1; k <= 4; ++k) EXPECT_TRUE(ReadPng(dir / ("frames/frame-0000" + std::to_string(k) + ".png"))) << k;
}

TEST(TimelapseOptions, RefusedCombinationsAndMissingDocuments) {
  ScratchDir dir;
  WriteFile(dir / "a.txt", "d 20\nf 10 10\n");
  // The document a.txt exists and is valid, so status 2 comes from the options and not from a
  // failure to open it.
  const std::vector<std::vector<std::string>> cases = {
      {"--timelapse", "a.gif", "a.txt"},
      {"--timelapse", "a.mp4", "a.txt", "a.txt"},
      {"--quality", "50", "a.txt"},
      {"--strokes", "2", "-o", "a.svg", "a.txt"},
      {"--timelapse", "a.mp4", "--fps", "0", "a.txt"},
      {"--timelapse", "a.mp4", "-"},
  };
  for (const auto& args : cases) {
    const Exit e = RunTool(args, dir.Path());
    EXPECT_EQ(e.status, 2) << args[0] << " " << args[1] << ": " << e.err;
  }
  // Refused runs must not leave even an empty output file.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt"}));
  // A document that a time-lapse would replace.
  WriteFile(dir / "doc.webm", ReadFile(dir / "a.txt"));
  // Input and output are the same file here; the run is refused and the document keeps its bytes.
  EXPECT_EQ(RunTool({"--timelapse", "doc.webm", "doc.webm"}, dir.Path()).status, 2);
  EXPECT_EQ(ReadFile(dir / "doc.webm"), ReadFile(dir / "a.txt"));
  ::unlink((dir / "doc.webm").c_str());
  EXPECT_EQ(RunTool({"--strokes", "1", "-o", "b.png", "missing.txt"}, dir.Path()).status, 3);
  EXPECT_EQ(RunTool({"--timelapse", "b.mp4", "missing.txt"}, dir.Path()).status, 3);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt"}));
}

TEST(FramePlan, FramesSpreadEvenlyOverTheStrokes) {
  struct Case {
    uint32_t strokes;
    std::optional<double> seconds;
    uint32_t paintingFrames;
  };
  // With no length given, 316 strokes get a frame each, while 1000 are held to 600. A length sets
  // the count instead: 10 seconds at 30 a second is 300. No strokes or a length of zero still
  // leave one frame.
  for (const Case& c : {Case{316, std::nullopt, 316}, Case{316, 10.0, 300}, Case{5, 1.0, 30},
                        Case{1000, std::nullopt, 600}, Case{0, std::nullopt, 1}, Case{7, 0.0, 1}}) {
    SCOPED_TRACE(std::to_string(c.strokes) + " strokes");
    const daubly_replay::FramePlan plan = daubly_replay::PlanFrames(c.strokes, 30.0, c.seconds, 2.0);
    ASSERT_EQ(plan.paintingFrames, c.paintingFrames);
    // Two seconds of hold at 30 frames a second.
    EXPECT_EQ(plan.holdFrames, 60u);
    EXPECT_EQ(plan.StrokesOfFrame(plan.paintingFrames), c.strokes);  // the finished painting
    EXPECT_EQ(plan.StrokesOfFrame(plan.TotalFrames()), c.strokes);
    // Tracks how many frames in a row show the same stroke count, and the longest such run.
    // Starting from 0 also limits the jump made by the first frame.
    uint32_t previous = 0, longest = 0, run = 0;
    for (uint32_t i = 1; i <= plan.paintingFrames; ++i) {
      // The step to the next count may be at most strokes / frames, rounded up: 316 strokes in 300
      // frames allow (316 + 299) / 300 = 2.
      const uint32_t k = plan.StrokesOfFrame(i);
      EXPECT_GE(k, previous);
      // No stroke count is skipped by more than the spread allows, none held longer.
      EXPECT_LE(k - previous, (c.strokes + plan.paintingFrames - 1) / plan.paintingFrames);
      run = k == previous ? run + 1 : 1;
      longest = std::max(longest, run);
      previous = k;
    }
    if (c.strokes > 0) {
      // The reverse limit, frames / strokes rounded up: 30 frames for 5 strokes allow a count to
      // stay for (30 + 4) / 5 = 6 frames. Zero strokes are left out to avoid dividing by zero.
      EXPECT_LE(longest, (plan.paintingFrames + c.strokes - 1) / c.strokes);
    }
    // The counts must be strictly increasing, without duplicates, and stop short of the finished
    // painting.
    const std::vector<uint32_t> wanted = plan.FrameStrokes();
    for (size_t i = 1; i < wanted.size(); ++i) EXPECT_LT(wanted[i - 1], wanted[i]);
    if (!wanted.empty()) {
      EXPECT_LT(wanted.back(), c.strokes);
    }
  }
}

}  // namespace
}  // namespace tool_test
