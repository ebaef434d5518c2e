// MP4 (H.264) and WebM (VP9) through FFmpeg's libraries, after the pattern
// of its own encoding examples: frames converted to yuv420p, sent to the
// encoder, every packet it gives back muxed, the encoder drained at the end
// and every result checked. The muxer writes through our own I/O onto the
// caller's descriptor, which stays the caller's to close.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "tools/daubly-render/replay/video_encoder.h"

namespace daubly_replay {
namespace {

constexpr int kIoBufferSize = 1 << 16;
// Upper bound on encoder threads, however many cores the machine has.
constexpr int kMaxThreads = 4;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Constant-rate factor from the 0..100 quality: 100 is the codec's best (0),
// 0 its worst.
int RateFactor(int quality, int worst) {
  const int q = std::clamp(quality, 0, 100);
  // The scale is inverted because a lower factor means better quality: quality 75 with worst 51
  // gives 25 × 51 / 100 = 12, rounded down.
  return (100 - q) * worst / 100;
}

const char* CodecLabel(VideoFormat format) { return format == VideoFormat::mp4 ? "H.264" : "VP9"; }

// Open must succeed before the first AddFrame, and Finish comes once after the last. One frame and
// one packet are reused throughout. The I/O context keeps a pointer to this object for its
// callbacks, so the object must stay at its address.
class FfmpegEncoder final : public VideoEncoder {
 public:
  FfmpegEncoder(VideoFormat format, int fd, const VideoSettings& settings)
      : format_(format), fd_(fd), settings_(settings) {
    // yuv420p stores one chroma sample per 2 × 2 pixels, so odd sides are rounded up: 101 becomes
    // 102, while 100 stays.
    width_ = settings.width + (settings.width & 1);
    height_ = settings.height + (settings.height & 1);
  }

  // Also cleans up after an Open that stopped halfway: the pointers start null, and these free
  // functions accept null.
  ~FfmpegEncoder() override {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    sws_freeContext(scaler_);
    avcodec_free_context(&codec_);
    if (muxer_) {
      if (muxer_->pb) {
        // Freed through the context, because libavformat may have replaced the buffer allocated in
        // Open; avio_context_free leaves the buffer alone.
        av_freep(&muxer_->pb->buffer);
        avio_context_free(&muxer_->pb);
      }
      avformat_free_context(muxer_);
    }
  }

  // The steps depend on each other: the muxer's flags shape the codec settings, the opened codec
  // fills in the stream's parameters, and the header needs both those and the I/O context. On
  // failure, whatever was allocated is left to the destructor.
  bool Open(const char* encoderName, VideoError* error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    if (!codec) {
      // Set for this failure alone, so the caller can tell an absent encoder from other errors.
      error->encoderMissing = true;
      error->message = std::string("the ") + CodecLabel(format_) + " encoder " + encoderName +
                       " is not in this system's FFmpeg libraries; " + VideoFormatName(format_) +
                       " cannot be written (other formats can)";
      return false;
    }
    const char* muxerName = format_ == VideoFormat::mp4 ? "mp4" : "webm";
    int status = avformat_alloc_output_context2(&muxer_, nullptr, muxerName, nullptr);
    if (status < 0 || !muxer_) return Fail(error, std::string("no ") + muxerName + " muxer", status);
    AVStream* stream = avformat_new_stream(muxer_, nullptr);
    codec_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!stream || !codec_ || !packet_ || !frame_) return Fail(error, "out of memory", 0);
    stream_ = stream;

    codec_->width = width_;
    codec_->height = height_;
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->framerate = av_d2q(settings_.fps, 1 << 16);
    // One tick is one frame, which lets AddFrame use a plain counter as timestamp.
    codec_->time_base = av_inv_q(codec_->framerate);
    // 30 fps gives 60. The lower bound matters below 0.5 fps, where the product truncates to 0 and
    // would ask for key frames only.
    codec_->gop_size = std::max(1, int(settings_.fps * 2));  // a key frame every two seconds
    // These four fields describe the pixels to players; scaler_ does the conversion. Changing one
    // side alone would shift the colours.
    codec_->color_range = AVCOL_RANGE_MPEG;
    codec_->colorspace = AVCOL_SPC_SMPTE170M;  // swscale's RGB to YUV matrix
    codec_->color_primaries = AVCOL_PRI_BT709;  // sRGB's primaries
    codec_->color_trc = AVCOL_TRC_IEC61966_2_1;
    // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1.
    codec_->thread_count = int(std::clamp(std::thread::hardware_concurrency(), 1u, unsigned(kMaxThreads)));
    // Such containers keep the codec headers in the file header, so the flag must be set before
    // avcodec_open2 produces them.
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int quality = settings_.quality.value_or(kDefaultVideoQuality);
    if (format_ == VideoFormat::mp4) {
      av_opt_set_int(codec_->priv_data, "crf", RateFactor(quality, 51), 0);
      av_opt_set(codec_->priv_data, "preset", "faster", 0);
    } else {
      // With a bit rate set, libvpx would treat crf as a limit on quality instead of the target.
      codec_->bit_rate = 0;  // constant quality
      av_opt_set_int(codec_->priv_data, "crf", RateFactor(quality, 63), 0);
      av_opt_set(codec_->priv_data, "deadline", "good", 0);
      av_opt_set_int(codec_->priv_data, "cpu-used", 5, 0);
      av_opt_set_int(codec_->priv_data, "row-mt", 1, 0);
    }
    if ((status = avcodec_open2(codec_, codec, nullptr)) < 0)
      return Fail(error, std::string("cannot start ") + encoderName, status);
    if ((status = avcodec_parameters_from_context(stream->codecpar, codec_)) < 0)
      return Fail(error, "cannot describe the stream", status);
    // Only a request: avformat_write_header may choose another time base, which is why Send
    // rescales each packet.
    stream->time_base = codec_->time_base;
    stream->avg_frame_rate = codec_->framerate;

    // Must come from av_malloc, since libavformat may free or replace it.
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) return Fail(error, "out of memory", 0);
    // The 1 makes the context writable, and the read callback is null. Seeking lets a muxer return
    // to fill in sizes it did not know earlier.
    muxer_->pb = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &WritePacket, &Seek);
    if (!muxer_->pb) {
      // Without a context nothing else owns the buffer yet.
      av_free(buffer);
      return Fail(error, "out of memory", 0);
    }
    muxer_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if ((status = avformat_write_header(muxer_, nullptr)) < 0)
      return Fail(error, "cannot write the header", status);

    frame_->format = codec_->pix_fmt;
    frame_->width = width_;
    frame_->height = height_;
    // Allocates from the format and size set just above, so those must come first.
    if ((status = av_frame_get_buffer(frame_, 0)) < 0) return Fail(error, "out of memory", status);
    scaler_ = sws_getContext(width_, height_, AV_PIX_FMT_RGB24, width_, height_, AV_PIX_FMT_YUV420P,
                             SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!scaler_) return Fail(error, "cannot convert RGB to yuv420p", 0);
    // Stays empty when both sides are even, which AddFrame takes as the sign to use the caller's
    // pixels directly.
    if (width_ != settings_.width || height_ != settings_.height)
      padded_.resize(size_t(width_) * size_t(height_) * 3);
    return true;
  }

  bool AddFrame(const uint8_t* rgb, VideoError* error) override {
    // The encoder may still hold a reference to the previous picture's buffer; this gives the
    // frame a fresh one in that case, so the scaler does not overwrite a picture in use.
    int status = av_frame_make_writable(frame_);
    if (status < 0) return Fail(error, "out of memory", status);
    const uint8_t* source = padded_.empty() ? rgb : Pad(rgb);
    const uint8_t* planes[1] = {source};
    const int strides[1] = {width_ * 3};
    sws_scale(scaler_, planes, strides, 0, height_, frame_->data, frame_->linesize);
    frame_->pts = nextPts_++;
    return Send(frame_, error);
  }

  bool Finish(VideoError* error) override {
    // Draining comes first because delayed packets must be in the file before the trailer is
    // written.
    if (!Send(nullptr, error)) return false;
    const int status = av_write_trailer(muxer_);
    if (status < 0) return Fail(error, "cannot finish the file", status);
    avio_flush(muxer_->pb);
    // Buffered bytes can fail as late as the flush, so errors are looked at only after it.
    if (muxer_->pb->error < 0 || writeFailed_) return Fail(error, "cannot write", muxer_->pb->error);
    return true;
  }

 private:
  // An odd side gets one more column or row, a copy of the last.
  const uint8_t* Pad(const uint8_t* rgb) {
    const size_t in = size_t(settings_.width) * 3, out = size_t(width_) * 3;
    for (int32_t y = 0; y < height_; ++y) {
      // Clamping the row index repeats the last source row for an added one.
      const uint8_t* from = rgb + size_t(std::min(y, settings_.height - 1)) * in;
      uint8_t* to = padded_.data() + size_t(y) * out;
      std::memcpy(to, from, in);
      // For a width of 101, in is 303 and bytes 300..302 are copied to 303..305.
      if (out > in) std::memcpy(to + in, to + in - 3, 3);
    }
    return padded_.data();
  }

  // Sends a frame (null: the end) and muxes every packet the encoder has.
  bool Send(const AVFrame* frame, VideoError* error) {
    // Each call empties the encoder before returning, so it has room for the next frame here.
    int status = avcodec_send_frame(codec_, frame);
    if (status < 0) return Fail(error, "the encoder refused a frame", status);
    for (;;) {
      status = avcodec_receive_packet(codec_, packet_);
      // EAGAIN means that more input is needed, and EOF that draining is complete. One frame may
      // yield no packet or several.
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
      if (status < 0) return Fail(error, "the encoder failed", status);
      // One tick of the codec's time base, so this must precede the rescaling.
      if (packet_->duration == 0) packet_->duration = 1;
      av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      // Takes over the packet's data and leaves it blank, ready for the next receive.
      status = av_interleaved_write_frame(muxer_, packet_);
      if (status < 0) return Fail(error, "cannot write", status);
    }
  }

  // Returns false so that callers can report and leave in one statement; a status of 0 adds no
  // FFmpeg text.
  bool Fail(VideoError* error, const std::string& what, int status) {
    error->message = std::string(VideoFormatName(format_)) + ": " + what;
    if (status < 0) error->message += ": " + AvError(status);
    return false;
  }

  static int WritePacket(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<FfmpegEncoder*>(opaque);
    int left = size;
    // write may accept only part of the data, so the loop goes on with the rest.
    while (left > 0) {
      const ssize_t n = ::write(self->fd_, data, size_t(left));
      if (n < 0) {
        if (errno == EINTR) continue;
        self->writeFailed_ = true;
        return AVERROR(errno);
      }
      data += n;
      left -= int(n);
    }
    return size;
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FfmpegEncoder*>(opaque);
    // A size query must not move the file position, so it is saved and restored around the seek to
    // the end.
    if (whence & AVSEEK_SIZE) {
      const off_t here = ::lseek(self->fd_, 0, SEEK_CUR);
      const off_t end = ::lseek(self->fd_, 0, SEEK_END);
      ::lseek(self->fd_, here, SEEK_SET);
      return end < 0 ? AVERROR(errno) : int64_t(end);
    }
    // AVSEEK_FORCE is a flag of FFmpeg's own that lseek does not know.
    const off_t at = ::lseek(self->fd_, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
  }

  VideoFormat format_;
  int fd_;
  VideoSettings settings_;
  int32_t width_, height_;
  AVFormatContext* muxer_ = nullptr;
  // Belongs to muxer_ and is freed with it.
  AVStream* stream_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwsContext* scaler_ = nullptr;
  std::vector<uint8_t> padded_;
  int64_t nextPts_ = 0;
  bool writeFailed_ = false;
};

}  // namespace

}  // namespace daubly_replay

// C linkage and default visibility keep the symbol findable by its plain name. On success the
// caller owns the encoder; on failure the result is null with the reason in error. The descriptor
// stays open either way.
extern "C" __attribute__((visibility("default"))) daubly_replay::VideoEncoder* DaublyOpenVideoEncoder(
    daubly_replay::VideoFormat format, const char* encoderName, int fd,
    const daubly_replay::VideoSettings* settings, daubly_replay::VideoError* error) {
  // Applies to the whole process, not just this encoder.
  av_log_set_level(AV_LOG_ERROR);
  auto encoder = std::make_unique<daubly_replay::FfmpegEncoder>(format, fd, *settings);
  if (!encoder->Open(encoderName, error)) return nullptr;
  return encoder.release();
}
