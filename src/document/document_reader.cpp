// Opening a document and telling the two formats apart by the first four
// bytes: "BUAD" makes it binary, read on from the same stream; anything
// else, a file shorter than four bytes included, is text, read again from
// its first byte.

#include "src/document/document_reader.h"

#include <cstdint>
#include <fstream>

#include "src/document/document_file_p.h"

namespace {
constexpr uint32_t kBinaryMagic = 0x44415542;  // "BUAD" read as a little-endian word
}  // namespace

ReadResult ReadDocument(Painter& painter, const char* path, const ReadObservers& observers) {
  const DocumentFile file(path);
  // Closed on every way out, exceptions from the readers included.
  std::ifstream stream;
  if (!file.Open(stream) || !stream.good()) return ReadResult::unopened;
  const DocumentFile::Attributes attributes = file.Query();
  // A directory opens on some systems but is no document.
  if (attributes.directory) return ReadResult::unopened;
  const uint32_t fileSize = attributes.size;

  uint8_t magic[4] = {};
  stream.read(reinterpret_cast<char*>(magic), sizeof magic);
  const uint32_t word = uint32_t(magic[0]) | (uint32_t(magic[1]) << 8) |
                        (uint32_t(magic[2]) << 16) | (uint32_t(magic[3]) << 24);
  if (stream.gcount() == 4 && word == kBinaryMagic) {
    return ReadBinaryDocument(painter, stream, fileSize, observers);
  }

  // Text: read afresh from the first byte. Line ends are handled by the text
  // reader itself, the same on every system, so the file opens in binary mode.
  stream.close();
  if (file.Open(stream)) {
    stream.clear();
  } else {
    stream.setstate(std::ios::failbit);
  }
  return ReadTextDocument(painter, stream, fileSize, observers);
}
