// The host's side of the plug-in protocol, as a host application would drive
// an import module: a parameter block with its callbacks, handles from the
// support library, scripting descriptors served and collected through the
// descriptor procedures, and the collection of the delivered image.
//
// Faults can be switched on per run, so that every path of a plug-in can be
// driven from a test. The callbacks of the block take no user data, so the
// host whose selector call is under way is kept in a process-wide pointer;
// one call at a time, on one thread, as a host does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/descriptor.h"
#include "platform/host/plugin_loader.h"
#include "protocol/host/plugin_protocol.h"

namespace host {

// Result recorded for a selector that the driver did not call.
constexpr int16_t kNotCalled = INT16_MIN;

// The most pixels the host takes from a delivery (16384 x 16384); a larger
// area is not collected, and the import delivers nothing.
constexpr int64_t kMaxDeliveredPixels = int64_t(1) << 28;

struct ProgressReport {
  int32_t done, total;
  bool operator==(const ProgressReport&) const = default;
};

struct Faults {
  bool noAdvanceState = false;
  bool noBufferProcs = false;
  bool noDescriptor = false;      // scriptParams null for the whole import
  int newHandleFailures = 0;      // NewHandle fails this many times, from Prepare on
  int cancelAfterChecks = -1;     // cancel check number N (1-based) and later answer true; -1 never
  int16_t advanceStateResult = 0; // what advanceStateProc returns
  bool host32BitCoords = true;
};

struct ImportRequest {
  std::string documentPath;
  double rows = 768, columns = 1024;
  int32_t depth = 8;
  // When set, the descriptor handed over on Start holds exactly these items,
  // instead of the four standard keys made from the fields above.
  std::optional<std::vector<DescriptorItem>> items;
  Faults faults;
  std::function<void(int32_t, int32_t)> onProgress;
  std::function<bool()> shouldCancel;  // asked on every cancel check, with cancelAfterChecks
};

// The image as the host received it: rows × columns pixels, four samples
// each in the order R, G, B, A; 1, 2 or 4 bytes per sample (uint8, uint16,
// float) in native little-endian order.
struct DeliveredImage {
  int32_t rows = 0, columns = 0, depth = 8;
  std::vector<uint8_t> samples;

  int BytesPerSample() const { return depth == 16 ? 2 : depth == 32 ? 4 : 1; }
  // Sample of host channel 0..3 (R, G, B, A) as a double: the byte, the
  // 16-bit value or the float.
  double Sample(int32_t row, int32_t column, int channel) const;
};

struct SelectorCall {
  int16_t selector;
  int16_t result;
  ParamBlock blockAfter;
};

struct ImportOutcome {
  int16_t prepareResult = kNotCalled, startResult = kNotCalled,
          continueResult = kNotCalled, finishResult = kNotCalled;
  bool delivered = false;
  DeliveredImage image;
  // The descriptor that Finish left in scriptParams, and its record mode.
  bool wroteBack = false;
  std::vector<DescriptorItem> writtenBack;
  int16_t writtenBackRecordMode = -1;
  bool descriptorConsumed = false;  // the Start descriptor was freed and its reference cleared
  std::vector<PinnedRequest> pinnedRequests;
  std::vector<ProgressReport> progress;
  int cancelChecks = 0;
  int advanceStateCalls = 0;
  std::vector<SelectorCall> calls;  // every ENTRYPOINT call, in order
  ParamBlock blockAfterContinue{};
  bool globalsPresent = false;      // the integer at data holds a handle
  ImportGlobals globalsAfter{};     // copy of the globals handle's block after the last call
};

// One host with one plug-in entry point and one globals handle, which lives
// as long as the host, as a host keeps it between imports.
class Host {
 public:
  explicit Host(EntryPointProc entry);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Runs one import: Prepare, then Start if Prepare succeeded, Continue if
  // Start succeeded, and Finish whenever Start succeeded (so the plug-in can
  // tidy up after a failed Continue).
  ImportOutcome Import(const ImportRequest& request);

  // Lower level: a fresh parameter block and descriptor for a new import
  // (the globals handle is kept), single selector calls, and the record so far.
  void BeginImport(const ImportRequest& request);
  int16_t Call(int16_t selector);
  const ImportOutcome& Outcome();  // brings globalsPresent / globalsAfter up to date

  ParamBlock& Block() { return block_; }
  ScriptParams& Script() { return script_; }
  intptr_t GlobalsData() const { return data_; }

  // Called by the block's procedures.
  bool OnCancelCheck();
  void OnProgress(int32_t done, int32_t total);
  int16_t OnAdvanceState();
  void OnPinnedRequest(const PinnedRequest& request);

 private:
  void DisposeDescriptor();
  void CollectDelivery();

  EntryPointProc entry_;
  intptr_t data_ = 0;
  ImportRequest request_;
  ParamBlock block_{};
  ScriptParams script_{};
  HandleProcs handleProcs_{};
  ImportOutcome outcome_;
};

// One import with a fresh globals handle.
ImportOutcome RunImport(EntryPointProc entry, const ImportRequest& request);

}  // namespace host
