// Several documents, each rendered by a worker process of its own.
//
// The binding library keeps process-wide state, so one process per document
// is the unit of parallelism. Each worker is this same executable, started
// with the options of the run and one document; it reports the plug-in's
// progress through a pipe, which the parent sums into one bar. A signal to
// the parent (which defers them all, interrupt.h) is passed on to the running
// workers — SIGINT and SIGTERM as SIGTERM, which they take as a request to
// cancel, any other as itself — and no further worker is started.
//
// A worker also reports the temporary files it holds and, last, its exit
// status. One that ends otherwise — by a signal, or by an exit that did not
// report its status (a plug-in that ends the process) — failed its document,
// whatever its exit status says, and the parent removes the temporary files
// it left.
#pragma once

#include <cstdint>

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

// The worker's side of the pipe to its parent, `fd`. ReportToParent also
// passes on the temporary files as they come and go.
void ReportToParent(int fd);
void ReportProgress(int fd, uint32_t done, uint32_t total);
void ReportResult(int fd, int status);

}  // namespace daubly_render
