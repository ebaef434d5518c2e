#include "src/document/document_stream_p.h"

DocumentStream::DocumentStream(std::istream& stream) : stream_(stream) {
  if (!stream_.good()) return;
  const std::streamoff position = stream_.tellg();
  if (position > 0) start_ = static_cast<uint64_t>(position);
  buffer_ = stream_.rdbuf();
}

void DocumentStream::End(std::ios::iostate why) {
  buffer_ = nullptr;
  // Only the state is recorded; a stream that wants exceptions for it does
  // not get them from here, as the end of the stream is the end of the document.
  try {
    stream_.setstate(why);
  } catch (...) {
  }
}

std::size_t DocumentStream::Read(uint8_t* out, std::size_t count) {
  std::size_t done = 0;
  for (; done < count; ++done) {
    const int c = Next();
    if (c < 0) break;
    out[done] = static_cast<uint8_t>(c);
  }
  return done;
}
