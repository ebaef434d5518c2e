// The polygon-fill fuzz target: random paths (far, tiny, huge,
// self-intersecting, non-finite) filled through every span-blend path of the
// stand-in graphics library's filler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Empty when the fill of the decoded input holds every property: every span
// path gives the same bytes, nothing past a row's last pixel is written, a
// path with a non-finite device point draws nothing, and a path on the
// subpixel grid covers each pixel by its exact winding area (within the
// rounding of the edges through that pixel). Otherwise what broke.
std::string CheckPolygonFill(const uint8_t* data, size_t size);

// CheckPolygonFill for libFuzzer: aborts, with the message on stderr, when
// a property breaks.
int FuzzPolygonFill(const uint8_t* data, size_t size);
