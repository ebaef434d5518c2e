/*
 * Turns a delivered image into PAM bytes and puts them on disk. The file is encoded whole in
 * memory before the path is opened, so an image that EncodePam refuses leaves an existing file
 * there untouched.
 */
#include "tools/daubly-host/pam_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

uint16_t PamSampleFromFloat(float v) {
  double scaled = double(v) * 65535.0;
  if (!(scaled > 0.0)) return 0;  // also NaN
  if (scaled >= 65535.0) return 65535;
  // 0.5 scales to 32767.5 and gives 32768; adding 0.5 cannot pass 65535, as larger values returned
  // above.
  return uint16_t(std::floor(scaled + 0.5));
}

bool EncodePam(const host::DeliveredImage& image, std::vector<uint8_t>* out) {
  out->clear();
  int depth = image.depth;
  if (image.rows <= 0 || image.columns <= 0 || (depth != 8 && depth != 16 && depth != 32)) return false;
  size_t inBytes = size_t(image.BytesPerSample());
  size_t outBytes = depth == 8 ? 1 : 2;
  uint64_t wanted = uint64_t(image.rows) * uint64_t(image.columns) * 4;  // no overflow below 2^64
  // The remainder is tested too, since division alone would hide a stray tail: with 2-byte
  // samples, 49 bytes also divide to 24.
  if (image.samples.size() % inBytes != 0 || wanted != image.samples.size() / inBytes) return false;
  size_t samples = size_t(wanted);

  std::string header = "P7\nWIDTH " + std::to_string(image.columns) + "\nHEIGHT " +
                       std::to_string(image.rows) + "\nDEPTH 4\nMAXVAL " +
                       (depth == 8 ? "255" : "65535") + "\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  out->reserve(header.size() + samples * outBytes);
  out->assign(header.begin(), header.end());

  const uint8_t* in = image.samples.data();
  if (depth == 8) {
    out->insert(out->end(), in, in + samples);
    return true;
  }
  for (size_t i = 0; i < samples; ++i) {
    uint16_t v;
    if (depth == 16) {
      std::memcpy(&v, in + 2 * i, 2);  // delivered in native (little-endian) order
    } else {
      float f;
      std::memcpy(&f, in + 4 * i, 4);
      v = PamSampleFromFloat(f);
    }
    out->push_back(uint8_t(v >> 8));
    out->push_back(uint8_t(v & 0xFF));
  }
  return true;
}

bool WritePam(const std::string& path, const host::DeliveredImage& image) {
  std::vector<uint8_t> bytes;
  if (!EncodePam(image, &bytes)) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that it runs even after a short write; buffered bytes may fail only
  // here.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}
