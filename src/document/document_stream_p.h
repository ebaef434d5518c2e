// The bytes of a document as both readers take them, straight from the
// stream's buffer, with the offset of the next byte kept for the progress
// display.
//
// A stream that fails or ends — before the first byte or in the middle, by
// an error or an exception of its buffer — simply has no more bytes; the
// readers take that as the end of the document. Every byte delivered before
// the failure is still read. Running out of memory is no end of the
// document: std::bad_alloc goes on to the caller. The offset is counted from
// the stream's position at the start, so it is also right once the stream
// has ended (where a stream reports no position).
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <new>
#include <streambuf>

class DocumentStream {
 public:
  explicit DocumentStream(std::istream& stream);
  DocumentStream(const DocumentStream&) = delete;
  DocumentStream& operator=(const DocumentStream&) = delete;

  // The next byte, or -1 at the end.
  int Next() {
    const int c = Peek();
    if (c < 0) return -1;
    try {
      buffer_->sbumpc();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      End(std::ios::badbit);
      return -1;
    }
    ++consumed_;
    return c;
  }

  // The next byte without taking it, or -1 at the end.
  int Peek() {
    if (buffer_ == nullptr) return -1;
    std::streambuf::int_type c;
    try {
      c = buffer_->sgetc();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      End(std::ios::badbit);
      return -1;
    }
    if (std::streambuf::traits_type::eq_int_type(c, std::streambuf::traits_type::eof())) {
      End(std::ios::eofbit);
      return -1;
    }
    return std::streambuf::traits_type::to_int_type(std::streambuf::traits_type::to_char_type(c));
  }

  // Takes up to count bytes into out; returns how many there were.
  std::size_t Read(uint8_t* out, std::size_t count);

  // Offset in the file of the next byte, as the 32-bit number that the
  // host's progress display takes.
  uint32_t Position() const { return static_cast<uint32_t>(Offset()); }
  // The same offset in full, for the document check's findings.
  uint64_t Offset() const { return start_ + consumed_; }

 private:
  // No byte is read after this; the stream's state says why.
  void End(std::ios::iostate why);

  std::istream& stream_;
  std::streambuf* buffer_ = nullptr;  // null once the stream has ended
  uint64_t start_ = 0;
  uint64_t consumed_ = 0;
};
