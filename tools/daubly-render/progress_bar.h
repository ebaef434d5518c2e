// A one-line progress bar on standard error, redrawn in place.
//
// It is fed byte counts (how far the plug-in has read the documents) and
// draws only when enabled — standard error is a terminal and the user did not
// ask for quiet — and only when the shown text would change, so a document of
// many strokes costs no more than a few hundred redraws.
#pragma once

#include <cstdint>
#include <string>

namespace daubly_render {

class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { Clear(); }

  bool Enabled() const { return enabled_; }
  void SetLabel(std::string label);
  void Update(uint64_t done, uint64_t total);
  // Removes the bar so that a message can be printed on a clean line.
  void Clear();

 private:
  bool enabled_;
  bool shown_ = false;
  std::string label_;
  std::string last_;
};

}  // namespace daubly_render
