/*
 * Turns the argument vector into a RenderOptions record, and such a record back into arguments for
 * a worker process. ParseCommandLine lets CLI11 collect the words, holds numbers, formats and
 * colours as text, then checks them with the small parsers above it so that a message can name the
 * option and its range. The first problem goes through UsageError to standard error and ends
 * parsing with run still false. Every way of giving a size ends as rows and columns, the form
 * WorkerArguments writes. Its strings must therefore stay acceptable to ParseCommandLine.
 */
#include "tools/daubly-render/options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tools/daubly-render/exit_status.h"

#ifndef DAUBLY_VERSION
// Used when the build defines no version. Any replacement must be a string literal, because
// --version joins it to the program name by literal concatenation.
#define DAUBLY_VERSION "0.0.0"
#endif

namespace daubly_render {
namespace {

// The plug-in accepts 1 to 2000000 pixels per side.
constexpr int32_t kMaxSide = 2000000;

constexpr const char* kUsage = "usage: daubly-render [options] DOC...";

// Names must be in lower case: ParseColor lowers the user's text before comparing, so a capital
// here would never match.
struct NamedColor {
  const char* name;
  Rgb8 rgb;
};
constexpr NamedColor kColorNames[] = {
    {"white", {255, 255, 255}}, {"black", {0, 0, 0}},   {"gray", {128, 128, 128}},
    {"grey", {128, 128, 128}},  {"red", {255, 0, 0}},   {"green", {0, 128, 0}},
    {"blue", {0, 0, 255}},      {"paper", {250, 246, 236}},
};

// Returns 0 to 15, or -1 for anything that is not a hex digit, so callers must test the sign
// before using the result.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // The cast keeps bytes above 127 from reaching tolower as negative numbers, which is undefined
  // behaviour.
  c = char(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A whole number within [lo, hi]; otherwise the reason, in the user's terms.
bool ParseWhole(const std::string& option, const std::string& text, int64_t lo, int64_t hi,
                int64_t* value, std::string* error) {
  int64_t v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  // Requiring ptr to reach the end refuses trailing text such as "8x". from_chars also takes no
  // leading space or plus sign, so "+5" is refused too. *value is written only on success.
  if (ec == std::errc() && ptr == end && !text.empty()) {
    if (v >= lo && v <= hi) {
      *value = v;
      return true;
    }
    *error = option + ": " + text + " is out of range (" + std::to_string(lo) + " to " +
             std::to_string(hi) + ")";
    return false;
  }
  // The integer has failed by now; this second parse only chooses the message. "8.5" is a number
  // but not a whole one, "abc" is no number, and a run of digits too long for int64_t counts as
  // the former.
  double d = 0;
  const auto [dptr, dec] = std::from_chars(text.data(), end, d);
  if (ec == std::errc::result_out_of_range || (dec == std::errc() && dptr == end && !text.empty()))
    *error = option + ": " + text + " is not a whole number from " + std::to_string(lo) + " to " +
             std::to_string(hi);
  else
    *error = option + ": '" + text + "' is not a number";
  return false;
}

// A side of the image: 1 to kMaxSide pixels.
bool ParseSide(const std::string& option, const std::string& text, int32_t* side, std::string* error) {
  // Left unset on purpose: it is read only after ParseWhole returns true, which means it was
  // written. The limit kMaxSide also makes the narrowing to int32_t lossless.
  int64_t v;
  if (!ParseWhole(option, text, 1, kMaxSide, &v, error)) return false;
  *side = int32_t(v);
  return true;
}

// The other side of a painting of the canvas's shape (768 rows to 1024
// columns), rounded; nullopt when it leaves 1..kMaxSide.
std::optional<int32_t> ProportionalSide(int64_t given, int64_t givenUnits, int64_t otherUnits) {
  // Doubling both parts keeps the rounding in integers. A width of 2 gives (2 * 768 * 2 + 1024) /
  // 2048 = 2, from an exact 1.5. The products need 64 bits: 2000000 * 1024 * 2 is already past
  // int32_t.
  const int64_t side = (given * otherUnits * 2 + givenUnits) / (givenUnits * 2);  // half up
  // A height above 1500000 ends here, since its width at 4:3 passes 2000000.
  if (side < 1 || side > kMaxSide) return std::nullopt;
  return int32_t(side);
}

// Rounds a side for --scale; nullopt when it leaves the plug-in's range.
std::optional<int32_t> ScaledSide(double base, double scale) {
  const double side = std::round(base * scale);
  // Written as a negated range test so that NaN fails too, and done before the cast, which is
  // undefined for a double that does not fit int32_t.
  if (!(side >= 1.0 && side <= kMaxSide)) return std::nullopt;
  return static_cast<int32_t>(side);
}

// Built from the table so that the error message for --background follows it when a colour is
// added.
std::string ColorNames() {
  std::string names;
  for (const NamedColor& c : kColorNames) {
    if (!names.empty()) names += ", ";
    names += c.name;
  }
  return names;
}

}  // namespace

// Writes to standard error because standard output may be carrying the image. The caller passes
// the returned status on as the exit status.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "daubly-render: %s\n%s\nTry 'daubly-render --help' for the options.\n",
               message.c_str(), kUsage);
  return exitUsage;
}

// FormatFromName must accept each string returned here, since WorkerArguments passes it on as the
// value of --format.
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
  // Case is ignored, so "PNG" and a path ending in ".TIF" both work.
  const std::string n = Lower(name);
  if (n == "png") return OutputFormat::png;
  if (n == "tiff" || n == "tif") return OutputFormat::tiff;
  if (n == "pam") return OutputFormat::pam;
  if (n == "svg") return OutputFormat::svg;
  return std::nullopt;
}

std::optional<OutputFormat> FormatFromPath(const std::string& path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  // extension() keeps the dot: "a.png" gives ".png", while "a" gives nothing and "a." gives just
  // the dot. The last two hold no format name.
  if (ext.size() < 2) return std::nullopt;
  return FormatFromName(ext.substr(1));
}

std::optional<Rgb8> ParseColor(const std::string& text) {
  if (!text.empty() && text[0] == '#') {
    const std::string hex = text.substr(1);
    int d[6];
    if (hex.size() == 3) {
      // The short form doubles each digit: "#fa0" becomes f f a a 0 0, which is 255, 170, 0.
      for (int i = 0; i < 3; ++i) d[2 * i] = d[2 * i + 1] = HexDigit(hex[i]);
    } else if (hex.size() == 6) {
      for (int i = 0; i < 6; ++i) d[i] = HexDigit(hex[i]);
    } else {
      return std::nullopt;
    }
    // Must come before the bytes are put together, as a -1 from HexDigit would otherwise blend
    // into a plausible colour.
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
  // Starts with run false and the defaults of RenderOptions. CLI11 writes some options straight
  // into it through o, so it has to outlive the parse.
  ParseResult parsed;
  RenderOptions& o = parsed.options;

  CLI::App app{"Render Daubly paintings to images through the Daubly Acquire plug-in.",
               "daubly-render"};
  app.set_version_flag("--version", "daubly-render " DAUBLY_VERSION);
  // An option given again overrides the earlier value (the output excepted).
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.footer(
      "Sizes are rows x columns (height x width); the canvas is 768 x 1024 units.\n"
      "Limits, checked before rendering: 1 to 2000000 pixels a side; at most\n"
      "268435456 pixels (the host); PNG at most 1000000 pixels a side.\n"
      "Output: one document writes OUT (default <name>.<format> here; '-' is\n"
      "standard output, PNG unless --format); several write <name>.<format> each\n"
      "into the directory OUT (created if missing). DOC '-' reads standard input.\n"
      "Exit status: 0 done, 1 import failed (or no strokes with --strict, or\n"
      "findings with --check), 2 usage error, 3 document cannot be opened, 4 image\n"
      "too large, out of memory or a host service missing, 5 output cannot be\n"
      "written, 6 plug-in cannot be loaded, 7 the time-lapse's encoder is missing,\n"
      "130 cancelled (SIGINT, SIGTERM); other signals end it as 128 + the signal's\n"
      "number.");

  // Values arrive as text so that the checks after the parse can word their own errors and quote
  // exactly what was typed.
  std::string rowsText, columnsText, widthText, heightText, scaleText, depthText, jobsText,
      formatText, backgroundText, reportFdText;
  // Options are added after option_defaults is set because CLI11 applies those defaults only to
  // options created later.
  app.add_option("DOC", o.documents, "Daubly documents (text or binary); '-' is standard input");
  auto* output = app.add_option("-o,--output", o.output,
                                "output file ('-': standard output), or the directory for several "
                                "documents")
                     ->type_name("OUT");
  auto* width = app.add_option("-W,--width", widthText,
                               "image width in pixels; alone, the height keeps the painting's shape")
                    ->type_name("W");
  auto* height = app.add_option("-H,--height", heightText,
                                "image height in pixels; alone, the width keeps the painting's shape")
                     ->type_name("H");
  auto* rows = app.add_option("--rows", rowsText, "image height in pixels, exact (default 768)")
                   ->type_name("R");
  auto* columns = app.add_option("--columns", columnsText, "image width in pixels, exact (default 1024)")
                      ->type_name("C");
  auto* scale = app.add_option("--scale", scaleText, "size as S x (768 x 1024), rounded")->type_name("S");
  app.add_option("--depth", depthText, "bits per channel: 8, 16 or 32 (default 8)")
      ->type_name("BITS:{8,16,32}");
  app.add_option("--format", formatText, "png, tiff, pam or svg (default: from OUT's extension, else png)")
      ->type_name("FORMAT:{png,tiff,tif,pam,svg}");
  app.add_option("--background", backgroundText,
                 "flatten onto COLOR: #rrggbb, #rgb, or white, black, gray, red, green, blue, "
                 "paper (#faf6ec)")
      ->type_name("COLOR");
  auto* filesFrom = app.add_option("--files-from", o.filesFrom,
                                   "more documents, one path a line ('-': standard input)")
                        ->type_name("FILE");
  app.add_flag("-0,--null", o.nulSeparated, "the names in --files-from end in NUL bytes (as xargs -0)");
  app.add_option("--plugin", o.plugin,
                 "the plug-in module (default: DaublyAcquire.so beside the tool, then ../lib/daubly/)")
      ->type_name("PATH");
  app.add_option("-j,--jobs", jobsText, "documents rendered in parallel processes (default 1)")
      ->type_name("N");
  app.add_flag("--strict", o.strict, "a document without strokes fails (exit 1) instead of a warning");
  app.add_flag("-q,--quiet", o.quiet, "no progress bar or messages, only errors");
  app.add_flag("--check", o.check,
               "read each document and report what its reader skips, cuts, completes or clamps; "
               "write nothing");
  // The empty group hides the option from --help; WorkerArguments passes it to worker processes.
  app.add_option("--report-fd", reportFdText, "")->group("");
  // Has to run before app.parse, or the replay options would be unknown words. Their values are
  // checked by CheckReplayOptions at the end.
  AddReplayOptions(app, o.replay);

  // Prints the error at once and returns a copy of parsed with run still false, so each caller can
  // simply return the result.
  auto fail = [&](const std::string& message) {
    parsed.exitStatus = UsageError(message);
    return parsed;
  };
  // CLI11 reports even --help by throwing. Its exception types derive from ParseError, so that
  // handler must stay last or it would take the special cases.
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help and --version
    parsed.exitStatus = app.exit(e);
    return parsed;
  } catch (const CLI::ArgumentMismatch& e) {
    // Keeps only the part before the first colon, the option's name, and replaces CLI11's wording
    // after it.
    const std::string what = e.what();
    return fail(what.substr(0, what.find(':')) + ": needs a value");
  } catch (const CLI::ExtrasError& e) {
    // "The following argument(s) were not expected: A B"
    const std::string what = e.what();
    // Skips past the ": " to the list of words, or keeps the whole text if there is none. The next
    // line cuts it to the first word, so only one is reported.
    std::string extra = what.substr(what.find(": ") == std::string::npos ? 0 : what.find(": ") + 2);
    extra = extra.substr(0, extra.find(' '));
    // A lone "-" does not count as an option, hence the test for more than one character.
    return fail(extra.size() > 1 && extra[0] == '-' ? "unknown option " + extra
                                                    : "unexpected argument " + extra);
  } catch (const CLI::ParseError& e) {
    return fail(e.what());
  }
  // These two are refused rather than overridden, because the take-last policy would silently drop
  // an earlier output or list.
  for (const CLI::Option* once : {output, filesFrom})
    if (once->count() > 1) return fail(once->get_name() + ": given more than once");
  // An empty value (an unset variable in a script) is no value, never the default.
  for (const CLI::Option* option : app.get_options())
    if (!option->get_positional())
      for (const std::string& value : option->results())
        if (value.empty()) return fail(option->get_name() + ": the value is empty");
  if (o.documents.empty() && o.filesFrom.empty())
    return fail("no document given: name one or more DOC, or use --files-from FILE");

  // The size is given one way only.
  const struct {
    bool given;
    const char* names;
  } ways[] = {{scale->count() > 0, "--scale"},
              {width->count() + height->count() > 0, "-W/-H"},
              {rows->count() + columns->count() > 0, "--rows/--columns"}};
  // Compares each pair of ways once. Width with height, or rows with columns, is a single way and
  // passes; --scale with --rows does not.
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (ways[i].given && ways[j].given)
        return fail(std::string(ways[i].names) + " cannot be combined with " + ways[j].names);

  std::string error;
  // Each side is set on its own: --rows 500 alone keeps 1024 columns, without regard to the
  // painting's shape.
  if (rows->count() && !ParseSide("--rows", rowsText, &o.rows, &error)) return fail(error);
  if (columns->count() && !ParseSide("--columns", columnsText, &o.columns, &error)) return fail(error);
  // Zero stands for "not given", which is unambiguous because ParseSide accepts nothing below 1.
  int32_t w = 0, h = 0;
  if (width->count() && !ParseSide("--width", widthText, &w, &error)) return fail(error);
  if (height->count() && !ParseSide("--height", heightText, &h, &error)) return fail(error);
  // With both sides given, they are taken as they are and the shape may change. With one, the
  // other follows from 768 to 1024: a width of 512 gives 384 rows.
  if (w && h) {
    o.columns = w;
    o.rows = h;
  } else if (w) {
    const auto r = ProportionalSide(w, 1024, 768);
    if (!r) return fail("--width: " + widthText + " gives a height outside 1 to 2000000 pixels");
    o.columns = w;
    o.rows = *r;
  } else if (h) {
    const auto c = ProportionalSide(h, 768, 1024);
    if (!c) return fail("--height: " + heightText + " gives a width outside 1 to 2000000 pixels");
    o.rows = h;
    o.columns = *c;
  }
  if (scale->count()) {
    double factor = 0;
    const char* end = scaleText.data() + scaleText.size();
    const auto [ptr, ec] = std::from_chars(scaleText.data(), end, factor);
    if (ec != std::errc() || ptr != end || scaleText.empty())
      return fail("--scale: '" + scaleText + "' is not a number");
    // from_chars reads "inf" and "nan" as valid doubles, so they have to be turned away here.
    if (!std::isfinite(factor)) return fail("--scale: " + scaleText + " is not a finite number");
    if (!(factor > 0.0)) return fail("--scale: " + scaleText + " is not greater than 0");
    // Both sides are rounded separately: 0.5 gives 384 by 512. Too small a factor rounds a side to
    // 0 and is refused, as 0.0005 does with 768 rows.
    const auto r = ScaledSide(768.0, factor), c = ScaledSide(1024.0, factor);
    if (!r || !c) return fail("--scale: " + scaleText + " gives a size outside 1 to 2000000 pixels a side");
    o.rows = *r;
    o.columns = *c;
  }
  // Empty text can only mean the option was absent, since empty values were refused above. The
  // same holds for the four blocks that follow.
  if (!depthText.empty()) {
    int64_t depth = 0;
    // The bounds 1 to 64 are only a coarse filter, and ParseWhole's message is dropped for one
    // that lists the accepted depths. The comparisons run only once depth has been written.
    if (!ParseWhole("--depth", depthText, 1, 64, &depth, &error) ||
        (depth != 8 && depth != 16 && depth != 32))
      return fail("--depth: " + depthText + " is not 8, 16 or 32");
    o.depth = int32_t(depth);
  }
  if (!jobsText.empty()) {
    int64_t jobs = 0;
    if (!ParseWhole("--jobs", jobsText, 1, 256, &jobs, &error)) return fail(error);
    o.jobs = int(jobs);
  }
  if (!reportFdText.empty()) {
    int64_t fd = 0;
    if (!ParseWhole("--report-fd", reportFdText, 0, INT32_MAX, &fd, &error)) return fail(error);
    o.reportFd = int(fd);
  }
  if (!formatText.empty()) {
    // An unset format normally means "take it from the output's extension". Inside this block a
    // name was given, so nullopt can only mean an unknown one.
    o.format = FormatFromName(formatText);
    if (!o.format) return fail("--format: '" + formatText + "' is not png, tiff, pam or svg");
  }
  if (!backgroundText.empty()) {
    o.background = ParseColor(backgroundText);
    if (!o.background)
      return fail("--background: '" + backgroundText + "' is not a colour (#rrggbb, #rgb, or " +
                  ColorNames() + ")");
  }
  // Comes last because it receives the whole record, with size, depth, format and background
  // already settled.
  if (const std::string problem = CheckReplayOptions(o); !problem.empty()) return fail(problem);

  // Reached only when every check has passed; the earlier returns leave run false.
  parsed.run = true;
  return parsed;
}

std::vector<std::string> WorkerArguments(const RenderOptions& o, const std::string& document,
                                         const std::string& output, int reportFd) {
  // Writes the settled size, so a worker need not repeat the arithmetic of --scale or -W. The list
  // starts with the first option and holds no program name.
  std::vector<std::string> args{"--rows",   std::to_string(o.rows),  "--columns",
                                std::to_string(o.columns), "--depth", std::to_string(o.depth)};
  // Left out when unset, so that the worker too picks the format from its output.
  if (o.format) args.insert(args.end(), {"--format", FormatName(*o.format)});
  if (o.background) {
    // Room for '#', six digits and the terminating NUL. The paper colour, 250, 246, 236, becomes
    // "#faf6ec", which ParseColor reads back to the same bytes.
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", o.background->r, o.background->g,
                  o.background->b);
    args.insert(args.end(), {"--background", hex});
  }
  if (!o.plugin.empty()) args.insert(args.end(), {"--plugin", o.plugin});
  if (o.quiet) args.push_back("--quiet");
  if (o.strict) args.push_back("--strict");
  // The "--" ends the options, so a document whose name begins with a dash is still taken as DOC.
  // Anything added after it would be read as a document.
  args.insert(args.end(), {"--report-fd", std::to_string(reportFd), "-o", output, "--", document});
  return args;
}

}  // namespace daubly_render
