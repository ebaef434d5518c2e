// A document named by the path the host passes: the path as this system's
// file functions take it, the opening of a read-only, shareable binary
// stream, and the size and kind that the file system reports.
//
// On Windows the path is in the ANSI code page and is converted to UTF-16
// once, into a buffer of 1024 wide characters; elsewhere its bytes are the
// path. Both openings of a text document go through the same converted path.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

class DocumentFile {
 public:
  explicit DocumentFile(const char* path);

  // Opens stream on the file in binary mode for reading. False when the path
  // could not be converted or the file cannot be opened.
  bool Open(std::ifstream& stream) const;

  struct Attributes {
    bool known = false;      // the file system answered
    bool directory = false;
    uint32_t size = 0;       // low 32 bits of the size in bytes; 0 when unknown
  };
  Attributes Query() const;

 private:
#ifdef _WIN32
  std::wstring path_;
#else
  std::string path_;
#endif
  bool converted_ = false;
};
