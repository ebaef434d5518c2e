/*
 * Checks documents by letting the readers paint them into a throwaway port, while an observer
 * prints and counts what they report. CheckDocuments starts the graphics library, builds one
 * CheckOutput shared by the whole run, passes the documents through CheckDocument in turn and
 * folds their results into one exit status. Findings are printed as the reader reports them, and
 * the summary with the totals follows. The library has to be started before the output is made and
 * shut down after it is destroyed.
 */
#include "tools/daubly-render/check_mode.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "protocol/quor/quor_entry.h"
#include "src/brush/painter.h"
#include "src/document/document_reader.h"
#include "src/graphics/binding.h"
#include "src/graphics/vexil_port.h"
#include "tools/daubly-render/exit_status.h"
#include "tools/daubly-render/interrupt.h"

namespace daubly_render {
namespace {

constexpr int32_t kCanvasHeight = 1024;
constexpr int32_t kCanvasWidth = 768;

// Findings as compiler warnings, counted.
class PrintedFindings final : public ReadDiagnostics {
 public:
  explicit PrintedFindings(const std::string& document) : document_(document) {}

  void Found(const Finding& finding) override {
    ++findings_;
    // Binary findings are placed by offset and text ones by line, so the same number 12 prints as
    // "name:@12:" or "name:12:".
    std::printf(finding.binary ? "%s:@%" PRIu64 ": warning: %s\n" : "%s:%" PRIu64 ": warning: %s\n",
                document_.c_str(), finding.where, finding.message.c_str());
  }
  void Counted(const DocumentCounts& counts) override { counts_ = counts; }

  // A finding about the document as a whole, with no line or offset.
  void FoundInDocument(const char* message) {
    ++findings_;
    std::printf("%s: warning: %s\n", document_.c_str(), message);
  }

  uint64_t Findings() const { return findings_; }
  const DocumentCounts& Counts() const { return counts_; }

 private:
  // Held by reference, so the string given to the constructor must outlive this object; a
  // temporary would dangle.
  const std::string& document_;
  uint64_t findings_ = 0;
  DocumentCounts counts_;
};

// No progress to show; an interrupt stops the check at the next stroke start.
class InterruptListener final : public ReadProgress {
 public:
  void StrokeStarted(uint32_t, uint32_t) override {}
  // The qualification matters: an unqualified call would find this member first and recurse
  // without end.
  bool CancelRequested() override { return daubly_render::CancelRequested(); }
};

// Only exactly 1 takes the singular: 0 gives "0 dries", 1 gives "1 dry".
std::string Count(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void PrintSummary(const std::string& document, uint64_t bytes, const PrintedFindings& found) {
  const DocumentCounts& c = found.Counts();
  std::printf("%s: %s, %s: %s, %s, %s, %s, %s, %s; %s\n", document.c_str(),
              c.binary ? "binary" : "text", Count(bytes, "byte", "bytes").c_str(),
              Count(c.strokes, "stroke", "strokes").c_str(), Count(c.points, "point", "points").c_str(),
              Count(c.steps, "step", "steps").c_str(), Count(c.dries, "dry", "dries").c_str(),
              Count(c.undos, "undo", "undos").c_str(), Count(c.redos, "redo", "redos").c_str(),
              found.Findings() == 0 ? "no findings" : Count(found.Findings(), "finding", "findings").c_str());
}

// The output the readers' painter draws into: one pixel, the canvas scaled
// to fit, so that drawing costs next to nothing.
struct CheckOutput {
  // Needs a started graphics library, since the colour space, image and port are all made here,
  // each from the one before.
  CheckOutput() {
    space = Quor_T_NMT::NewBaseColorSpace(1, true, true, false, false, false);
    const int32_t bounds[4] = {0, 0, 1, 1};
    image = Quor_T_NMT::NewAlloc(space, bounds, 32, 0, 0, 0, 0, Quor_T_NMT::ObjectRef(), 0);
    port = std::make_unique<Quor_T_NMT::PortRef>(Quor_T_NMT::NewImagePort(image).Get());
    // Scaled by the longer side, 1/1024, the 1024 by 768 canvas covers 1 by 0.75 of the pixel and
    // so stays inside it.
    const float scale = 1.0f / static_cast<float>(kCanvasHeight);
    const float matrix[6] = {scale, 0.0f, 0.0f, scale, 0.0f, 0.0f};
    Vexil::SetAlpha(*port, 1.0f);
    Vexil::SetBlendingMode(*port, 0);
    Vexil::SetMatrix(*port, matrix);
  }

  // Members are destroyed in reverse order, so the port goes before the image it draws into, and
  // the image before its colour space.
  Quor_T_NMT::ObjectRef space;
  Quor_T_NMT::ObjectRef image;
  std::unique_ptr<Quor_T_NMT::PortRef> port;
};

// All of standard input; false (errno set) when it cannot be read to its end.
bool ReadStandardInput(std::string* bytes) {
  char buffer[65536];
  // A zero count means either end of input or an error; ferror below tells them apart.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) bytes->append(buffer, n);
  return !std::ferror(stdin);
}

// Findings yield exitImportFailed, which CheckDocuments treats apart from real failures such as a
// document that cannot be opened.
ExitStatus CheckDocument(const CheckOutput& output, const std::string& document, bool quiet) {
  const bool fromInput = document == "-";
  const std::string name = fromInput ? "<stdin>" : document;
  PrintedFindings found(name);
  InterruptListener interrupt;
  const ReadObservers observers{.progress = &interrupt, .diagnostics = &found};
  ReadResult result;
  std::uintmax_t bytes = 0;
  std::string input;
  if (fromInput && !ReadStandardInput(&input)) {
    std::fprintf(stderr, "daubly-render: standard input: cannot read: %s\n", std::strerror(errno));
    return exitCannotOpen;
  }
  {
    Painter painter(kCanvasHeight, kCanvasWidth, *output.port);
    if (fromInput) {
      bytes = input.size();
      result = ReadDocumentBytes(painter, input, observers);
    } else {
      result = ReadDocument(painter, document.c_str(), observers);
      std::error_code ec;
      bytes = std::filesystem::file_size(document, ec);
      // On failure file_size returns the largest uintmax_t, which the summary would otherwise
      // print as the size.
      if (ec) bytes = 0;
    }
  }
  // Pushes out the findings first, so that they come before any message on unbuffered standard
  // error when both go to the same place.
  std::fflush(stdout);
  if (result == ReadResult::unopened) {
    std::error_code ec;
    const char* why = !std::filesystem::exists(document, ec) ? "no such file"
                      : std::filesystem::is_directory(document, ec) ? "a directory"
                                                                     : "cannot be read";
    std::fprintf(stderr, "daubly-render: %s: document cannot be opened: %s\n", document.c_str(), why);
    return exitCannotOpen;
  }
  // Leaves before the stroke check and the summary, as the counts of an interrupted read say
  // nothing about the whole document.
  if (result == ReadResult::cancelled) {
    std::fprintf(stderr, "daubly-render: %s: interrupted\n", name.c_str());
    return exitCancelled;
  }
  // What a render warns of (render_document.cpp), and --strict refuses.
  if (found.Counts().strokes == 0) found.FoundInDocument("no strokes found (is it a Daubly document?)");
  // Comes after the check for strokes, so that its finding is included in the total.
  if (!quiet) {
    PrintSummary(name, bytes, found);
    std::fflush(stdout);
  }
  return found.Findings() == 0 ? exitOk : exitImportFailed;
}

}  // namespace

int CheckDocuments(const std::vector<std::string>& documents, bool quiet) {
  if (!Quor_T_NMT::Bootstrap(QuorGetLookupProc())) {
    std::fprintf(stderr, "daubly-render: the graphics library cannot be started\n");
    return exitNoResources;
  }
  // Holds the first real failure, or a cancel. Findings are kept aside and count only if nothing
  // failed: results of 1, 3 and 4 end as 3.
  ExitStatus status = exitOk;
  bool findings = false;
  bool failed = false;
  {
    const CheckOutput output;
    for (const std::string& document : documents) {
      ExitStatus one;
      // Caught per document, so that one that throws does not keep the rest from being checked.
      try {
        one = CheckDocument(output, document, quiet);
      } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "daubly-render: %s: out of memory\n", document.c_str());
        one = exitNoResources;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "daubly-render: %s: %s\n", document.c_str(), e.what());
        one = exitNoResources;
      }
      // A cancel replaces an earlier failure and skips the remaining documents.
      if (one == exitCancelled) {
        status = exitCancelled;
        break;
      }
      if (one == exitImportFailed) {
        findings = true;
      } else if (one != exitOk && !failed) {
        failed = true;
        status = one;
      }
    }
  }
  // The block above has ended, so the port, image and colour space are already released.
  Quor_T_NMT::Shutdown();
  if (status == exitOk && findings) status = exitImportFailed;
  return status;
}

}  // namespace daubly_render
