// The host's progress display and cancel check as the readers take them:
// every report goes to the parameter block's progress procedure and every
// question to its cancel procedure, called on the host's thread in the order
// the reader asks. A host without a progress procedure sees no report; one
// without a cancel procedure never cancels.
#pragma once

#include <cstdint>

#include "protocol/host/plugin_protocol.h"
#include "src/document/document_reader.h"

class HostProgress final : public ReadProgress {
 public:
  explicit HostProgress(const ParamBlock* block) : block_(block) {}

  void StrokeStarted(uint32_t position, uint32_t total) override;
  bool CancelRequested() override;

 private:
  const ParamBlock* block_;
};

// The host's result code for how a reader ended.
int16_t ResultCodeOf(ReadResult result);
