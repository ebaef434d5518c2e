#include "platform/host/host_driver.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/exception_state.h"
#include "platform/host/support/host_support_testing.h"

namespace host {

namespace {

// What the result word holds before the plug-in stores its own: a plug-in
// that forgets to store one shows this value.
constexpr int16_t kResultUntouched = 32767;

// Values the host puts in the block before an import, so that a test can
// see which of them the plug-in wrote.
constexpr int32_t kHostTransferLimit = 1 << 20;
constexpr int32_t kHostSampleMaximum = 255;
constexpr int16_t kHostRecordMode = 3;
constexpr int16_t kHostOutOfMemory = -108;

Host* currentHost = nullptr;

// Only tested for presence by plug-ins.
uint32_t dummyBufferProcs[8];

// The callbacks are C procedures called from inside the plug-in: nothing may
// leave them by an exception (in the Windows build it cannot cross the
// plug-in's frames, and the process would abort). What a host cannot record
// for want of memory goes unrecorded; an image it cannot take is refused as
// out of memory.
Boolean CancelCheck() { return currentHost ? currentHost->OnCancelCheck() : false; }

void ProgressReportCallback(int32_t done, int32_t total) {
  if (!currentHost) return;
  try {
    currentHost->OnProgress(done, total);
  } catch (const std::bad_alloc&) {
  }
}

int16_t AdvanceState() {
  if (!currentHost) return 0;
  try {
    return currentHost->OnAdvanceState();
  } catch (const std::bad_alloc&) {
    return kHostOutOfMemory;
  }
}

void ObservePinnedRequest(const PinnedRequest& request) {
  if (!currentHost) return;
  try {
    currentHost->OnPinnedRequest(request);
  } catch (const std::bad_alloc&) {
  }
}

std::vector<DescriptorItem> StandardItems(const ImportRequest& request) {
  return {
      UnitFloatItem(FourCC("Vrtc"), FourCC("#Pxl"), request.rows),
      UnitFloatItem(FourCC("Hrzn"), FourCC("#Pxl"), request.columns),
      IntegerItem(FourCC("Dpth"), request.depth),
      StringItem(FourCC("File"), request.documentPath),
  };
}

}  // namespace

double DeliveredImage::Sample(int32_t row, int32_t column, int channel) const {
  size_t bytes = size_t(BytesPerSample());
  size_t at = ((size_t(row) * size_t(columns) + size_t(column)) * 4 + size_t(channel)) * bytes;
  if (at + bytes > samples.size()) return 0;
  switch (bytes) {
    case 2: {
      uint16_t v;
      std::memcpy(&v, &samples[at], 2);
      return v;
    }
    case 4: {
      float v;
      std::memcpy(&v, &samples[at], 4);
      return v;
    }
    default:
      return samples[at];
  }
}

Host::Host(EntryPointProc entry) : entry_(entry) { SetPinnedRequestObserver(ObservePinnedRequest); }

Host::~Host() {
  if (currentHost == this) currentHost = nullptr;
  DisposeDescriptor();
  HostSupportSetNewHandleFailure(0);
  HostSupportFreeHandle(reinterpret_cast<Handle>(data_));
}

void Host::DisposeDescriptor() {
  if (script_.descriptor) {
    HostSupportFreeHandle(script_.descriptor);
    script_.descriptor = nullptr;
  }
}

void Host::BeginImport(const ImportRequest& request) {
  DisposeDescriptor();
  request_ = request;
  outcome_ = ImportOutcome{};
  const Faults& faults = request_.faults;

  handleProcs_ = HandleProcs{1, 2, HostSupportNewHostHandle, HostSupportFreeHandle};

  script_ = ScriptParams{};
  script_.size = int32_t(sizeof(ScriptParams));
  script_.recordMode = kHostRecordMode;
  script_.writeProcs = DescriptorWriteProcs();
  script_.readProcs = DescriptorReadProcs();
  if (!faults.noDescriptor) {
    script_.descriptor = MakeDescriptorHandle(request_.items ? *request_.items : StandardItems(request_));
  }

  block_ = ParamBlock{};
  block_.cancelCheckProc = CancelCheck;
  block_.progressReportProc = ProgressReportCallback;
  block_.transferLimit = kHostTransferLimit;
  block_.sampleMaximum = kHostSampleMaximum;
  for (int16_t k = 0; k < 4; ++k) block_.channelMap[k] = k;
  block_.bufferProcs = faults.noBufferProcs ? nullptr : dummyBufferProcs;
  block_.flag1209 = block_.flag1210 = block_.flag1220 = 1;
  block_.handleProcs = &handleProcs_;
  block_.advanceStateProc = faults.noAdvanceState ? nullptr : AdvanceState;
  block_.scriptParams = faults.noDescriptor ? nullptr : &script_;
  block_.host32BitCoords = faults.host32BitCoords ? 1 : 0;

  HostSupportSetNewHandleFailure(faults.newHandleFailures);
}

int16_t Host::Call(int16_t selector) {
  if (selector == selectorFinish) {
    // The Start descriptor is the plug-in's to consume; what Finish finds in
    // scriptParams must be what it wrote itself.
    DisposeDescriptor();
  }
  // The callbacks raise and catch inside this module.
  platform::MakeThreadExceptionState();
  Host* previous = std::exchange(currentHost, this);
  int16_t result = kResultUntouched;
  entry_(selector, &block_, &data_, &result);
  currentHost = previous;

  outcome_.calls.push_back(SelectorCall{selector, result, block_});
  switch (selector) {
    case selectorPrepare:
      outcome_.prepareResult = result;
      break;
    case selectorStart:
      outcome_.startResult = result;
      outcome_.descriptorConsumed = block_.scriptParams == &script_ && script_.descriptor == nullptr;
      break;
    case selectorContinue:
      outcome_.continueResult = result;
      outcome_.blockAfterContinue = block_;
      break;
    case selectorFinish:
      outcome_.finishResult = result;
      if (block_.scriptParams == &script_ && script_.descriptor) {
        std::optional<std::vector<DescriptorItem>> items = ParseDescriptorHandle(script_.descriptor);
        outcome_.wroteBack = items.has_value();
        if (items) outcome_.writtenBack = std::move(*items);
        outcome_.writtenBackRecordMode = script_.recordMode;
        DisposeDescriptor();
      }
      break;
    default:
      break;
  }
  return result;
}

const ImportOutcome& Host::Outcome() {
  Handle globals = reinterpret_cast<Handle>(data_);
  outcome_.globalsPresent =
      globals != nullptr && HostSupportHandleSize(globals) >= int32_t(sizeof(ImportGlobals));
  if (outcome_.globalsPresent) {
    std::memcpy(&outcome_.globalsAfter, *globals, sizeof(ImportGlobals));
  } else {
    outcome_.globalsAfter = ImportGlobals{};
  }
  return outcome_;
}

ImportOutcome Host::Import(const ImportRequest& request) {
  BeginImport(request);
  if (Call(selectorPrepare) == 0 && Call(selectorStart) == 0) {
    Call(selectorContinue);
    Call(selectorFinish);
  }
  HostSupportSetNewHandleFailure(0);
  DisposeDescriptor();
  return Outcome();
}

bool Host::OnCancelCheck() {
  ++outcome_.cancelChecks;
  int after = request_.faults.cancelAfterChecks;
  bool cancel = after >= 0 && outcome_.cancelChecks >= after;
  if (request_.shouldCancel && request_.shouldCancel()) cancel = true;
  return cancel;
}

void Host::OnProgress(int32_t done, int32_t total) {
  outcome_.progress.push_back(ProgressReport{done, total});
  if (request_.onProgress) request_.onProgress(done, total);
}

int16_t Host::OnAdvanceState() {
  ++outcome_.advanceStateCalls;
  CollectDelivery();
  return request_.faults.advanceStateResult;
}

void Host::OnPinnedRequest(const PinnedRequest& request) { outcome_.pinnedRequests.push_back(request); }

// Copies the area the block describes: plug-in plane k (firstChannel up to
// lastChannel, at most the four planes the channel map covers) goes to host
// channel channelMap[k]. Strides: row and pixel in bytes, channel in samples.
void Host::CollectDelivery() {
  const ParamBlock& b = block_;
  if (b.pixelData == nullptr) return;
  int64_t top, left, bottom, right;
  if (b.host32BitCoords) {
    top = b.areaRect32.top, left = b.areaRect32.left;
    bottom = b.areaRect32.bottom, right = b.areaRect32.right;
  } else {
    top = b.areaRect16.top, left = b.areaRect16.left;
    bottom = b.areaRect16.bottom, right = b.areaRect16.right;
  }
  int64_t rows = bottom - top, columns = right - left;
  int bytes = b.bitsPerChannel == 8 ? 1 : b.bitsPerChannel == 16 ? 2 : b.bitsPerChannel == 32 ? 4 : 0;
  // A host takes no image it cannot hold; the limit is far above any test.
  if (rows <= 0 || columns <= 0 || bytes == 0 || rows * columns > kMaxDeliveredPixels) return;

  DeliveredImage image;
  image.rows = int32_t(rows);
  image.columns = int32_t(columns);
  image.depth = b.bitsPerChannel;
  image.samples.assign(size_t(rows * columns * 4 * bytes), 0);
  const uint8_t* base = static_cast<const uint8_t*>(b.pixelData);
  int firstPlane = b.firstChannel > 0 ? b.firstChannel : 0;
  int lastPlane = b.lastChannel < 3 ? b.lastChannel : 3;
  for (int plane = firstPlane; plane <= lastPlane; ++plane) {
    int channel = b.channelMap[plane];
    if (channel < 0 || channel > 3) continue;
    int64_t planeOffset = int64_t(plane - b.firstChannel) * b.channelStride * bytes;
    for (int64_t r = 0; r < rows; ++r) {
      for (int64_t c = 0; c < columns; ++c) {
        const uint8_t* from = base + r * b.rowStride + c * b.pixelStride + planeOffset;
        uint8_t* to = &image.samples[size_t(((r * columns + c) * 4 + channel) * bytes)];
        std::memcpy(to, from, size_t(bytes));
      }
    }
  }
  outcome_.image = std::move(image);
  outcome_.delivered = true;
}

ImportOutcome RunImport(EntryPointProc entry, const ImportRequest& request) {
  Host host(entry);
  return host.Import(request);
}

}  // namespace host
