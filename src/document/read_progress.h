// What a reader tells whoever runs it while a document replays, and what it
// asks: a report at every stroke start and, right after each report, whether
// to stop there. The readers know nothing of the host: the plug-in adapts
// the host's progress and cancel procedures to this, and a tool that drives
// the readers itself can, for instance, take a frame of the painter at every
// report.
#pragma once

#include <cstdint>

class ReadProgress {
 public:
  virtual ~ReadProgress() = default;

  // A stroke start is next and nothing of it has happened yet (the binary
  // reader's flush neither): the painter and its output stand exactly as
  // they would at the end of a document cut just before that line or
  // record, before the cut document's end sequence. Nothing may change them.
  virtual void StrokeStarting() {}

  // A stroke has just begun: its start is placed on the live layer, nothing
  // of it is painted yet. position: offset in the file of the byte after the
  // stroke start's line or record (the file's size once that ended the
  // file); total: the size handed to the reader, 0 when unknown.
  virtual void StrokeStarted(uint32_t position, uint32_t total) = 0;

  // Asked once after every report; true ends the document there, cancelled.
  virtual bool CancelRequested() = 0;
};
