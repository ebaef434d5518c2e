// What a reader found in a document while replaying it: everything it
// skipped, cut short, completed or clamped, and brush settings that paint
// nothing or are never used, with the counts of what the document holds.
//
// The readers look for findings only when they are given a sink; without
// one (the plug-in passes none) they do no more than replay. Either way the
// document replays alike: findings describe the replay, they never change it.
#pragma once

#include <cstdint>
#include <string>

enum class FindingKind {
  unknownCommand,      // text: a line whose first character is no command
  numberStopsEarly,    // text: a number followed directly by other text ("100,100", "20px")
  missingArgument,     // text: fewer numbers than the command takes; the last values stand
  extraText,           // text: text after the last argument, not read
  nulByte,             // text: a NUL inside a line ends what the line says
  lineTooLong,         // text: more than 255 characters; the document ends there
  numberOutOfRange,    // a number clamped or turned infinite or zero by its type
  notFinite,           // a diameter, opacity or position that is infinite or NaN
  settingOutOfRange,   // a colour outside 0..255 or an opacity outside 0..1
  cutRecord,           // binary: the last record lacks payload bytes
  strayBytes,          // binary: bytes that are no opcode, skipped
  brushPaintsNothing,  // a stroke starts with a brush too small or too faint to paint
  unusedSetting,       // a colour, diameter or opacity that no stroke uses
  pointBeforeStroke,   // a stroke point before any stroke start
};

struct Finding {
  FindingKind kind;
  // binary: where is the offset in the file of the record's first byte (the
  // magic counted); text: where is the line number, from 1.
  bool binary;
  uint64_t where;
  std::string message;
};

// What a document holds, as far as it was read.
struct DocumentCounts {
  bool binary = false;
  uint64_t strokes = 0;  // stroke starts
  uint64_t points = 0;   // stroke points
  uint64_t steps = 0;    // simulation steps asked for ('s' counts above 0, simulate records)
  uint64_t dries = 0;
  uint64_t undos = 0;
  uint64_t redos = 0;
};

class ReadDiagnostics {
 public:
  virtual ~ReadDiagnostics() = default;

  // Each finding as the reader meets it; those about a setting that no
  // stroke uses come when that is known (at the next setting of its kind, or
  // at the end), so findings are in line or offset order within each kind.
  virtual void Found(const Finding& finding) = 0;

  // Once, when the reader ends (at the end of the document or cancelled).
  virtual void Counted(const DocumentCounts& counts) = 0;
};
