// Encoders of a time-lapse: frames of opaque 8-bit RGB in, one file out.
//
// .webp is an animated WebP (libwebp's animation encoder), lossless unless a
// quality is given; .mp4 is H.264 (libx264) and .webm VP9 (libvpx), both
// yuv420p through FFmpeg's libraries so that every player takes them. 4:2:0
// needs even sides: an odd width or height gets one more column or row, a
// copy of the last one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace daubly_replay {

enum class VideoFormat { webp, mp4, webm };

// From the output's extension (case ignored); nullopt for any other.
std::optional<VideoFormat> VideoFormatFromPath(const std::string& path);
inline const char* VideoFormatName(VideoFormat format) {
  switch (format) {
    case VideoFormat::webp: return "WebP";
    case VideoFormat::mp4: return "MP4";
    case VideoFormat::webm: return "WebM";
  }
  return "video";
}

struct VideoSettings {
  int32_t width = 0;
  int32_t height = 0;
  double fps = 30.0;
  // 0 (smallest) to 100 (best). WebP: lossy at this quality, lossless when
  // unset. H.264 and VP9: the constant-rate factor, 100 being the codec's
  // best and 0 its worst; unset means kDefaultVideoQuality.
  std::optional<int> quality;
};

constexpr int kDefaultVideoQuality = 65;

struct VideoError {
  bool encoderMissing = false;  // the library has no such encoder
  std::string message;
};

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  // width × height × 3 bytes, rows packed; frames follow each other at 1/fps.
  virtual bool AddFrame(const uint8_t* rgb, VideoError* error) = 0;
  // Ends the stream and writes what is still held; nothing may follow.
  virtual bool Finish(VideoError* error) = 0;
};

// The encoders live in two modules of their own, loaded when a time-lapse
// asks for one: DaublyVideoWebp.so (libwebp) and DaublyVideoFfmpeg.so
// (FFmpeg's libraries). The tool itself links neither library, so it starts
// and writes every other format when they are missing, and a missing one is
// named. The modules are looked for in `directory` (the plug-in's folder);
// by default beside the running program.
void SetVideoModuleDirectory(const std::string& directory);

// Writes to fd, a seekable file open for writing, which the caller keeps
// open and closes. Null with `error` when the format cannot be written here:
// encoderMissing when its module, a library the module needs, or the encoder
// in FFmpeg's libraries is missing, and the message says which.
// encoderName: the FFmpeg encoder to ask for; null for the format's own
// ("libx264", "libvpx-vp9").
std::unique_ptr<VideoEncoder> OpenVideoEncoder(VideoFormat format, int fd, const VideoSettings& settings,
                                               VideoError* error, const char* encoderName = nullptr);

// What each module exports, under the name kOpenEncoderSymbol. The encoder
// is the caller's to delete; its module stays loaded.
using OpenEncoderFunction = VideoEncoder* (*)(VideoFormat format, const char* encoderName, int fd,
                                              const VideoSettings* settings, VideoError* error);
inline constexpr const char* kOpenEncoderSymbol = "DaublyOpenVideoEncoder";

}  // namespace daubly_replay
