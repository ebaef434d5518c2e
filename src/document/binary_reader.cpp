// The binary format: after the magic, records of one opcode byte and a fixed
// payload, back to back to the end of the file. Every stroke start flushes
// the live layer and keeps a copy of it, so that undo and redo — both an
// exchange of the two layers — can take the last stroke back and forth.

#include <bit>
#include <cstdint>
#include <istream>
#include <memory>
#include <utility>

#include "src/document/document_reader.h"
#include "src/document/document_stream_p.h"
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

}  // namespace

ReadResult ReadBinaryDocument(Painter& painter, std::istream& stream, uint32_t fileSize,
                              const ReadObservers& observers) {
  DocumentStream source(stream);
  // The last payload of each record kind. A record cut short by the end of
  // the file takes its missing bytes from here (zeros before any) and is
  // carried out; the document then ends.
  uint8_t payloads[opcodeCount][kMaxPayloadSize] = {};

  for (int opcode = source.Next(); opcode >= 0; opcode = source.Next()) {
    if (opcode >= opcodeCount) continue;
    uint8_t* payload = payloads[opcode];
    source.Read(payload, kPayloadSize[opcode]);

    switch (opcode) {
      case opSimulate:
        painter.liveLayer->Step(Point2{0.0f, 0.0f});
        break;
      case opColor:
        painter.brushColor.r = static_cast<float>(payload[0]) / 255.0f;
        painter.brushColor.g = static_cast<float>(payload[1]) / 255.0f;
        painter.brushColor.b = static_cast<float>(payload[2]) / 255.0f;
        break;
      case opDiameter: {
        const float diameter = LoadFloat(payload);
        painter.brushRadius = 0.5f * diameter;
        painter.brushDiameter = diameter;
        break;
      }
      case opOpacity:
        painter.brushOpacity = LoadFloat(payload);
        break;
      case opStrokeStart:
        FlushLiveLayer(painter);
        painter.snapshotLayer.reset();
        painter.snapshotLayer = std::make_unique<PaintLayer>(*painter.liveLayer);
        painter.BeginStroke(CanvasPoint(payload));
        if (StopAtStrokeStart(observers, source.Position(), fileSize)) return ReadResult::cancelled;
        break;
      case opStrokePoint:
        painter.AddPoint(CanvasPoint(payload));
        break;
      case opDry:
        painter.liveLayer->DryMap();
        break;
      case opUndo:
      case opRedo:
        std::swap(painter.liveLayer, painter.snapshotLayer);
        break;
    }
  }

  FinishDocument(painter);
  return ReadResult::complete;
}
