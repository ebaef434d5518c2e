#include "tools/daubly-render/replay/video_encoder.h"

#include <cctype>
#include <filesystem>

namespace daubly_replay {

std::optional<VideoFormat> VideoFormatFromPath(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".webp") return VideoFormat::webp;
  if (ext == ".mp4") return VideoFormat::mp4;
  if (ext == ".webm") return VideoFormat::webm;
  return std::nullopt;
}

const char* VideoFormatName(VideoFormat format) {
  switch (format) {
    case VideoFormat::webp: return "WebP";
    case VideoFormat::mp4: return "MP4";
    case VideoFormat::webm: return "WebM";
  }
  return "video";
}

std::unique_ptr<VideoEncoder> OpenVideoEncoder(VideoFormat format, int fd,
                                               const VideoSettings& settings, VideoError* error) {
  switch (format) {
    case VideoFormat::webp: return OpenWebpEncoder(fd, settings, error);
    case VideoFormat::mp4: return OpenFfmpegEncoder(format, "libx264", fd, settings, error);
    case VideoFormat::webm: return OpenFfmpegEncoder(format, "libvpx-vp9", fd, settings, error);
  }
  error->message = "unknown video format";
  return nullptr;
}

}  // namespace daubly_replay
