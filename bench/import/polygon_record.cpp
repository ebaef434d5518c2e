/*
 * Saves fills as raw binary records and loads them back, both sides going through the fields in
 * the same order. A write error is remembered and makes later writes do nothing, so a caller
 * learns of it from Close. The reader sizes its arrays from the two counts, which therefore
 * precede them.
 */
#include "bench/import/polygon_record.h"

#include <cstring>

namespace daubly_bench {

namespace {

constexpr char kMagic[4] = {'D', 'B', 'P', 'L'};

}  // namespace

PolygonWriter::~PolygonWriter() { Close(); }

bool PolygonWriter::Open(const std::string& path) {
  Close();
  failed_ = false;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  failed_ = std::fwrite(kMagic, 1, 4, file_) != 4;
  return !failed_;
}

void PolygonWriter::Write(const float* xy, uint32_t pointCount, const uint32_t* contourEnds,
                          uint32_t contourCount, const float matrix[6], const float argb[4],
                          float alpha) {
  // After a failed write nothing more is appended, as the file may end inside a record. A triangle
  // with one contour takes 24 + 16 + 4 + 8 + 4 + 24 = 80 bytes.
  if (!file_ || failed_) return;
  bool ok = std::fwrite(matrix, sizeof(float), 6, file_) == 6;
  ok = ok && std::fwrite(argb, sizeof(float), 4, file_) == 4;
  ok = ok && std::fwrite(&alpha, sizeof(float), 1, file_) == 1;
  ok = ok && std::fwrite(&pointCount, sizeof(uint32_t), 1, file_) == 1;
  ok = ok && std::fwrite(&contourCount, sizeof(uint32_t), 1, file_) == 1;
  ok = ok && std::fwrite(contourEnds, sizeof(uint32_t), contourCount, file_) == contourCount;
  ok = ok && std::fwrite(xy, sizeof(float), 2 * size_t{pointCount}, file_) == 2 * size_t{pointCount};
  failed_ = !ok;
}

bool PolygonWriter::Close() {
  if (!file_) return !failed_;
  // Buffered bytes may reach the disk only here, so fclose can be the first call to fail.
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

bool ReadPolygons(const std::string& path, std::vector<RecordedFill>& fills) {
  fills.clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char magic[4];
  bool ok = std::fread(magic, 1, 4, file) == 4 && std::memcmp(magic, kMagic, 4) == 0;
  while (ok) {
    RecordedFill fill;
    const size_t got = std::fread(fill.matrix, sizeof(float), 6, file);
    if (got == 0 && std::feof(file)) break;  // the end
    ok = got == 6;
    if (!ok) break;
    uint32_t counts[2];
    // The counts are bounded before the resizes below, so a corrupt count cannot ask for more than
    // 2^25 floats.
    ok = std::fread(fill.argb, sizeof(float), 4, file) == 4 &&
         std::fread(&fill.alpha, sizeof(float), 1, file) == 1 &&
         std::fread(counts, sizeof(uint32_t), 2, file) == 2 && counts[0] <= (1u << 24) &&
         counts[1] <= (1u << 24);
    if (!ok) break;
    fill.contourEnds.resize(counts[1]);
    fill.xy.resize(2 * size_t{counts[0]});
    ok = std::fread(fill.contourEnds.data(), sizeof(uint32_t), counts[1], file) == counts[1] &&
         std::fread(fill.xy.data(), sizeof(float), fill.xy.size(), file) == fill.xy.size();
    // Fills read before a malformed record stay in the vector even though the result is false.
    if (ok) fills.push_back(std::move(fill));
  }
  std::fclose(file);
  return ok;
}

}  // namespace daubly_bench
