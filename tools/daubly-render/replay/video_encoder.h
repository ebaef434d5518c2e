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
const char* VideoFormatName(VideoFormat format);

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

// Writes to fd, a seekable file open for writing (and reading, for MP4),
// which the caller keeps open and closes. Null with `error` when the format
// cannot be written here: encoderMissing names the encoder this build of the
// library lacks.
std::unique_ptr<VideoEncoder> OpenVideoEncoder(VideoFormat format, int fd,
                                               const VideoSettings& settings, VideoError* error);

// Each format's encoder, for OpenVideoEncoder.
std::unique_ptr<VideoEncoder> OpenWebpEncoder(int fd, const VideoSettings& settings, VideoError* error);
// encoderName: the FFmpeg encoder asked for ("libx264", "libvpx-vp9").
std::unique_ptr<VideoEncoder> OpenFfmpegEncoder(VideoFormat format, const char* encoderName, int fd,
                                                const VideoSettings& settings, VideoError* error);

}  // namespace daubly_replay
