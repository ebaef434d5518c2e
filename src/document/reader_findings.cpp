/*
 * Turns the settings, strokes and points a reader replays into findings and counts for the sink.
 * Each setting is checked when made, then held as pending until a stroke start or point marks it
 * used; one that is replaced, or left at the document's end, without that is reported at the place
 * it was made. Stroke starts also look for a brush that paints nothing. The reader must call At
 * before a line's other calls, and Finish last, since that hands over the counts.
 */
#include "src/document/reader_findings_p.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

constexpr std::size_t kQuotedLength = 24;

// Indexed by Setting, so the order must match that enum.
const char* const kSettingNames[] = {"colour", "diameter", "opacity"};

}  // namespace

std::string FindingLog::Number(float value) {
  char text[32];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  return std::string(text, r.ptr);
}

std::string FindingLog::Quote(const char* text) {
  std::string quoted = "\"";
  std::size_t length = 0;
  for (; text[length] != '\0' && length < kQuotedLength; ++length) {
    // Unsigned, so that a byte from 0x80 up is not sign-extended when formatted: 0xE9 gives \xe9.
    const unsigned char c = static_cast<unsigned char>(text[length]);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      quoted += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      quoted += escaped;
    }
  }
  // A byte is left here only if the limit ended the loop. The limit counts bytes of text, not of
  // output, where one byte can take four characters.
  if (text[length] != '\0') quoted += "...";
  return quoted + "\"";
}

// Uses sink_ untested, because the inline callers in the header have ruled out null. The place is
// a parameter since an unused setting is reported where it was made, not at where_.
void FindingLog::Report(FindingKind kind, uint64_t where, const std::string& message) {
  sink_->Found(Finding{kind, counts_.binary, where, message});
}

void FindingLog::Replace(Setting setting, std::string value) {
  Pending& pending = pending_[setting];
  if (pending.set && !pending.used) {
    const std::string place = counts_.binary ? "the record at @" + std::to_string(where_)
                                             : "line " + std::to_string(where_);
    Report(FindingKind::unusedSetting, pending.where,
           std::string(kSettingNames[setting]) + " " + pending.value + " is never used: " + place +
               " sets another before a stroke");
  }
  pending = Pending{true, false, where_, std::move(value)};
}

void FindingLog::NoteColour(int32_t red, int32_t green, int32_t blue) {
  const int32_t components[3] = {red, green, blue};
  const char* const names[3] = {"red", "green", "blue"};
  for (int i = 0; i < 3; ++i) {
    if (components[i] < 0 || components[i] > 255) {
      Add(FindingKind::settingOutOfRange,
          std::string(names[i]) + " " + std::to_string(components[i]) + " is outside 0 to 255");
    }
  }
  Replace(colour, "(" + std::to_string(red) + ", " + std::to_string(green) + ", " +
                      std::to_string(blue) + ")");
}

void FindingLog::NoteDiameter(const Painter& painter) {
  const float d = painter.brushDiameter;
  if (!std::isfinite(d)) Add(FindingKind::notFinite, "diameter " + Number(d) + " is not a finite number");
  // Makes the next stroke start look at the new value; later starts with the same value stay
  // silent.
  diameterChecked_ = false;
  Replace(diameter, Number(d));
}

void FindingLog::NoteOpacity(const Painter& painter) {
  const float o = painter.brushOpacity;
  if (!std::isfinite(o)) {
    Add(FindingKind::notFinite, "opacity " + Number(o) + " is not a finite number");
  } else if (o < 0.0f || o > 1.0f) {
    Add(FindingKind::settingOutOfRange, "opacity " + Number(o) + " is outside 0 to 1");
  }
  opacityChecked_ = false;
  Replace(opacity, Number(o));
}

void FindingLog::CheckPosition(const char* what, float x, float y) {
  if (std::isfinite(x) && std::isfinite(y)) return;
  Add(FindingKind::notFinite,
      std::string(what) + " (" + Number(x) + ", " + Number(y) + ") is not a finite position");
}

void FindingLog::MarkUsed() {
  // Entries never set are marked too, which is harmless: both reports of unused settings also
  // require set.
  for (Pending& pending : pending_) pending.used = true;
}

void FindingLog::NoteStrokeStart(const Painter& painter, float x, float y) {
  ++counts_.strokes;
  CheckPosition("stroke start", x, y);
  if (!diameterChecked_ && !painter.BrushIsUsable()) {
    if (!pending_[diameter].set) {
      Add(FindingKind::brushPaintsNothing,
          "stroke starts before any diameter is set: a brush of diameter 0 paints nothing");
    } else {
      Add(FindingKind::brushPaintsNothing,
          "stroke starts with diameter " + Number(painter.brushDiameter) +
              ", which paints nothing (a brush paints from diameter " + Number(kMinUsableDiameter) + ")");
    }
  }
  diameterChecked_ = true;
  // Any opacity at or below 0 ends as a transparent dab; NaN is reported
  // where it was set.
  if (!opacityChecked_ && painter.brushOpacity <= 0.0f) {
    if (!pending_[opacity].set) {
      Add(FindingKind::brushPaintsNothing,
          "stroke starts before any opacity is set: a brush of opacity 0 paints nothing");
    } else {
      Add(FindingKind::brushPaintsNothing,
          "stroke starts with opacity " + Number(painter.brushOpacity) + ", which paints nothing");
    }
  }
  opacityChecked_ = true;
  MarkUsed();
}

void FindingLog::NoteStrokePoint(float x, float y) {
  // Tested before the point is counted, so a document that opens with three points gets this
  // finding once.
  if (counts_.strokes == 0 && counts_.points == 0) {
    Add(FindingKind::pointBeforeStroke,
        "stroke point before any stroke start: the brush walks from document point (0, 1023)");
  }
  ++counts_.points;
  CheckPosition("stroke point", x, y);
  MarkUsed();
}

void FindingLog::NoteFinish(bool documentEnded) {
  // A cancelled reading skips this, since a stroke further on might have used the settings; the
  // counts are sent either way.
  if (documentEnded) {
    for (int setting = 0; setting < settingCount; ++setting) {
      const Pending& pending = pending_[setting];
      if (pending.set && !pending.used) {
        Report(FindingKind::unusedSetting, pending.where,
               std::string(kSettingNames[setting]) + " " + pending.value +
                   " is never used: no stroke follows");
      }
    }
  }
  sink_->Counted(counts_);
}
