// Animated WebP through libwebp's animation encoder. Each frame is handed
// over with its timestamp in milliseconds; the encoder keeps only what
// changed from one frame to the next and merges frames that change nothing
// (the held end) into one longer frame.
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "tools/daubly-render/replay/video_encoder.h"

namespace daubly_replay {
namespace {

// Lossless effort: level 0 of 9 encodes a changed 1024 x 768 frame in about
// 15 ms, level 1 in about three times that for a file a third smaller (the
// landscape example: 9.0 MB against 6.2 MB for 180 frames).
constexpr int kLosslessLevel = 0;
constexpr int kLossyMethod = 2;

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

class WebpEncoder final : public VideoEncoder {
 public:
  WebpEncoder(int fd, const VideoSettings& settings) : fd_(fd), settings_(settings) {}
  ~WebpEncoder() override {
    if (encoder_) WebPAnimEncoderDelete(encoder_);
  }

  bool Open(VideoError* error) {
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config_)) {
      error->message = "libwebp: version mismatch";
      return false;
    }
    options.anim_params.loop_count = 0;  // play for ever
    if (settings_.quality) {
      config_.quality = float(*settings_.quality);
      config_.method = kLossyMethod;
    } else {
      WebPConfigLosslessPreset(&config_, kLosslessLevel);
    }
    if (!WebPValidateConfig(&config_)) {
      error->message = "libwebp: invalid settings";
      return false;
    }
    encoder_ = WebPAnimEncoderNew(settings_.width, settings_.height, &options);
    if (!encoder_) {
      error->message = "libwebp: cannot make an animation encoder (out of memory?)";
      return false;
    }
    return true;
  }

  bool AddFrame(const uint8_t* rgb, VideoError* error) override {
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
      error->message = "libwebp: version mismatch";
      return false;
    }
    picture.width = settings_.width;
    picture.height = settings_.height;
    picture.use_argb = 1;  // lossless keeps the samples exactly
    bool ok = WebPPictureImportRGB(&picture, rgb, settings_.width * 3) &&
              WebPAnimEncoderAdd(encoder_, &picture, Timestamp(frames_), &config_);
    if (!ok) error->message = std::string("libwebp: ") + WebPAnimEncoderGetError(encoder_);
    WebPPictureFree(&picture);
    ++frames_;
    return ok;
  }

  bool Finish(VideoError* error) override {
    WebPData data;
    WebPDataInit(&data);
    bool ok = WebPAnimEncoderAdd(encoder_, nullptr, Timestamp(frames_), nullptr) &&
              WebPAnimEncoderAssemble(encoder_, &data);
    if (!ok) {
      error->message = std::string("libwebp: ") + WebPAnimEncoderGetError(encoder_);
    } else if (!WriteAll(fd_, data.bytes, data.size)) {
      error->message = std::string("cannot write: ") + std::strerror(errno);
      ok = false;
    }
    WebPDataClear(&data);
    return ok;
  }

 private:
  // Milliseconds of frame i's start: rounded from i / fps, so the frames'
  // durations add up to the whole length exactly.
  int Timestamp(uint64_t i) const { return int(std::llround(double(i) * 1000.0 / settings_.fps)); }

  int fd_;
  VideoSettings settings_;
  WebPConfig config_{};
  WebPAnimEncoder* encoder_ = nullptr;
  uint64_t frames_ = 0;
};

}  // namespace

}  // namespace daubly_replay

extern "C" __attribute__((visibility("default"))) daubly_replay::VideoEncoder* DaublyOpenVideoEncoder(
    daubly_replay::VideoFormat, const char*, int fd, const daubly_replay::VideoSettings* settings,
    daubly_replay::VideoError* error) {
  // The format's canvas holds at most 16384 pixels per side.
  if (settings->width > 16384 || settings->height > 16384) {
    error->message = "WebP holds at most 16384 x 16384 pixels";
    return nullptr;
  }
  auto encoder = std::make_unique<daubly_replay::WebpEncoder>(fd, *settings);
  if (!encoder->Open(error)) return nullptr;
  return encoder.release();
}
