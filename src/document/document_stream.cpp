#include "src/document/document_stream_p.h"

#include <cstring>

DocumentStream::DocumentStream(std::istream& stream)
    : stream_(stream), chunk_(new uint8_t[kChunkSize]) {
  next_ = end_ = chunk_.get();
  if (stream_.good()) {
    const std::streamoff position = stream_.tellg();
    if (position > 0) start_ = static_cast<uint64_t>(position);
  }
}

bool DocumentStream::Refill() {
  if (!stream_.good()) return false;
  stream_.read(reinterpret_cast<char*>(chunk_.get()), static_cast<std::streamsize>(kChunkSize));
  const std::streamsize got = stream_.gcount();
  next_ = chunk_.get();
  end_ = next_ + (got > 0 ? got : 0);
  return next_ != end_;
}

std::size_t DocumentStream::Read(uint8_t* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    if (next_ == end_ && !Refill()) break;
    std::size_t take = static_cast<std::size_t>(end_ - next_);
    if (take > count - done) take = count - done;
    std::memcpy(out + done, next_, take);
    next_ += take;
    consumed_ += take;
    done += take;
  }
  return done;
}
