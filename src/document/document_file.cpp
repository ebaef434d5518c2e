/*
 * Stores a path once, in the constructor, in the form the system's file calls take; opening and
 * querying then work from that copy. The Windows and POSIX branches each define the same three
 * members. Open and Query look the path up independently, so neither needs the other to run first.
 */
#include "src/document/document_file_p.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#else
#include <sys/stat.h>
#endif

namespace {
#ifdef _WIN32
constexpr int kWidePathCapacity = 1024;  // wide characters, terminator included
#endif
}  // namespace

#ifdef _WIN32

DocumentFile::DocumentFile(const char* path) {
  wchar_t wide[kWidePathCapacity] = {};
  // A path that does not fit is not opened: a cut-off path could name
  // another file.
  const int written = MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kWidePathCapacity);
  // The count includes the terminator, so 1023 wide characters still fit; a longer path yields 0
  // and leaves converted_ false, which makes Open fail and Query return its defaults.
  if (written > 0) {
    wide[kWidePathCapacity - 1] = L'\0';
    path_ = wide;
    converted_ = true;
  }
}

bool DocumentFile::Open(std::ifstream& stream) const {
  if (!converted_) return false;
  // The C runtime's wide open, which shares the file for reading and writing.
  stream.open(std::filesystem::path(path_), std::ios::in | std::ios::binary);
  return stream.is_open();
}

DocumentFile::Attributes DocumentFile::Query() const {
  Attributes attributes;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (converted_ && GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data)) {
    attributes.known = true;
    attributes.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    attributes.size = data.nFileSizeLow;
  }
  return attributes;
}

#else

// Nothing is converted here, so Open and Query need not test converted_.
DocumentFile::DocumentFile(const char* path) : path_(path), converted_(true) {}

bool DocumentFile::Open(std::ifstream& stream) const {
  stream.open(path_, std::ios::in | std::ios::binary);
  return stream.is_open();
}

DocumentFile::Attributes DocumentFile::Query() const {
  Attributes attributes;
  struct stat status;
  // stat follows symbolic links, so a link to a directory counts as a directory.
  if (::stat(path_.c_str(), &status) == 0) {
    attributes.known = true;
    attributes.directory = S_ISDIR(status.st_mode);
    // Keeps the low 32 bits, like nFileSizeLow on Windows: 5368709120 bytes are reported as
    // 1073741824.
    attributes.size = static_cast<uint32_t>(static_cast<uint64_t>(status.st_size));
  }
  return attributes;
}

#endif
