// The command line of daubly-render, parsed into one plain record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/daubly-render/replay_options.h"

namespace daubly_render {

enum class OutputFormat { png, tiff, pam, svg };

struct Rgb8 {
  uint8_t r, g, b;
};

struct RenderOptions {
  std::vector<std::string> documents;  // "-": standard input
  std::string filesFrom;       // more documents, one a line ("-": standard input)
  bool nulSeparated = false;   // -0: the list's names end in NUL, not line feeds
  std::string output;          // empty: <stem>.<ext> in the current directory; "-": standard output
  int32_t rows = 768;
  int32_t columns = 1024;
  int32_t depth = 8;
  std::optional<OutputFormat> format;  // unset: from the output's extension
  std::optional<Rgb8> background;      // set: flatten instead of keeping alpha
  std::string plugin;                  // empty: the default search
  int jobs = 1;
  bool quiet = false;
  bool strict = false;  // a document without strokes is a failure
  bool check = false;   // read and report findings, write nothing
  int reportFd = -1;  // internal: a worker process reports progress here
  ReplayOptions replay;
};

// Outcome of parsing: run, or exit at once with the status given (after
// --help / --version, or a usage error already printed).
struct ParseResult {
  bool run = false;
  int exitStatus = 0;
  RenderOptions options;
};

ParseResult ParseCommandLine(int argc, char** argv);

// Prints a one-line usage error with the usage; returns the usage status.
int UsageError(const std::string& message);

// The arguments that make a worker process render one document exactly as
// this process would, reporting progress to reportFd.
std::vector<std::string> WorkerArguments(const RenderOptions& options, const std::string& document,
                                         const std::string& output, int reportFd);

const char* FormatName(OutputFormat format);
std::optional<OutputFormat> FormatFromName(const std::string& name);
std::optional<OutputFormat> FormatFromPath(const std::string& path);

// "#rrggbb", "#rgb" or a colour name; nullopt if it is neither.
std::optional<Rgb8> ParseColor(const std::string& text);

}  // namespace daubly_render
