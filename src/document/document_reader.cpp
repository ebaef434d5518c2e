// Opening a document and telling the two formats apart by the first four
// bytes: "BUAD" makes it binary, read on from the same stream; anything
// else, a file shorter than four bytes included, is text, read again from
// its first byte.

#include "src/document/document_reader.h"

#include <cstdint>
#include <fstream>
#include <sstream>

#include "src/document/document_file_p.h"

namespace {
constexpr uint32_t kBinaryMagic = 0x44415542;  // "BUAD" read as a little-endian word

bool IsBinaryMagic(const uint8_t (&magic)[4]) {
  const uint32_t word = uint32_t(magic[0]) | (uint32_t(magic[1]) << 8) |
                        (uint32_t(magic[2]) << 16) | (uint32_t(magic[3]) << 24);
  return word == kBinaryMagic;
}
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
  if (stream.gcount() == 4 && IsBinaryMagic(magic)) {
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

ReadResult ReadDocumentBytes(Painter& painter, const std::string& bytes, const ReadObservers& observers) {
  std::istringstream stream(bytes);
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  uint8_t magic[4] = {};
  if (bytes.size() >= 4) {
    for (int i = 0; i < 4; ++i) magic[i] = static_cast<uint8_t>(bytes[i]);
    if (IsBinaryMagic(magic)) {
      stream.seekg(4);
      return ReadBinaryDocument(painter, stream, size, observers);
    }
  }
  return ReadTextDocument(painter, stream, size, observers);
}
