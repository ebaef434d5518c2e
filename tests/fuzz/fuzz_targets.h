// The bodies of the fuzz targets, shared by the libFuzzer executables and the
// test that replays the seed and regression corpora in every build.
//
// Each body returns 0 for every input it accepts and aborts, with a message
// on stderr, when an input breaks a property that holds for all input: a
// result code outside the documented set, a delivered image of the wrong
// size, or graphics-library objects left alive after the import.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/host/plugin_protocol.h"

// The document bytes replayed by the text reader on a Painter over a small
// port, the host never cancelling.
int FuzzTextReader(const uint8_t* data, size_t size);

// The bytes after the magic replayed by the binary reader in the same
// setting (a leading "BUAD" is four stray opcodes, skipped like any other).
int FuzzBinaryReader(const uint8_t* data, size_t size);

// A whole import through the host driver. The first four bytes choose the
// request (see ImportHeader); the rest is the document, written to a file.
int FuzzImport(EntryPointProc entry, const uint8_t* data, size_t size);

// The four leading bytes of an import input.
struct ImportHeader {
  int32_t rows;           // 1 + byte 0 % 64
  int32_t columns;        // 1 + byte 1 % 64
  int32_t depth;          // 8, 16 or 32 by byte 2 % 3
  int cancelAfterChecks;  // byte 3 & 0x7f: cancel from that check on; 0 never
  bool host32BitCoords;   // byte 3 bit 7 clear
};
constexpr size_t kImportHeaderSize = 4;
ImportHeader DecodeImportHeader(const uint8_t* data, size_t size);
