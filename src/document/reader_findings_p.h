// The findings that the text and the binary reader share, and the counts of
// a document, kept for a reader that was given a diagnostics sink. Without
// a sink every call returns at once, so the readers call these in line with
// the replay and nothing else changes.
#pragma once

#include <cstdint>
#include <string>

#include "src/brush/painter.h"
#include "src/document/read_diagnostics.h"

class FindingLog {
 public:
  enum Setting { colour, diameter, opacity, settingCount };

  FindingLog(ReadDiagnostics* sink, bool binary) : sink_(sink) { counts_.binary = binary; }
  FindingLog(const FindingLog&) = delete;
  FindingLog& operator=(const FindingLog&) = delete;

  bool Enabled() const { return sink_ != nullptr; }

  // The place of the line or record being read: what later calls report.
  void At(uint64_t where) { where_ = where; }
  void Add(FindingKind kind, const std::string& message) {
    if (sink_ != nullptr) Report(kind, where_, message);
  }

  // The brush settings just made from the current line or record: the
  // values are checked, and an earlier setting of the same kind that no
  // stroke used is reported. Colour components are the document's numbers.
  void SetColour(int32_t red, int32_t green, int32_t blue) {
    if (sink_ != nullptr) NoteColour(red, green, blue);
  }
  void SetDiameter(const Painter& painter) {
    if (sink_ != nullptr) NoteDiameter(painter);
  }
  void SetOpacity(const Painter& painter) {
    if (sink_ != nullptr) NoteOpacity(painter);
  }

  // A stroke start or point at document point (x, y), after the painter took it.
  void StrokeStart(const Painter& painter, float x, float y) {
    if (sink_ != nullptr) NoteStrokeStart(painter, x, y);
  }
  void StrokePoint(float x, float y) {
    if (sink_ != nullptr) NoteStrokePoint(x, y);
  }

  void Steps(int64_t count) {
    if (sink_ != nullptr && count > 0) counts_.steps += static_cast<uint64_t>(count);
  }
  void Dry() {
    if (sink_ != nullptr) ++counts_.dries;
  }
  void Undo() {
    if (sink_ != nullptr) ++counts_.undos;
  }
  void Redo() {
    if (sink_ != nullptr) ++counts_.redos;
  }

  // The end of the reading: at the end of the document, settings still
  // unused are reported; then the counts go to the sink.
  void Finish(bool documentEnded) {
    if (sink_ != nullptr) NoteFinish(documentEnded);
  }

  // A number for a message: the shortest text that reads back as the float.
  static std::string Number(float value);
  // Up to 24 characters of text for a message, quoted, bytes outside
  // printable ASCII as \xNN.
  static std::string Quote(const char* text);

 private:
  struct Pending {
    bool set = false;   // a setting of this kind was made
    bool used = true;   // a stroke start or point came after the last one
    uint64_t where = 0;
    std::string value;  // as the message shows it
  };

  void Report(FindingKind kind, uint64_t where, const std::string& message);
  void Replace(Setting setting, std::string value);
  void NoteColour(int32_t red, int32_t green, int32_t blue);
  void NoteDiameter(const Painter& painter);
  void NoteOpacity(const Painter& painter);
  void NoteStrokeStart(const Painter& painter, float x, float y);
  void NoteStrokePoint(float x, float y);
  void CheckPosition(const char* what, float x, float y);
  void MarkUsed();
  void NoteFinish(bool documentEnded);

  ReadDiagnostics* sink_;
  uint64_t where_ = 0;
  DocumentCounts counts_;
  Pending pending_[settingCount];
  bool diameterChecked_ = false;  // the current diameter was looked at by a stroke start
  bool opacityChecked_ = false;
};
