// The text format: one command per line, a lower-case letter and its
// arguments, replayed line by line on the live layer. Finished paint is
// drawn whenever more than 10000 blobs have finished, and once at the end.

#include <cstdint>
#include <istream>

#include "src/document/argument_scanner.h"
#include "src/document/document_reader.h"
#include "src/document/document_stream_p.h"
#include "src/document/reader_steps_p.h"

namespace {

constexpr std::size_t kMaxLineLength = 255;
constexpr int32_t kFlushThreshold = 10000;
constexpr float kDocumentYFlip = 1023.0f;

// The arguments of the last line of each letter. A line whose scan converts
// fewer values than its command takes keeps the earlier values for the rest
// (0 before any), so such a line is carried out with determined values.
struct LastArguments {
  int32_t red = 0, green = 0, blue = 0;
  float diameter = 0.0f;
  float opacity = 0.0f;
  float strokeX = 0.0f, strokeY = 0.0f;
  float pointX = 0.0f, pointY = 0.0f;
  int32_t steps = 0;
};

// Reads one line into line (NUL-terminated), dropping its line feed and a
// carriage return right before it. False at the end of the document: no byte
// left, or a line longer than kMaxLineLength (the rest is not read).
bool ReadLine(DocumentStream& source, char (&line)[kMaxLineLength + 1]) {
  std::size_t length = 0;
  int c = source.Next();
  if (c < 0) return false;
  for (; c >= 0 && c != '\n'; c = source.Next()) {
    if (c == '\r' && source.Peek() == '\n') continue;
    if (length == kMaxLineLength) return false;
    line[length++] = static_cast<char>(c);
  }
  line[length] = '\0';
  return true;
}

}  // namespace

ReadResult ReadTextDocument(Painter& painter, std::istream& stream, uint32_t fileSize,
                            const ReadObservers& observers) {
  DocumentStream source(stream);
  LastArguments last;
  char line[kMaxLineLength + 1] = {};

  while (ReadLine(source, line)) {
    ArgumentScanner scan(line + 1);
    switch (line[0]) {
      case 'c':
        scan.Int(last.red);
        scan.Int(last.green);
        scan.Int(last.blue);
        painter.brushColor.r = static_cast<float>(last.red) / 255.0f;
        painter.brushColor.g = static_cast<float>(last.green) / 255.0f;
        painter.brushColor.b = static_cast<float>(last.blue) / 255.0f;
        break;
      case 'd':
        scan.Float(last.diameter);
        painter.brushRadius = 0.5f * last.diameter;
        painter.brushDiameter = last.diameter;
        break;
      case 'o':
        scan.Float(last.opacity);
        painter.brushOpacity = last.opacity;
        break;
      case 'f':
        scan.Float(last.strokeX);
        scan.Float(last.strokeY);
        painter.BeginStroke(Point2{last.strokeX, kDocumentYFlip - last.strokeY});
        if (StopAtStrokeStart(observers, source.Position(), fileSize)) return ReadResult::cancelled;
        break;
      case 'p':
        scan.Float(last.pointX);
        scan.Float(last.pointY);
        painter.AddPoint(Point2{last.pointX, kDocumentYFlip - last.pointY});
        break;
      case 's': {
        scan.Int(last.steps);
        // A step of a layer without wet blobs changes nothing, and steps
        // never wet a blob again: stopping there keeps the result and ends
        // a huge count promptly.
        PaintLayer& layer = *painter.liveLayer;
        for (int32_t i = 0; i < last.steps && layer.HasWetBlobs(); ++i) layer.Step(Point2{0.0f, 0.0f});
        break;
      }
      case 'w':
        painter.liveLayer->DryMap();
        break;
      default:
        break;
    }
    if (painter.liveLayer->finishedCount > kFlushThreshold) FlushLiveLayer(painter);
  }

  FinishDocument(painter);
  return ReadResult::complete;
}
