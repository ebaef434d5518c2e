// Replays a Daubly document on a Painter: opening and format detection, the
// line-oriented text format and the byte-coded binary format.
//
// Each reader returns a host result code: resultNoError when the document
// was read to its end (malformed, truncated or unreadable input ends the
// document or is skipped, never reported), resultCancelled when the host
// asked to stop at a stroke start; ReadDocument also resultBadRequest when
// the file cannot be opened. Errors of the paint engine and the graphics
// library pass through as exceptions.
#pragma once

#include <cstdint>
#include <istream>

#include "src/brush/painter.h"
#include "src/host/plugin_protocol.h"

// path: NUL-terminated, in the system's ANSI code page (Windows) or the
// file system's bytes (elsewhere).
int32_t ReadDocument(Painter& painter, ImportGlobals& globals, const char* path);

// stream: positioned at the start of the document; fileSize: the file's size
// in bytes, or 0, passed to the progress display only.
int32_t ReadTextDocument(Painter& painter, std::istream& stream, uint32_t fileSize,
                         ImportGlobals& globals);

// stream: positioned just after the magic "BUAD".
int32_t ReadBinaryDocument(Painter& painter, std::istream& stream, uint32_t fileSize,
                           ImportGlobals& globals);
