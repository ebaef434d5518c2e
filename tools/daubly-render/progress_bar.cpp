/*
 * Builds the bar as one string fitted to the terminal's current width and rewrites it over the
 * previous one on standard error.
 */
#include "tools/daubly-render/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace daubly_render {
namespace {

int TerminalWidth() {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
  return 80;
}

}  // namespace

void ProgressBar::SetLabel(std::string label) { label_ = std::move(label); }

void ProgressBar::Update(uint64_t done, uint64_t total) {
  if (!enabled_) return;
  const double fraction = total ? std::min(1.0, double(done) / double(total)) : 0.0;
  // Truncated, so 100% appears only once done has reached total.
  const int percent = int(fraction * 100.0);

  const int width = TerminalWidth();
  std::string label = label_;
  const int maxLabel = std::max(0, width / 3);
  // Keeps the end of a long label: at width 80 the limit is 26, so "..." and the last 23 bytes
  // remain.
  if (int(label.size()) > maxLabel) label = "..." + label.substr(label.size() - maxLabel + 3);
  // The brackets, space and percentage take 8 columns; reserving 10 leaves two spare.
  const int barWidth = std::max(10, width - int(label.size()) - 10);
  const int filled = int(fraction * barWidth);

  std::string line = label + (label.empty() ? "[" : " [");
  line.append(size_t(filled), '#');
  line.append(size_t(barWidth - filled), '.');
  char tail[16];
  std::snprintf(tail, sizeof tail, "] %3d%%", percent);
  line += tail;
  if (line == last_) return;
  last_ = line;
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void ProgressBar::Clear() {
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
  // Forgetting the text lets the next Update draw an identical bar again.
  last_.clear();
}

}  // namespace daubly_render
