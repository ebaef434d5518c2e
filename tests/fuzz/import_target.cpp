// The whole-import fuzz target: the host driver runs Prepare, Start,
// Continue and Finish on the plug-in's entry point, with the document and the
// request taken from the input.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/host_driver.h"
#include "platform/quor/quor_testing.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/process_folder.h"

namespace {

// Ends the process, so each check in FuzzImport can rely on those before it having held; libFuzzer
// reports the abort as a crash and keeps the input.
void Fail(const char* what, long value) {
  std::fprintf(stderr, "import fuzz target: %s (%ld)\n", what, value);
  std::abort();
}

// The count covers the whole process, so only the difference between two calls says anything about
// one import.
int32_t LiveObjects() {
  QuorTestingCounters counters;
  QuorTestingGetCounters(&counters);
  return counters.liveObjects;
}

// One document file per process, rewritten for every input.
const std::string& DocumentPath() {
  static const std::string path = (ProcessFolder("daubly-fuzz-import") / "input.doc").string();
  return path;
}

// The first import of a process makes the binding library's two core error
// objects, which live as long as the library; counting starts after it.
void PrimeOnce(EntryPointProc entry) {
  static bool primed = false;
  if (primed) return;
  primed = true;
  // The unnamed stream creates or empties the file and closes it at the end of this statement, so
  // the priming import opens an existing, empty document.
  std::ofstream(DocumentPath(), std::ios::binary | std::ios::trunc);
  host::ImportRequest request;
  request.documentPath = DocumentPath();
  request.rows = request.columns = 1;
  host::RunImport(entry, request);
}

}  // namespace

ImportHeader DecodeImportHeader(const uint8_t* data, size_t size) {
  // Bytes the input lacks stay zero, so an empty input asks for 1 x 1 pixel at depth 8, never
  // cancelled, with 32-bit coordinates.
  uint8_t bytes[kImportHeaderSize] = {};
  for (size_t i = 0; i < kImportHeaderSize && i < size; ++i) bytes[i] = data[i];
  static constexpr int32_t kDepths[3] = {8, 16, 32};
  ImportHeader header;
  // The remainder keeps a side within 1 to 64: byte 63 gives 64 and byte 64 gives 1 again.
  header.rows = 1 + bytes[0] % 64;
  header.columns = 1 + bytes[1] % 64;
  header.depth = kDepths[bytes[2] % 3];
  // One byte holds both choices: 0x85 cancels from check 5 and turns the 32-bit coordinates off.
  header.cancelAfterChecks = bytes[3] & 0x7f;
  header.host32BitCoords = (bytes[3] & 0x80) == 0;
  return header;
}

int FuzzImport(EntryPointProc entry, const uint8_t* data, size_t size) {
  PrimeOnce(entry);
  const ImportHeader header = DecodeImportHeader(data, size);
  // Capped at the input's size, so that size - skip cannot wrap below zero; an input of four bytes
  // or fewer leaves an empty document.
  const size_t skip = size < kImportHeaderSize ? size : kImportHeaderSize;
  {
    // The block's end closes the stream, which flushes the document to disk before RunImport reads
    // it.
    std::ofstream out(DocumentPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + skip), static_cast<std::streamsize>(size - skip));
    if (!out) Fail("cannot write the document", 0);
  }

  host::ImportRequest request;
  request.documentPath = DocumentPath();
  request.rows = header.rows;
  request.columns = header.columns;
  request.depth = header.depth;
  // The header's 0 means never, which the request spells -1.
  request.faults.cancelAfterChecks = header.cancelAfterChecks == 0 ? -1 : header.cancelAfterChecks;
  request.faults.host32BitCoords = header.host32BitCoords;

  // Taken after PrimeOnce, so the objects that outlive the first import are in both counts.
  const int32_t liveBefore = LiveObjects();
  const host::ImportOutcome outcome = host::RunImport(entry, request);
  const int32_t liveAfter = LiveObjects();

  if (outcome.prepareResult != resultNoError) Fail("Prepare failed", outcome.prepareResult);
  if (outcome.startResult != resultNoError) Fail("Start failed", outcome.startResult);
  if (outcome.finishResult != resultNoError) Fail("Finish failed", outcome.finishResult);
  switch (outcome.continueResult) {
    case resultNoError:
      if (!outcome.delivered) Fail("success without an image", 0);
      if (outcome.image.rows != header.rows) Fail("delivered rows", outcome.image.rows);
      if (outcome.image.columns != header.columns) Fail("delivered columns", outcome.image.columns);
      if (outcome.image.depth != header.depth) Fail("delivered depth", outcome.image.depth);
      break;
    case resultCancelled:
      // A cancel is legitimate only once the host was asked often enough: with cancelAfterChecks
      // 5, a cancelled import after 4 checks fails here.
      if (header.cancelAfterChecks == 0 || outcome.cancelChecks < header.cancelAfterChecks) {
        Fail("cancelled without being asked to", outcome.cancelChecks);
      }
      if (outcome.delivered || outcome.advanceStateCalls != 0) Fail("a cancelled import delivered", 0);
      break;
    default:
      Fail("unexpected Continue result", outcome.continueResult);
  }
  // Reached after a cancelled import as well as a successful one, so both must release what they
  // made.
  if (liveAfter != liveBefore) Fail("graphics objects left alive", liveAfter - liveBefore);
  return 0;
}
