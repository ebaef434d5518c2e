// Replays a Daubly document on a Painter: opening and format detection, the
// line-oriented text format and the byte-coded binary format.
//
// A reader reads the document to its end (malformed, truncated or unreadable
// input ends the document or is skipped, never refused) unless the one who
// runs it asks to stop at a stroke start. Errors of the paint engine and the
// graphics library pass through as exceptions.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "src/brush/painter.h"
#include "src/document/read_diagnostics.h"
#include "src/document/read_progress.h"

enum class ReadResult {
  complete,   // read to its end and finished
  cancelled,  // stopped at a stroke start, as asked; nothing finished
  unopened,   // ReadDocument only: no such file, a directory, no access
};

// Who listens to a reader; any of them may be absent.
struct ReadObservers {
  ReadProgress* progress = nullptr;        // none: no reports, never cancelled
  ReadDiagnostics* diagnostics = nullptr;  // none: findings are not looked for
};

// path: NUL-terminated, in the system's ANSI code page (Windows) or the
// file system's bytes (elsewhere).
ReadResult ReadDocument(Painter& painter, const char* path, const ReadObservers& observers = {});

// bytes: a whole document in memory (standard input, say), told apart and
// read as ReadDocument reads a file of those bytes.
ReadResult ReadDocumentBytes(Painter& painter, const std::string& bytes, const ReadObservers& observers = {});

// stream: positioned at the start of the document; fileSize: the file's size
// in bytes, or 0, passed to the progress reports only.
ReadResult ReadTextDocument(Painter& painter, std::istream& stream, uint32_t fileSize,
                            const ReadObservers& observers = {});

// stream: positioned just after the magic "BUAD".
ReadResult ReadBinaryDocument(Painter& painter, std::istream& stream, uint32_t fileSize,
                              const ReadObservers& observers = {});
