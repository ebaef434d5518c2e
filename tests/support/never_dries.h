// A text document of one long stroke of diameter 20 and no step: every dab
// stays wet until the end of the document, so all of its paint is held at
// once. The stroke runs back and forth across the canvas in a triangle wave
// of coprime periods in x and y, about 1.4 canvas units a point (some 120
// blobs of paint per kilobyte of document).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

inline std::string NeverDryingStroke(std::size_t points) {
  std::string text = "c 200 60 40\nd 20\no 1\nf 384 512\n";
  text.reserve(points * 16 + text.size());
  char line[64];
  for (std::size_t i = 0; i < points; ++i) {
    const std::size_t u = i % 1400, v = i % 1900;
    const double x = 40 + static_cast<double>(u < 700 ? u : 1400 - u) * 0.98;
    const double y = 40 + static_cast<double>(v < 950 ? v : 1900 - v) * 0.99;
    std::snprintf(line, sizeof line, "p %.2f %.2f\n", x, y);
    text += line;
  }
  return text;
}
