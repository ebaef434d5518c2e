// A Painter drawing into a small image of the binding stand-in, a progress
// listener that records every report and cancel question, and documents
// written to temporary files — the setting in which the render pass calls
// the readers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/brush/painter.h"
#include "src/document/document_reader.h"
#include "src/graphics/binding.h"
#include "tests/paint/layer_equality.h"

// The output image: the canvas scaled by 1/4, so canvas (x, y) is pixel
// (x / 4, y / 4) of a 192 × 256 bitmap.
constexpr int32_t kImageColumns = 192;
constexpr int32_t kImageRows = 256;

// One output image with its port and a Painter drawing into it.
struct Canvas {
  Canvas();
  ~Canvas();

  // Bytes A, R, G, B of the pixel under canvas point (x, y).
  std::array<uint8_t, 4> PixelAt(float x, float y) const;
  bool Blank() const;
  std::vector<uint8_t> Pixels() const;

  Quor_T_NMT::ObjectRef space;
  Quor_T_NMT::ObjectRef image;
  std::unique_ptr<Quor_T_NMT::PortRef> port;
  uint8_t* base = nullptr;
  std::unique_ptr<Painter> painter;
};

struct ProgressCall {
  int32_t done, total;
  bool operator==(const ProgressCall&) const = default;
};

// The reader's listener: records every report and question.
struct RecordingProgress final : ReadProgress {
  void StrokeStarted(uint32_t position, uint32_t total) override {
    progress.push_back({static_cast<int32_t>(position), static_cast<int32_t>(total)});
  }
  bool CancelRequested() override {
    ++cancelChecks;
    return cancel;
  }
  ReadObservers Observers() { return {.progress = this}; }

  std::vector<ProgressCall> progress;
  int cancelChecks = 0;
  bool cancel = false;  // what every cancel check answers
};

// A document file in the test's own temporary folder, removed with it.
class TempDocument {
 public:
  explicit TempDocument(const std::string& bytes, const std::string& name = "document");
  TempDocument(const std::vector<uint8_t>& bytes, const std::string& name = "document");
  ~TempDocument();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A folder of its own for the running test.
std::string TestFolder();

// Binary document bytes: the magic, then the bytes appended.
class BinaryDocument {
 public:
  BinaryDocument();
  BinaryDocument& Byte(uint8_t b);
  BinaryDocument& Float(float f);
  BinaryDocument& Diameter(float d) { return Byte(2).Float(d); }
  BinaryDocument& Opacity(float o) { return Byte(3).Float(o); }
  BinaryDocument& Color(uint8_t r, uint8_t g, uint8_t b) { return Byte(1).Byte(r).Byte(g).Byte(b); }
  BinaryDocument& StrokeStart(float x, float y) { return Byte(4).Float(x).Float(y); }
  BinaryDocument& StrokePoint(float x, float y) { return Byte(5).Float(x).Float(y); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Everything between the test and the reader: one canvas, one listener.
class ReaderTest : public ::testing::Test {
 protected:
  ReadResult ReadFile(const std::string& path) {
    return ReadDocument(*canvas.painter, path.c_str(), recorder.Observers());
  }
  ReadResult ReadText(const std::string& text) { return ReadFile(TempDocument(text).Path()); }
  ReadResult ReadBinary(const BinaryDocument& document) {
    return ReadFile(TempDocument(document.Bytes()).Path());
  }
  Painter& painter() { return *canvas.painter; }
  PaintLayer& live() { return *canvas.painter->liveLayer; }

  Canvas canvas;
  RecordingProgress recorder;
};
