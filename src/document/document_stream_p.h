// The bytes of a document as both readers take them: from the stream in large
// chunks (a document may hold a hundred megabytes of one-line commands), with
// the offset of the next byte kept for the progress display.
//
// A stream that fails or ends — before the first byte or in the middle —
// simply has no more bytes; the readers take that as the end of the document.
// The offset is counted from the stream's position at the start, so it is
// also right after the stream has ended (where a stream reports no position).
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>

class DocumentStream {
 public:
  explicit DocumentStream(std::istream& stream);
  DocumentStream(const DocumentStream&) = delete;
  DocumentStream& operator=(const DocumentStream&) = delete;

  // The next byte, or -1 at the end.
  int Next() {
    if (next_ == end_ && !Refill()) return -1;
    ++consumed_;
    return *next_++;
  }
  // The next byte without taking it, or -1 at the end.
  int Peek() {
    if (next_ == end_ && !Refill()) return -1;
    return *next_;
  }
  // Takes up to count bytes into out; returns how many there were.
  std::size_t Read(uint8_t* out, std::size_t count);

  // Offset in the file of the next byte, as the 32-bit number the host's
  // progress display takes.
  uint32_t Position() const { return static_cast<uint32_t>(start_ + consumed_); }

 private:
  bool Refill();

  static constexpr std::size_t kChunkSize = 64 * 1024;

  std::istream& stream_;
  uint64_t start_ = 0;
  uint64_t consumed_ = 0;
  const uint8_t* next_;
  const uint8_t* end_;
  std::unique_ptr<uint8_t[]> chunk_;  // on the heap: a host may call on a small stack
};
