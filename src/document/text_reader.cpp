// The text format: one command per line, a lower-case letter and its
// arguments, replayed line by line on the live layer. Finished paint is
// drawn whenever more than 10000 blobs have finished, and once at the end.

#include <cstdint>
#include <cstring>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "src/document/argument_scanner.h"
#include "src/document/document_reader.h"
#include "src/document/document_stream_p.h"
#include "src/document/reader_findings_p.h"
#include "src/document/reader_steps_p.h"

namespace {

constexpr std::size_t kMaxLineLength = 255;
constexpr int32_t kFlushThreshold = 10000;
constexpr float kDocumentYFlip = 1023.0f;

// The arguments of the last line of each letter. A line whose scan converts
// fewer values than its command takes keeps the earlier values for the rest
// (0 before any), so such a line is carried out with determined values.
struct LastArguments {
  int32_t red = 0, green = 0, blue = 0;
  float diameter = 0.0f;
  float opacity = 0.0f;
  float strokeX = 0.0f, strokeY = 0.0f;
  float pointX = 0.0f, pointY = 0.0f;
  int32_t steps = 0;
};

enum class LineRead { line, end, tooLong };

// Reads one line into line (NUL-terminated), dropping its line feed and a
// carriage return right before it; length counts the bytes kept. The end of
// the document: no byte left, or a line longer than kMaxLineLength (the
// rest is not read).
LineRead ReadLine(DocumentStream& source, char (&line)[kMaxLineLength + 1], std::size_t& length) {
  length = 0;
  int c = source.Next();
  if (c < 0) return LineRead::end;
  for (; c >= 0 && c != '\n'; c = source.Next()) {
    if (c == '\r' && source.Peek() == '\n') continue;
    if (length == kMaxLineLength) return LineRead::tooLong;
    line[length++] = static_cast<char>(c);
  }
  line[length] = '\0';
  return LineRead::line;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* SkipBlanks(const char* text) {
  while (IsBlank(*text)) ++text;
  return text;
}

bool IsCommand(char c) { return c != '\0' && std::strchr("cdofpsw", c) != nullptr; }

// The check of a line's first character and its bytes: a line the reader
// skips, or one whose NUL hides the rest of it.
void CheckLine(FindingLog& log, const char* line, std::size_t length) {
  if (std::strlen(line) < length) {
    log.Add(FindingKind::nulByte, "NUL byte in column " + std::to_string(std::strlen(line) + 1) +
                                      ": the rest of the line is not read");
  }
  const unsigned char first = static_cast<unsigned char>(line[0]);
  if (first == '\0' || IsCommand(line[0])) return;
  if (*SkipBlanks(line) == '\0') return;  // only blanks: nothing to skip
  std::string message = "unknown command " + FindingLog::Quote(std::string(1, line[0]).c_str()) + ": line skipped";
  if (std::strncmp(line, "\xEF\xBB\xBF", 3) == 0) {
    message = "unknown command: the line starts with a UTF-8 byte-order mark, which hides its "
              "command letter; save the document without one";
  } else if (first == 0xFF || first == 0xFE) {
    message = "unknown command: the line starts like a UTF-16 document; save it as ASCII or UTF-8";
  } else if (first >= 'A' && first <= 'Z') {
    const char lower = static_cast<char>(first - 'A' + 'a');
    message += IsCommand(lower) ? std::string("; commands are lower case ('") + lower + "')"
                                : std::string("; commands are lower case");
  } else if (IsBlank(line[0]) && IsCommand(*SkipBlanks(line))) {
    message += "; the command letter must be the line's first character";
  }
  log.Add(FindingKind::unknownCommand, message);
}

// What the conversions of one line found, kept only when findings are looked
// for. Declared outside Arguments so that the class is complete where its
// std::optional member needs the default member initialisers.
struct ArgumentNotes {
  std::string values;  // every argument's value, as the line is carried out
  int valueCount = 0;
  std::vector<const char*> missing;  // names of the arguments not converted
  const char* noNumber = "";         // where the first of them failed
  bool stoppedEarly = false;
};

// The arguments of one command line, converted in order. With findings
// looked for, it also notes numbers that stop early, clamped numbers,
// arguments that are missing (and so keep the last line's value) and text
// after the last one.
class Arguments {
 public:
  using Notes = ArgumentNotes;

  Arguments(const char* text, FindingLog& log, char letter, bool& letterSeen)
      : scan_(text), log_(log), letter_(letter), letterSeen_(letterSeen) {
    if (log_.Enabled()) notes_.emplace();
  }

  void Int(int32_t& value, const char* name) {
    const char* start = notes_ ? SkipBlanks(scan_.Cursor()) : nullptr;
    const bool converted = scan_.Int(value);
    if (notes_) Note(converted, start, name, std::to_string(value));
  }

  void Float(float& value, const char* name) {
    const char* start = notes_ ? SkipBlanks(scan_.Cursor()) : nullptr;
    const bool converted = scan_.Float(value);
    if (notes_) Note(converted, start, name, FindingLog::Number(value));
  }

  // After the last argument.
  void End() {
    if (!notes_) return;
    const Notes& n = *notes_;
    const std::string command = std::string("'") + letter_ + "'";
    if (!n.missing.empty()) {
      const bool several = n.missing.size() > 1;
      std::string names;
      for (std::size_t i = 0; i < n.missing.size(); ++i) {
        names += (i == 0 ? "" : i + 1 == n.missing.size() ? " and " : ", ") + std::string(n.missing[i]);
      }
      std::string message = command + " reads as " + (n.valueCount > 1 ? "(" + n.values + ")" : n.values) +
                            ": " + names + (several ? " are" : " is") + " missing";
      if (*n.noNumber != '\0') message += " (" + FindingLog::Quote(n.noNumber) + " is no number)";
      if (letterSeen_) {
        message += several ? "; they keep the last " + command + " line's values"
                           : "; it keeps the last " + command + " line's value";
      } else {
        message += "; with no " + command + " line before, " + (several ? "they are 0" : "it is 0");
      }
      log_.Add(FindingKind::missingArgument, message);
    } else if (!n.stoppedEarly) {
      const char* rest = SkipBlanks(scan_.Cursor());
      if (*rest != '\0') {
        log_.Add(FindingKind::extraText, "text after the arguments is not read: " + FindingLog::Quote(rest));
      }
    }
    letterSeen_ = true;
  }

 private:
  void Note(bool converted, const char* start, const char* name, const std::string& value) {
    Notes& n = *notes_;
    n.values += (n.valueCount++ > 0 ? ", " : "") + value;
    if (!converted) {
      if (n.missing.empty()) n.noNumber = scan_.Cursor();
      n.missing.push_back(name);
      return;
    }
    const std::string number(start, scan_.Cursor());
    switch (scan_.LastFit()) {
      case ArgumentScanner::Fit::clamped:
        log_.Add(FindingKind::numberOutOfRange,
                 FindingLog::Quote(number.c_str()) + " is beyond 32-bit integers: read as " + value);
        break;
      case ArgumentScanner::Fit::underflow:
        log_.Add(FindingKind::numberOutOfRange,
                 FindingLog::Quote(number.c_str()) + " is too small for a float: read as " + value);
        break;
      case ArgumentScanner::Fit::overflow:  // reported with the value that is not finite
      case ArgumentScanner::Fit::exact:
        break;
    }
    const char next = *scan_.Cursor();
    if (next != '\0' && !IsBlank(next)) {
      n.stoppedEarly = true;
      log_.Add(FindingKind::numberStopsEarly, "number " + FindingLog::Quote(number.c_str()) + " stops at " +
                                                  FindingLog::Quote(scan_.Cursor()));
    }
  }

  ArgumentScanner scan_;
  FindingLog& log_;
  const char letter_;
  bool& letterSeen_;
  std::optional<Notes> notes_;
};

}  // namespace

ReadResult ReadTextDocument(Painter& painter, std::istream& stream, uint32_t fileSize,
                            const ReadObservers& observers) {
  DocumentStream source(stream);
  FindingLog log(observers.diagnostics, false);
  LastArguments last;
  bool seen[26] = {};  // a line of this letter came before (findings only)
  char line[kMaxLineLength + 1] = {};
  std::size_t length = 0;
  uint64_t lineNumber = 0;

  for (LineRead read; (read = ReadLine(source, line, length)) != LineRead::end;) {
    log.At(++lineNumber);
    if (read == LineRead::tooLong) {
      log.Add(FindingKind::lineTooLong, "line longer than 255 characters: the document ends here");
      break;
    }
    if (log.Enabled()) CheckLine(log, line, length);
    const char letter = line[0];
    bool& letterSeen = seen[letter >= 'a' && letter <= 'z' ? letter - 'a' : 0];
    switch (letter) {
      case 'c': {
        Arguments args(line + 1, log, letter, letterSeen);
        args.Int(last.red, "red");
        args.Int(last.green, "green");
        args.Int(last.blue, "blue");
        args.End();
        painter.brushColor.r = static_cast<float>(last.red) / 255.0f;
        painter.brushColor.g = static_cast<float>(last.green) / 255.0f;
        painter.brushColor.b = static_cast<float>(last.blue) / 255.0f;
        log.SetColour(last.red, last.green, last.blue);
        break;
      }
      case 'd': {
        Arguments args(line + 1, log, letter, letterSeen);
        args.Float(last.diameter, "the diameter");
        args.End();
        painter.brushRadius = 0.5f * last.diameter;
        painter.brushDiameter = last.diameter;
        log.SetDiameter(painter);
        break;
      }
      case 'o': {
        Arguments args(line + 1, log, letter, letterSeen);
        args.Float(last.opacity, "the opacity");
        args.End();
        painter.brushOpacity = last.opacity;
        log.SetOpacity(painter);
        break;
      }
      case 'f': {
        AnnounceStrokeStart(observers);
        Arguments args(line + 1, log, letter, letterSeen);
        args.Float(last.strokeX, "x");
        args.Float(last.strokeY, "y");
        args.End();

        painter.BeginStroke(Point2{last.strokeX, kDocumentYFlip - last.strokeY});
        log.StrokeStart(painter, last.strokeX, last.strokeY);
        if (StopAtStrokeStart(observers, source.Position(), fileSize)) {
          log.Finish(false);
          return ReadResult::cancelled;
        }
        break;
      }
      case 'p': {
        Arguments args(line + 1, log, letter, letterSeen);
        args.Float(last.pointX, "x");
        args.Float(last.pointY, "y");
        args.End();
        painter.AddPoint(Point2{last.pointX, kDocumentYFlip - last.pointY});
        log.StrokePoint(last.pointX, last.pointY);
        break;
      }
      case 's': {
        Arguments args(line + 1, log, letter, letterSeen);
        args.Int(last.steps, "the count");
        args.End();
        log.Steps(last.steps);
        // A step of a layer without wet blobs changes nothing, and steps
        // never wet a blob again: stopping there keeps the result and ends
        // a huge count promptly.
        PaintLayer& layer = *painter.liveLayer;
        for (int32_t i = 0; i < last.steps && layer.HasWetBlobs(); ++i) layer.Step(Point2{0.0f, 0.0f});
        break;
      }
      case 'w':
        if (log.Enabled() && *SkipBlanks(line + 1) != '\0') {
          log.Add(FindingKind::extraText, "text after 'w' is not read: " + FindingLog::Quote(SkipBlanks(line + 1)));
        }
        log.Dry();
        painter.liveLayer->DryMap();
        break;
      default:
        break;
    }
    if (painter.liveLayer->finishedCount > kFlushThreshold) FlushLiveLayer(painter);
  }

  FinishDocument(painter);
  log.Finish(true);
  return ReadResult::complete;
}
