// The delivered image as a Netpbm PAM file (P7, TUPLTYPE RGB_ALPHA), the
// form in which both hosts — the Windows harness and the native tests —
// write what a plug-in handed over, so that the two can be compared byte for
// byte.
//
// Samples are written as delivered, in the host's channel order R, G, B, A
// and still premultiplied: the file shows exactly what the host received.
// Depth 8 gives MAXVAL 255; depth 16 MAXVAL 65535. Depth 32 (floats, 1.0 =
// full) has no PAM form, so it is written with MAXVAL 65535 as
// PamSampleFromFloat gives. Samples above one byte are big-endian, as PAM
// requires.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/host_driver.h"

// round(v × 65535) in double, half away from zero, clamped to 0..65535; NaN
// gives 0.
uint16_t PamSampleFromFloat(float v);

// The whole file in *out; false, leaving *out empty, when the image cannot be
// written: no pixels, a depth other than 8, 16 or 32, or not exactly
// rows × columns × 4 samples of that depth.
bool EncodePam(const host::DeliveredImage& image, std::vector<uint8_t>* out);

// Writes the file; false when the image cannot be encoded or the file cannot
// be written in full (nothing is left behind then).
bool WritePam(const std::string& path, const host::DeliveredImage& image);
