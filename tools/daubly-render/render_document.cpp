/*
 * Runs one import through the plug-in and turns its outcome into an output file and an exit
 * status. For SVG the file is opened first, because fills reach the writer while the plug-in
 * draws; for raster formats it is opened only after the delivered image has passed its size check.
 * The file is committed as the last fallible step, so every earlier return leaves the output
 * uncommitted. Each failure prints a message and returns a status for this document.
 */
#include "tools/daubly-render/render_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <memory>

#include "platform/host/host_driver.h"
#include "tools/daubly-render/atomic_file.h"
#include "tools/daubly-render/import_failure.h"
#include "tools/daubly-render/interrupt.h"
#include "tools/daubly-render/pixels.h"
#include "tools/daubly-render/platform_libraries.h"
#include "tools/daubly-render/raster_output.h"
#include "tools/daubly-render/svg_output.h"

namespace daubly_render {
namespace {

// The plug-in keeps the document's path in a 256-byte field.
constexpr size_t kMaxPathBytes = 255;

constexpr const char* kNoStrokes = "no strokes found (is it a Daubly document?)";

void ForwardFill(void* user, const float* xy, uint32_t pointCount, const uint32_t* contourEnds,
                 uint32_t contourCount, const float matrix[6], const float argb[4], float alpha) {
  // The user pointer is the writer that FillObservation registered, so the two must agree on its
  // type.
  static_cast<SvgWriter*>(user)->Fill(xy, pointCount, contourEnds, contourCount, matrix, argb, alpha);
}

// Sends every Fill of the graphics library to the SVG writer for as long as
// it lives, also when the import leaves by an exception.
class FillObservation {
 public:
  explicit FillObservation(SvgWriter* writer) { SetFillObserver(ForwardFill, writer); }
  // Resets to no observer rather than to an earlier one, so two observations must not overlap.
  ~FillObservation() { SetFillObserver(nullptr, nullptr); }
  FillObservation(const FillObservation&) = delete;
  FillObservation& operator=(const FillObservation&) = delete;
};

// Why the document cannot be opened, as far as the tool can tell.
std::string OpenFailureReason(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return "no such file";
    if (errno == EACCES) return "permission denied";
    return std::strerror(errno);
  }
  if (S_ISDIR(st.st_mode)) return "is a directory";
  // Opening is tried for real, since stat succeeds on files that cannot be read. O_NONBLOCK keeps
  // a FIFO without a writer from blocking the probe.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == EACCES ? "permission denied" : std::strerror(errno);
  ::close(fd);
  // Empty means that no cause was found, and the caller then adds nothing to its message.
  return std::string();
}

// A missing host service and a cancellation have exit statuses of their own, so both are picked
// out before the general path translates the result code.
ExitStatus ReportImportFailure(const RenderTask& task, const ImportFailure& failure) {
  const std::string document = DocumentName(task.document);
  if (HostServiceMissing(failure)) {
    ReportError(document, std::string("host service missing (result -128 at ") +
                                   SelectorName(failure.selector) + ")");
    return exitNoResources;
  }
  if (Cancelled(failure)) {
    ReportError(document, "cancelled");
    return exitCancelled;
  }
  std::string message =
      std::string(DescribeResult(failure.code)) + " (result " + std::to_string(failure.code) + ")";
  if (failure.code == resultBadRequest) {
    // Probes the path the plug-in was given, which can differ from the name shown to the user.
    const std::string why = OpenFailureReason(task.source.empty() ? task.document : task.source);
    if (!why.empty()) message += ": " + why;
  }
  ReportError(DocumentName(task.document), message);
  return StatusForResult(failure.code);
}

bool WriteRaster(AtomicFile& file, const RenderTask& task, const ImageView& view,
                 const RenderOptions& options, std::string* error) {
  switch (task.format) {
    case OutputFormat::png: return WritePng(file.Stream(), view, options.background, error);
    case OutputFormat::tiff:
      return WriteTiff(file.Descriptor(), OutputName(task.output), view, options.background, error);
    case OutputFormat::pam: return WritePam(file.Stream(), view, options.background, error);
    // SVG is written during the import, so reaching this case is reported as an error.
    case OutputFormat::svg: break;
  }
  *error = "not a raster format";
  return false;
}

}  // namespace

std::string DocumentName(const std::string& document) {
  return document == kStandardStream ? "standard input" : document;
}

std::string OutputName(const std::string& output) {
  return output == kStandardStream ? "standard output" : output;
}

void ReportError(const std::string& subject, const std::string& message) {
  // On a terminal the prefix returns to column one and erases the line, wiping a progress bar; in
  // a redirected log it would only be stray bytes.
  std::fprintf(stderr, "%sdaubly-render: %s: %s\n", ::isatty(STDERR_FILENO) ? "\r\033[K" : "",
               subject.c_str(), message.c_str());
}

ExitStatus RenderDocument(const host::LoadedPlugin& plugin, const RenderOptions& options,
                          const RenderTask& task, const ProgressSink& progress) {
  const std::string document = DocumentName(task.document);
  const std::string output = OutputName(task.output);
  const std::string& source = task.source.empty() ? task.document : task.source;
  // The limit counts bytes, so a path with multi-byte UTF-8 letters reaches it in fewer than 255
  // characters.
  if (source.size() > kMaxPathBytes) {
    ReportError(document, "path longer than 255 bytes; the plug-in cannot open it");
    return exitCannotOpen;
  }

  host::ImportRequest request;
  request.documentPath = source;
  request.rows = options.rows;
  request.columns = options.columns;
  // The SVG shows the polygons, not the pixels: the smallest depth will do.
  request.depth = task.format == OutputFormat::svg ? 8 : options.depth;
  request.shouldCancel = [] { return CancelRequested(); };
  // Keeps the last total for the closing progress call. It stays 0 if no progress arrives, and
  // that call is then skipped. The callback captures it by reference, so the request must not be
  // used after this function returns.
  uint32_t documentSize = 0;
  if (progress)
    request.onProgress = [&progress, &documentSize](int32_t done, int32_t total) {
      documentSize = uint32_t(total);
      progress(uint32_t(done), documentSize);
    };

  // Declared before svg, hence destroyed after it: the writer works on this file's stream.
  AtomicFile file;
  std::string error;
  std::unique_ptr<SvgWriter> svg;
  host::ImportOutcome outcome;
  if (task.format == OutputFormat::svg) {
    // The paths stream into the file while the plug-in draws.
    if (!file.Open(task.output, &error)) {
      ReportError(output, error);
      return exitCannotWrite;
    }
    svg = std::make_unique<SvgWriter>(file.Stream(), options.columns, options.rows, options.background);
    // Ends with this block, so the observer is already removed when Finish completes the SVG.
    FillObservation observation(svg.get());
    outcome = host::RunImport(plugin.entry, request);
  } else {
    outcome = host::RunImport(plugin.entry, request);
  }

  const ImportFailure failure = FirstFailure(outcome);
  if (failure.code != 0) return ReportImportFailure(task, failure);
  if (CancelRequested()) {  // interrupted after the plug-in's last cancel check
    ReportError(document, "cancelled");
    return exitCancelled;
  }

  // The plug-in reports progress at each stroke start, and only there.
  if (outcome.progress.empty()) {
    // An import without strokes fails only under strict; otherwise the output is still written,
    // with a warning unless quiet is set.
    if (options.strict) {
      ReportError(document, kNoStrokes);
      return exitImportFailed;
    }
    if (!options.quiet) ReportError("warning: " + document, kNoStrokes);
  }

  if (svg) {
    if (!svg->Finish()) {
      ReportError(output, svg->WriteErrno() != 0 ? std::string("cannot write SVG: ") + std::strerror(svg->WriteErrno())
                                                   : std::string("cannot write SVG"));
      return exitCannotWrite;
    }
  } else {
    // Asked only for raster output; the SVG is made of the observed fills and needs no delivered
    // pixels.
    if (!outcome.delivered) {
      ReportError(document, "image too large: the host did not take " + std::to_string(options.rows) +
                                " x " + std::to_string(options.columns) + " pixels (rows x columns)");
      return exitNoResources;
    }
    const host::DeliveredImage& image = outcome.image;
    ImageView view;
    view.width = image.columns;
    view.height = image.rows;
    view.depth = image.depth;
    view.data = image.samples.data();
    // Rows are packed without padding: 100 columns of four 2-byte samples take 800 bytes.
    view.rowBytes = size_t(image.columns) * 4 * size_t(image.BytesPerSample());
    // The row converters walk the buffer by these sizes without checking them, so a shorter buffer
    // would be read past its end.
    if (image.rows != options.rows || image.columns != options.columns ||
        image.samples.size() != view.rowBytes * size_t(image.rows)) {
      ReportError(document, "import failed: the delivered image is not the size asked for");
      return exitImportFailed;
    }
    if (!file.Open(task.output, &error, task.format == OutputFormat::tiff) ||
        !WriteRaster(file, task, view, options, &error)) {
      ReportError(output, error);
      return exitCannotWrite;
    }
  }

  // Last point at which an interrupt can still keep the output from being committed.
  if (CancelRequested()) {
    ReportError(document, "cancelled");
    return exitCancelled;
  }
  if (!file.Commit(&error)) {
    ReportError(output, error);
    return exitCannotWrite;
  }
  // The plug-in reports progress at stroke starts only; the rest of the
  // document has been read by now.
  if (progress && documentSize) progress(documentSize, documentSize);
  return exitOk;
}

}  // namespace daubly_render
