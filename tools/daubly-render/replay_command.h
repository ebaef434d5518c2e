// --strokes, --timelapse and --frames: the document replayed in this
// process through the engine's own libraries, which the plug-in is built
// from, with frames taken at stroke starts.
#pragma once

#include "tools/daubly-render/exit_status.h"
#include "tools/daubly-render/options.h"
#include "tools/daubly-render/progress_bar.h"
#include "tools/daubly-render/render_document.h"

namespace daubly_render {

// still: where the partial or finished image goes (PNG, TIFF or PAM), or
// null when only the time-lapse is asked for.
ExitStatus RunReplay(const RenderOptions& options, const RenderTask* still, ProgressBar& bar);

}  // namespace daubly_render
