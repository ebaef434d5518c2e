// Several documents, each rendered by a worker process of its own.
//
// The binding library keeps process-wide state, so one process per document
// is the unit of parallelism. Each worker is this same executable, started
// with the options of the run and one document; it reports the plug-in's
// progress through a pipe, which the parent sums into one bar. A signal to
// the parent (which defers them all, interrupt.h) is passed on to the running
// workers — SIGINT and SIGTERM as SIGTERM, which they take as a request to
// cancel, any other as itself — and no further worker is started.
#pragma once

#include <string>
#include <vector>

#include "tools/daubly-render/exit_status.h"
#include "tools/daubly-render/options.h"
#include "tools/daubly-render/progress_bar.h"
#include "tools/daubly-render/render_document.h"

namespace daubly_render {

// The status of each task, in the order of `tasks`.
std::vector<ExitStatus> RunWorkers(const std::string& executable, const RenderOptions& options,
                                   const std::vector<RenderTask>& tasks, ProgressBar& bar);

}  // namespace daubly_render
