/*
 * Picks a video format from a path's extension and makes its encoder through a shared module
 * loaded at run time. OpenVideoEncoder chooses the module and, for FFmpeg, a default encoder name;
 * LoadModule finds the module's entry point, which builds the encoder. The module directory is
 * read at each open, so it must be set beforehand.
 */
#include "tools/daubly-render/replay/video_encoder.h"

#include <dlfcn.h>

#include <cctype>
#include <filesystem>
#include <system_error>

namespace daubly_replay {

std::optional<VideoFormat> VideoFormatFromPath(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // tolower is undefined for most negative values, hence the unsigned char; "a.MP4" gives ".mp4".
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".webp") return VideoFormat::webp;
  if (ext == ".mp4") return VideoFormat::mp4;
  if (ext == ".webm") return VideoFormat::webm;
  return std::nullopt;
}

namespace {

std::string moduleDirectory;

std::string ProgramDirectory() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The "." still puts a slash in the module's path, so dlopen takes it relative to the working
  // directory instead of searching the library path.
  return ec ? std::string(".") : self.parent_path().string();
}

// Loaded once and kept for the process: encoders made by a module run its
// code until they are deleted.
OpenEncoderFunction LoadModule(const char* name, VideoError* error) {
  const std::string directory = moduleDirectory.empty() ? ProgramDirectory() : moduleDirectory;
  const std::string path = (std::filesystem::path(directory) / name).string();
  // RTLD_NOW makes a missing dependency or unresolved function fail here, where dlerror can name
  // it, not during encoding.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* reason = ::dlerror();
    error->encoderMissing = true;
    error->message = std::string("cannot load the encoder module: ") + (reason ? reason : path);
    return nullptr;
  }
  auto open = reinterpret_cast<OpenEncoderFunction>(::dlsym(module, kOpenEncoderSymbol));
  if (!open) {
    error->encoderMissing = true;
    error->message = path + " has no " + kOpenEncoderSymbol;
  }
  return open;
}

}  // namespace

void SetVideoModuleDirectory(const std::string& directory) { moduleDirectory = directory; }

std::unique_ptr<VideoEncoder> OpenVideoEncoder(VideoFormat format, int fd, const VideoSettings& settings,
                                               VideoError* error, const char* encoderName) {
  const bool webp = format == VideoFormat::webp;
  // A caller's name wins; for WebP a null name stays null.
  if (!encoderName && !webp) encoderName = format == VideoFormat::mp4 ? "libx264" : "libvpx-vp9";
  const OpenEncoderFunction open = LoadModule(webp ? "DaublyVideoWebp.so" : "DaublyVideoFfmpeg.so", error);
  if (!open) return nullptr;
  return std::unique_ptr<VideoEncoder>(open(format, encoderName, fd, &settings, error));
}

}  // namespace daubly_replay
