// One document rendered in this process: the plug-in driven through the
// host's protocol, the delivered image (or the filled polygons, for SVG)
// written atomically to the output file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/host/plugin_loader.h"
#include "tools/daubly-render/exit_status.h"
#include "tools/daubly-render/options.h"

namespace daubly_render {

struct RenderTask {
  std::string document;  // as the user named it ("-": standard input)
  std::string source;    // the path the plug-in opens; empty: the document
  std::string output;    // "-": standard output
  OutputFormat format = OutputFormat::png;
};

// Progress of the plug-in's reading: bytes done of the document's size.
using ProgressSink = std::function<void(uint32_t done, uint32_t total)>;

// Renders one document. Errors are printed to standard error, prefixed with
// the document's name; the result is the exit status for this document.
ExitStatus RenderDocument(const host::LoadedPlugin& plugin, const RenderOptions& options,
                          const RenderTask& task, const ProgressSink& progress);

// Prints "daubly-render: <subject>: <message>" on a clean line.
void ReportError(const std::string& subject, const std::string& message);

// How messages name a document or output: "-" is "standard input" or
// "standard output".
std::string DocumentName(const std::string& document);
std::string OutputName(const std::string& output);

}  // namespace daubly_render
