// The binary format: after the magic, records of one opcode byte and a fixed
// payload, back to back to the end of the file. Every stroke start flushes
// the live layer and keeps a copy of it, so that undo and redo — both an
// exchange of the two layers — can take the last stroke back and forth.

#include <bit>
#include <cstdint>
#include <istream>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "src/document/document_reader.h"
#include "src/document/document_stream_p.h"
#include "src/document/reader_findings_p.h"
#include "src/document/reader_steps_p.h"

namespace {

enum Opcode : int {
  opSimulate = 0,
  opColor = 1,
  opDiameter = 2,
  opOpacity = 3,
  opStrokeStart = 4,
  opStrokePoint = 5,
  opDry = 6,
  opUndo = 7,
  opRedo = 8,
  opcodeCount = 9,  // 9 to 255: a stray byte, skipped
};

constexpr std::size_t kPayloadSize[opcodeCount] = {0, 3, 4, 4, 8, 8, 0, 0, 0};
constexpr std::size_t kMaxPayloadSize = 8;
constexpr const char* kRecordNames[opcodeCount] = {"simulate", "colour", "diameter", "opacity", "stroke start",
                                                   "stroke point", "dry", "undo", "redo"};
constexpr int kStrayBytesShown = 8;
constexpr float kDocumentYFlip = 1023.0f;

// Little-endian IEEE single at bytes.
float LoadFloat(const uint8_t* bytes) {
  const uint32_t word = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) |
                        (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
  return std::bit_cast<float>(word);
}

Point2 CanvasPoint(const uint8_t* payload) {
  return Point2{LoadFloat(payload), kDocumentYFlip - LoadFloat(payload + 4)};
}

// A run of bytes that are no opcode, gathered for one finding.
class StrayRun {
 public:
  void Add(uint64_t offset, int byte) {
    if (count_ == 0) start_ = offset;
    if (count_ < kStrayBytesShown) {
      char hex[8];
      std::snprintf(hex, sizeof hex, " 0x%02x", byte);
      shown_ += hex;
    }
    ++count_;
  }

  // Reports the run, if there is one, and starts afresh.
  void Report(FindingLog& log, uint64_t resumeAt) {
    if (count_ == 0) return;
    log.At(start_);
    log.Add(FindingKind::strayBytes,
            (count_ == 1 ? std::string("stray byte") : std::to_string(count_) + " stray bytes") + shown_ +
                (count_ > kStrayBytesShown ? " ..." : "") +
                (count_ == 1 ? " skipped: no record starts with it" : " skipped: no record starts with them"));
    log.At(resumeAt);
    count_ = 0;
    shown_.clear();
  }

 private:
  uint64_t start_ = 0;
  uint64_t count_ = 0;
  std::string shown_;
};

}  // namespace

ReadResult ReadBinaryDocument(Painter& painter, std::istream& stream, uint32_t fileSize,
                              const ReadObservers& observers) {
  DocumentStream source(stream);
  FindingLog log(observers.diagnostics, true);
  StrayRun stray;
  bool seen[opcodeCount] = {};  // a record of this kind came before (findings only)
  // The last payload of each record kind. A record cut short by the end of
  // the file takes its missing bytes from here (zeros before any) and is
  // carried out; the document then ends.
  uint8_t payloads[opcodeCount][kMaxPayloadSize] = {};

  for (;;) {
    const uint64_t offset = source.Offset();
    const int opcode = source.Next();
    if (opcode < 0) break;
    if (opcode >= opcodeCount) {
      if (log.Enabled()) stray.Add(offset, opcode);
      continue;
    }
    uint8_t* payload = payloads[opcode];
    const std::size_t got = source.Read(payload, kPayloadSize[opcode]);
    if (log.Enabled()) {
      stray.Report(log, offset);
      log.At(offset);
      if (got < kPayloadSize[opcode]) {
        log.Add(FindingKind::cutRecord,
                std::string(kRecordNames[opcode]) + " record cut short by the end of the file: " +
                    std::to_string(got) + " of " + std::to_string(kPayloadSize[opcode]) + " bytes; " +
                    (seen[opcode] ? "the rest come from the last " + std::string(kRecordNames[opcode]) + " record"
                                  : "the rest are zeros"));
      }
      seen[opcode] = true;
    }

    switch (opcode) {
      case opSimulate:
        log.Steps(1);
        painter.liveLayer->Step(Point2{0.0f, 0.0f});
        break;
      case opColor:
        painter.brushColor.r = static_cast<float>(payload[0]) / 255.0f;
        painter.brushColor.g = static_cast<float>(payload[1]) / 255.0f;
        painter.brushColor.b = static_cast<float>(payload[2]) / 255.0f;
        log.SetColour(payload[0], payload[1], payload[2]);
        break;
      case opDiameter: {
        const float diameter = LoadFloat(payload);
        painter.brushRadius = 0.5f * diameter;
        painter.brushDiameter = diameter;
        log.SetDiameter(painter);
        break;
      }
      case opOpacity:
        painter.brushOpacity = LoadFloat(payload);
        log.SetOpacity(painter);
        break;
      case opStrokeStart:
        AnnounceStrokeStart(observers);
        FlushLiveLayer(painter);
        PaintLayer::RenewCopy(painter.snapshotLayer, *painter.liveLayer);
        painter.BeginStroke(CanvasPoint(payload));
        log.StrokeStart(painter, LoadFloat(payload), LoadFloat(payload + 4));
        if (StopAtStrokeStart(observers, source.Position(), fileSize)) {
          log.Finish(false);
          return ReadResult::cancelled;
        }
        break;
      case opStrokePoint:
        painter.AddPoint(CanvasPoint(payload));
        log.StrokePoint(LoadFloat(payload), LoadFloat(payload + 4));
        break;
      case opDry:
        log.Dry();
        painter.liveLayer->DryMap();
        break;
      case opUndo:
      case opRedo:
        if (opcode == opUndo) {
          log.Undo();
        } else {
          log.Redo();
        }
        std::swap(painter.liveLayer, painter.snapshotLayer);
        break;
    }
  }

  if (log.Enabled()) stray.Report(log, source.Offset());
  FinishDocument(painter);
  log.Finish(true);
  return ReadResult::complete;
}
