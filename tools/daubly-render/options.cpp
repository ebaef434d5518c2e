#include "tools/daubly-render/options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tools/daubly-render/exit_status.h"

#ifndef DAUBLY_VERSION
#define DAUBLY_VERSION "0.0.0"
#endif

namespace daubly_render {
namespace {

// The plug-in accepts 1 to 2000000 pixels per side.
constexpr int32_t kMaxSide = 2000000;

constexpr const char* kUsage = "usage: daubly-render [options] DOC...";

struct NamedColor {
  const char* name;
  Rgb8 rgb;
};
constexpr NamedColor kColorNames[] = {
    {"white", {255, 255, 255}}, {"black", {0, 0, 0}},   {"gray", {128, 128, 128}},
    {"grey", {128, 128, 128}},  {"red", {255, 0, 0}},   {"green", {0, 128, 0}},
    {"blue", {0, 0, 255}},      {"paper", {250, 246, 236}},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Rounds a side for --scale; nullopt when it leaves the plug-in's range.
std::optional<int32_t> ScaledSide(double base, double scale) {
  const double side = std::round(base * scale);
  if (!(side >= 1.0 && side <= kMaxSide)) return std::nullopt;
  return static_cast<int32_t>(side);
}

}  // namespace

int UsageError(const std::string& message) {
  std::fprintf(stderr, "daubly-render: %s\n%s\nTry 'daubly-render --help' for the options.\n",
               message.c_str(), kUsage);
  return exitUsage;
}

const char* FormatName(OutputFormat format) {
  switch (format) {
    case OutputFormat::png: return "png";
    case OutputFormat::tiff: return "tiff";
    case OutputFormat::pam: return "pam";
    case OutputFormat::svg: return "svg";
  }
  return "png";
}

std::optional<OutputFormat> FormatFromName(const std::string& name) {
  const std::string n = Lower(name);
  if (n == "png") return OutputFormat::png;
  if (n == "tiff" || n == "tif") return OutputFormat::tiff;
  if (n == "pam") return OutputFormat::pam;
  if (n == "svg") return OutputFormat::svg;
  return std::nullopt;
}

std::optional<OutputFormat> FormatFromPath(const std::string& path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  if (ext.size() < 2) return std::nullopt;
  return FormatFromName(ext.substr(1));
}

std::optional<Rgb8> ParseColor(const std::string& text) {
  if (!text.empty() && text[0] == '#') {
    const std::string hex = text.substr(1);
    int d[6];
    if (hex.size() == 3) {
      for (int i = 0; i < 3; ++i) d[2 * i] = d[2 * i + 1] = HexDigit(hex[i]);
    } else if (hex.size() == 6) {
      for (int i = 0; i < 6; ++i) d[i] = HexDigit(hex[i]);
    } else {
      return std::nullopt;
    }
    for (int v : d)
      if (v < 0) return std::nullopt;
    return Rgb8{uint8_t(d[0] * 16 + d[1]), uint8_t(d[2] * 16 + d[3]), uint8_t(d[4] * 16 + d[5])};
  }
  const std::string n = Lower(text);
  for (const NamedColor& c : kColorNames)
    if (n == c.name) return c.rgb;
  return std::nullopt;
}

ParseResult ParseCommandLine(int argc, char** argv) {
  ParseResult parsed;
  RenderOptions& o = parsed.options;

  CLI::App app{"Render Daubly paintings to images through the Daubly Acquire plug-in.",
               "daubly-render"};
  app.set_version_flag("--version", "daubly-render " DAUBLY_VERSION);
  app.footer(
      "Output: one document writes OUT (default <name>.<format> here); several write\n"
      "<name>.<format> each into the directory OUT (created if missing).\n"
      "Exit status: 0 done, 1 import failed, 2 usage error, 3 document cannot be\n"
      "opened, 4 out of memory or size not possible, 5 output cannot be written,\n"
      "6 plug-in cannot be loaded, 130 cancelled.");

  std::string formatText, backgroundText;
  double scale = 0.0;
  app.add_option("DOC", o.documents, "Daubly documents (text or binary)")->required();
  app.add_option("-o,--output", o.output, "output file, or directory for several documents")
      ->type_name("OUT");
  auto* rows = app.add_option("--rows", o.rows, "image height in pixels (default 768)")
                   ->type_name("R")
                   ->check(CLI::Range(1, kMaxSide));
  auto* columns = app.add_option("--columns", o.columns, "image width in pixels (default 1024)")
                      ->type_name("C")
                      ->check(CLI::Range(1, kMaxSide));
  app.add_option("--scale", scale, "size as a multiple of 1024 x 768")
      ->type_name("S")
      ->check(CLI::PositiveNumber)
      ->excludes(rows)
      ->excludes(columns);
  app.add_option("--depth", o.depth, "bits per channel: 8, 16 or 32 (default 8)")
      ->type_name("BITS")
      ->check(CLI::IsMember({8, 16, 32}));
  app.add_option("--format", formatText, "png, tiff, pam or svg (default: from OUT's extension)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"png", "tiff", "tif", "pam", "svg"}, CLI::ignore_case));
  app.add_option("--background", backgroundText,
                 "flatten onto COLOR (#rrggbb, or white, black, gray, red, green, blue, paper)")
      ->type_name("COLOR")
      ->check(
          [](const std::string& s) { return ParseColor(s) ? std::string() : "not a colour: " + s; });
  app.add_option("--plugin", o.plugin,
                 "the plug-in module (default: DaublyAcquire.so beside the tool, then ../lib/daubly/)")
      ->type_name("PATH");
  app.add_option("-j,--jobs", o.jobs, "documents rendered in parallel processes (default 1)")
      ->type_name("N")
      ->check(CLI::Range(1, 256));
  app.add_flag("-q,--quiet", o.quiet, "no progress bar or messages, only errors");
  app.add_flag("--check", o.check,
               "read each document and report what its reader skips, cuts, completes or clamps; "
               "write nothing");
  app.add_option("--report-fd", o.reportFd, "")->group("")->check(CLI::NonNegativeNumber);

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help and --version
    parsed.exitStatus = app.exit(e);
    return parsed;
  } catch (const CLI::ParseError& e) {
    parsed.exitStatus = UsageError(e.what());
    return parsed;
  }

  if (scale > 0.0) {
    const auto r = ScaledSide(768.0, scale), c = ScaledSide(1024.0, scale);
    if (!r || !c) {
      parsed.exitStatus = UsageError("--scale: the size leaves 1 to 2000000 pixels per side");
      return parsed;
    }
    o.rows = *r;
    o.columns = *c;
  }
  if (!formatText.empty()) o.format = FormatFromName(formatText);
  if (!backgroundText.empty()) o.background = ParseColor(backgroundText);

  parsed.run = true;
  return parsed;
}

std::vector<std::string> WorkerArguments(const RenderOptions& o, const std::string& document,
                                         const std::string& output, int reportFd) {
  std::vector<std::string> args{"--rows",   std::to_string(o.rows),  "--columns",
                                std::to_string(o.columns), "--depth", std::to_string(o.depth)};
  if (o.format) args.insert(args.end(), {"--format", FormatName(*o.format)});
  if (o.background) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", o.background->r, o.background->g,
                  o.background->b);
    args.insert(args.end(), {"--background", hex});
  }
  if (!o.plugin.empty()) args.insert(args.end(), {"--plugin", o.plugin});
  if (o.quiet) args.push_back("--quiet");
  args.insert(args.end(), {"--report-fd", std::to_string(reportFd), "-o", output, "--", document});
  return args;
}

}  // namespace daubly_render
