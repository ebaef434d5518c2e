// The reader fuzz targets: a Painter drawing into a small image of the
// binding stand-in, in the setting the render pass gives the readers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "platform/quor/quor_testing.h"
#include "protocol/quor/quor_entry.h"
#include "src/brush/painter.h"
#include "src/document/document_reader.h"
#include "src/graphics/binding.h"
#include "src/graphics/vexil_port.h"
#include "tests/fuzz/fuzz_targets.h"

namespace {

// The canvas scaled by 1/16: 48 × 64 pixels.
constexpr int32_t kColumns = 48;
constexpr int32_t kRows = 64;

void Fail(const char* what, long value) {
  std::fprintf(stderr, "fuzz target: %s (%ld)\n", what, value);
  std::abort();
}

// Hears every report, never cancels: the readers take the path a host gives them.
struct NeverCancel final : ReadProgress {
  void StrokeStarted(uint32_t, uint32_t) override {}
  bool CancelRequested() override { return false; }
};

int32_t LiveObjects() {
  QuorTestingCounters counters;
  QuorTestingGetCounters(&counters);
  return counters.liveObjects;
}

// The binding and one output port for the whole process, as the first render
// pass of a host process leaves them; never torn down, so that nothing is
// released after the binding's own state is gone at exit.
struct Output {
  Output() {
    if (!Quor_T_NMT::Bootstrap(QuorGetLookupProc())) Fail("bootstrap failed", 0);
    space = Quor_T_NMT::NewBaseColorSpace(1, true, true, false, false, false);
    const int32_t bounds[4] = {0, 0, kColumns, kRows};
    image = Quor_T_NMT::NewAlloc(space, bounds, 32, 0, 0, 0, 0, Quor_T_NMT::ObjectRef(), 0);
    port = std::make_unique<Quor_T_NMT::PortRef>(Quor_T_NMT::NewImagePort(image).Get());
    const float scale[6] = {0.0625f, 0.0f, 0.0f, 0.0625f, 0.0f, 0.0f};
    Vexil::SetAlpha(*port, 1.0f);
    Vexil::SetBlendingMode(*port, 0);
    Vexil::SetMatrix(*port, scale);
    Vexil::PortOptions(*port, 2, 2);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    whitePaint = Quor_T_NMT::NewConstantServer(space, white);
    Vexil::SetColorServer(*port, whitePaint);
  }

  Quor_T_NMT::ObjectRef space;
  Quor_T_NMT::ObjectRef image;
  std::unique_ptr<Quor_T_NMT::PortRef> port;
  Quor_T_NMT::ObjectRef whitePaint;  // the port's paint between inputs
  NeverCancel progress;
};

// Takes every finding, so that the readers' checks run on every input too
// (the import target runs them without a sink).
struct AnyFindings final : ReadDiagnostics {
  void Found(const Finding& finding) override {
    if (finding.message.empty()) Fail("finding without a message", static_cast<long>(finding.kind));
  }
  void Counted(const DocumentCounts&) override { ++counted; }
  int counted = 0;
};

Output& TheOutput() {
  static Output* output = new Output;
  return *output;
}

using Reader = ReadResult (*)(Painter&, std::istream&, uint32_t, const ReadObservers&);

int RunReader(Reader reader, const uint8_t* data, size_t size) {
  Output& output = TheOutput();
  const int32_t liveBefore = LiveObjects();
  {
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    Painter painter(1024, 768, *output.port);
    AnyFindings findings;
    const ReadResult result = reader(painter, stream, static_cast<uint32_t>(size),
                                     {.progress = &output.progress, .diagnostics = &findings});
    if (result != ReadResult::complete) Fail("reader did not complete", static_cast<long>(result));
    if (findings.counted != 1) Fail("counts not handed over once", findings.counted);
  }
  // The port keeps the paint it drew with last, and that paint its colour
  // space: hand it back its own before counting.
  Vexil::SetColorServer(*output.port, output.whitePaint);
  const int32_t liveAfter = LiveObjects();
  if (liveAfter != liveBefore) Fail("graphics objects left alive", liveAfter - liveBefore);
  return 0;
}

}  // namespace

int FuzzTextReader(const uint8_t* data, size_t size) {
  return RunReader(ReadTextDocument, data, size);
}

int FuzzBinaryReader(const uint8_t* data, size_t size) {
  return RunReader(ReadBinaryDocument, data, size);
}
