// One step of the wet-paint simulation: every wet blob's vertices creep over
// wet canvas along their push and the blob's flow, with jitter; moves are
// kept only where both neighbouring edges stay within twice the radius; the
// outline is re-spaced evenly along its length, the opacity follows the
// spread, and one step of life is used up.
//
// The moves are computed four vertices at a time in SSE2; every lane does
// the float operations of the one-vertex code in the same order, so the
// results are the same to the bit.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include <emmintrin.h>

#include "src/paint/distance_limit.h"
#include "src/paint/paint_layer.h"
#include "src/paint/step_workers.h"

namespace {

constexpr float kPushWeight = 0.33329999446868896f;  // A
constexpr float kFlowWeight = 0.666700005531311f;    // B
constexpr float kWetWeight = 0.6000000238418579f;    // W
constexpr float kDriftRadius = 5.0f;

// A step of fewer vertices than this is not worth waking the helpers for.
constexpr std::size_t kParallelVertices = 2048;
// Blobs a participant takes at a time from the step's list.
constexpr std::size_t kJobsPerTake = 8;

// What the step of every blob reads and nobody writes during it.
struct StepInputs {
  const WetMap::View* map;
  float scale;
  float divisor;
  const Vec4* resistance;
  const Vec4* jitter;
  Point2 drift;
};

// The signed map value under the point (x, y) in canvas units, 0 off the map.
// trunc(v) lies in 0 … limit − 1 exactly when −1 < v < limit; NaN fails both.
inline int32_t SampleWetness(const WetMap::View& map, float scale, float x, float y) {
  const float cx = x * scale;
  const float cy = y * scale;
  if (!(cx > -1.0f && cx < static_cast<float>(map.Width()))) return 0;
  if (!(cy > -1.0f && cy < static_cast<float>(map.Height()))) return 0;
  return map.At(static_cast<int32_t>(cx), static_cast<int32_t>(cy));
}

// SampleWetness for four points at once: the scaling and the test against
// the map in SSE2, the reads one by one (a point off the map reads cell
// (0, 0) and is then given 0).
struct MapBounds {
  __m128 scale, width, height, minusOne;
  __m128i tilesPerRow, cellMask;
  const WetMap::TileView* tiles;
  explicit MapBounds(const WetMap::View& map, float s)
      : scale(_mm_set1_ps(s)),
        width(_mm_set1_ps(static_cast<float>(map.Width()))),
        height(_mm_set1_ps(static_cast<float>(map.Height()))),
        minusOne(_mm_set1_ps(-1.0f)),
        tilesPerRow(_mm_set1_epi32(map.TilesPerRow())),
        cellMask(_mm_set1_epi32(WetMap::kTileSize - 1)),
        tiles(map.Tiles()) {}
};

// The cell of a tile, less the tile's dry level, 0 at or below it.
inline int32_t TileCell(const WetMap::TileView& tile, int32_t cell) {
  const int32_t stored = tile.cells[cell];
  return stored > tile.dryLevel ? stored - tile.dryLevel : 0;
}

inline __m128i SampleWetness4(const MapBounds& map, __m128 x, __m128 y) {
  const __m128 cx = _mm_mul_ps(x, map.scale);
  const __m128 cy = _mm_mul_ps(y, map.scale);
  const __m128i inside = _mm_castps_si128(
      _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(cx, map.minusOne), _mm_cmplt_ps(cx, map.width)),
                 _mm_and_ps(_mm_cmpgt_ps(cy, map.minusOne), _mm_cmplt_ps(cy, map.height))));
  const __m128i column = _mm_and_si128(_mm_cvttps_epi32(cx), inside);
  const __m128i row = _mm_and_si128(_mm_cvttps_epi32(cy), inside);
  // Tile (row >> shift) × tiles per row + (column >> shift); the products
  // of lanes 0, 2 and of lanes 1, 3 in two 32-bit multiplications.
  const __m128i tileRow = _mm_srli_epi32(row, WetMap::kTileShift);
  const __m128i even = _mm_mul_epu32(tileRow, map.tilesPerRow);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(tileRow, 32), map.tilesPerRow);
  const __m128i product = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                             _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  const __m128i tile = _mm_add_epi32(product, _mm_srli_epi32(column, WetMap::kTileShift));
  const __m128i cell =
      _mm_or_si128(_mm_slli_epi32(_mm_and_si128(row, map.cellMask), WetMap::kTileShift),
                   _mm_and_si128(column, map.cellMask));
  alignas(16) int32_t tiles[4];
  alignas(16) int32_t cells[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(tiles), tile);
  _mm_store_si128(reinterpret_cast<__m128i*>(cells), cell);
  const __m128i values = _mm_setr_epi32(
      TileCell(map.tiles[tiles[0]], cells[0]), TileCell(map.tiles[tiles[1]], cells[1]),
      TileCell(map.tiles[tiles[2]], cells[2]), TileCell(map.tiles[tiles[3]], cells[3]));
  return _mm_and_si128(values, inside);
}

// k mod n for k >= 0: the re-spacing walk passes the end of the outline at
// most about once, so a subtraction almost always does.
inline int32_t Wrap(int32_t k, int32_t n) {
  if (k < n) return k;
  if (k < 2 * n) return k - n;
  return k % n;
}

// The x and the y components of four vectors, each into a register of its
// own.
inline void XY4(const Vec4* a, const Vec4* b, const Vec4* c, const Vec4* d, __m128& x, __m128& y) {
  const __m128 ab = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(a)),
                                 reinterpret_cast<const __m64*>(b));
  const __m128 cd = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(c)),
                                 reinterpret_cast<const __m64*>(d));
  x = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0));
  y = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1));
}

// Four float arrays, one per component, of an outline laid out by component.
struct Lanes {
  float* x;
  float* y;
  float* z;
  float* w;
  Vec4 At(int32_t i) const { return Vec4{x[i], y[i], z[i], w[i]}; }
};

// The square of the length of (a − b), four lanes at once: the squares
// summed x, y, z, w in that order, as Length does before its root.
inline __m128 SquaredDistanceTo4(__m128 ax, __m128 ay, __m128 az, __m128 aw, const Lanes& b,
                                 int32_t i) {
  const __m128 dx = _mm_sub_ps(ax, _mm_loadu_ps(b.x + i));
  const __m128 dy = _mm_sub_ps(ay, _mm_loadu_ps(b.y + i));
  const __m128 dz = _mm_sub_ps(az, _mm_loadu_ps(b.z + i));
  const __m128 dw = _mm_sub_ps(aw, _mm_loadu_ps(b.w + i));
  __m128 sum = _mm_mul_ps(dx, dx);
  sum = _mm_add_ps(sum, _mm_mul_ps(dy, dy));
  sum = _mm_add_ps(sum, _mm_mul_ps(dz, dz));
  sum = _mm_add_ps(sum, _mm_mul_ps(dw, dw));
  return sum;
}

// Length of (a − b), four lanes at once, as Length computes it.
inline __m128 DistanceTo4(__m128 ax, __m128 ay, __m128 az, __m128 aw, const Lanes& b, int32_t i) {
  return _mm_sqrt_ps(SquaredDistanceTo4(ax, ay, az, aw, b, i));
}

// The displacement of every vertex, from the positions at the start of the
// step, with noise rows from row on, one per vertex: the outline at the
// start goes to start and each vertex moved by its displacement to moved.
//
// The map is read four vertices at a time, no read waiting on another, so
// that the cache misses of a blob's reads overlap.
void ComputeMoves(const StepInputs& in, const Vec4* from, const Vec4* push, const PaintBlob& blob,
                  int32_t row, const Lanes& start, const Lanes& moved) {
  const WetMap::View& map = *in.map;
  const int32_t n = blob.vertexCount;
  const bool drifts = blob.radius > kDriftRadius;
  const float flowX = blob.flow.x * kFlowWeight;
  const float flowY = blob.flow.y * kFlowWeight;

  const MapBounds bounds(map, in.scale);

  // The move of each vertex into moved.x and moved.y, the point it would
  // move to into moved.z and moved.w.
  const __m128 divisor = _mm_set1_ps(in.divisor);
  const __m128 wetWeight = _mm_set1_ps(kWetWeight);
  const __m128 pushWeight = _mm_set1_ps(kPushWeight);
  const __m128 flowMoveX = _mm_set1_ps(flowX);
  const __m128 flowMoveY = _mm_set1_ps(flowY);
  int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    __m128 x = _mm_loadu_ps(&from[j].x), y = _mm_loadu_ps(&from[j + 1].x);
    __m128 z = _mm_loadu_ps(&from[j + 2].x), w = _mm_loadu_ps(&from[j + 3].x);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    __m128 pushX, pushY;
    XY4(&push[j], &push[j + 1], &push[j + 2], &push[j + 3], pushX, pushY);
    int32_t rows[4];
    for (int k = 0; k < 4; ++k) {
      rows[k] = row;
      row = row + 1 == kNoiseRows ? 0 : row + 1;
    }
    __m128 resX, resY, jitX, jitY;
    const Vec4* res = in.resistance;
    const Vec4* jit = in.jitter;
    XY4(&res[rows[0]], &res[rows[1]], &res[rows[2]], &res[rows[3]], resX, resY);
    XY4(&jit[rows[0]], &jit[rows[1]], &jit[rows[2]], &jit[rows[3]], jitX, jitY);

    __m128 f = _mm_div_ps(_mm_cvtepi32_ps(SampleWetness4(bounds, x, y)), divisor);
    f = _mm_mul_ps(f, wetWeight);
    __m128 mx = _mm_div_ps(_mm_mul_ps(pushX, pushWeight), resX);
    mx = _mm_add_ps(flowMoveX, mx);
    mx = _mm_mul_ps(mx, f);
    mx = _mm_add_ps(mx, jitX);
    __m128 my = _mm_div_ps(_mm_mul_ps(pushY, pushWeight), resY);
    my = _mm_add_ps(flowMoveY, my);
    my = _mm_mul_ps(my, f);
    my = _mm_add_ps(my, jitY);
    _mm_storeu_ps(start.x + j, x);
    _mm_storeu_ps(start.y + j, y);
    _mm_storeu_ps(start.z + j, z);
    _mm_storeu_ps(start.w + j, w);
    _mm_storeu_ps(moved.x + j, mx);
    _mm_storeu_ps(moved.y + j, my);
    _mm_storeu_ps(moved.z + j, _mm_add_ps(x, mx));
    _mm_storeu_ps(moved.w + j, _mm_add_ps(y, my));
  }
  for (; j < n; ++j) {
    const Vec4 p = from[j];
    float f = static_cast<float>(SampleWetness(map, in.scale, p.x, p.y)) / in.divisor;
    f = f * kWetWeight;
    const Vec4& resistance = in.resistance[row];
    const Vec4& jitter = in.jitter[row];
    row = row + 1 == kNoiseRows ? 0 : row + 1;
    float px = push[j].x * kPushWeight;
    px = px / resistance.x;
    float mx = flowX + px;
    mx = mx * f;
    mx = mx + jitter.x;
    float py = push[j].y * kPushWeight;
    py = py / resistance.y;
    float my = flowY + py;
    my = my * f;
    my = my + jitter.y;
    start.x[j] = p.x;
    start.y[j] = p.y;
    start.z[j] = p.z;
    start.w[j] = p.w;
    moved.x[j] = mx;
    moved.y[j] = my;
    moved.z[j] = p.x + mx;
    moved.w[j] = p.y + my;
  }

  // A vertex moves only onto wet canvas, never off the map.
  const __m128 zero = _mm_setzero_ps();
  const __m128 driftX = _mm_set1_ps(in.drift.x);
  const __m128 driftY = _mm_set1_ps(in.drift.y);
  for (j = 0; j + 4 <= n; j += 4) {
    const __m128i atTarget =
        SampleWetness4(bounds, _mm_loadu_ps(moved.z + j), _mm_loadu_ps(moved.w + j));
    const __m128 keep = _mm_castsi128_ps(_mm_cmpgt_epi32(atTarget, _mm_setzero_si128()));
    __m128 mx = _mm_and_ps(keep, _mm_loadu_ps(moved.x + j));
    __m128 my = _mm_and_ps(keep, _mm_loadu_ps(moved.y + j));
    if (drifts) {
      mx = _mm_add_ps(mx, driftX);
      my = _mm_add_ps(my, driftY);
    }
    _mm_storeu_ps(moved.x + j, _mm_add_ps(_mm_loadu_ps(start.x + j), mx));
    _mm_storeu_ps(moved.y + j, _mm_add_ps(_mm_loadu_ps(start.y + j), my));
    _mm_storeu_ps(moved.z + j, _mm_add_ps(_mm_loadu_ps(start.z + j), zero));
    _mm_storeu_ps(moved.w + j, _mm_add_ps(_mm_loadu_ps(start.w + j), zero));
  }
  for (; j < n; ++j) {
    const bool keep = SampleWetness(map, in.scale, moved.z[j], moved.w[j]) > 0;
    float mx = keep ? moved.x[j] : 0.0f;
    float my = keep ? moved.y[j] : 0.0f;
    if (drifts) {
      mx = mx + in.drift.x;
      my = my + in.drift.y;
    }
    moved.x[j] = start.x[j] + mx;
    moved.y[j] = start.y[j] + my;
    moved.z[j] = start.z[j] + 0.0f;
    moved.w[j] = start.w[j] + 0.0f;
  }
}

// Bits of the per-vertex tests: the moved vertex lies within the limit of
// the moved previous one, of the unmoved previous one, of the unmoved next
// one, and (the last vertex only) of the moved and the unmoved first one.
enum : uint8_t {
  kNearMovedPrev = 1,
  kNearStillPrev = 2,
  kNearStillNext = 4,
  kNearMovedFirst = 8,
  kNearStillFirst = 16,
};

// Length(a − b) <= limit, for squared = SquaredLimit(limit): the sum of
// squares as Length makes it, compared without its root.
inline bool Within(const Vec4& a, const Vec4& b, float squared) {
  const Vec4 d = a - b;
  float sum = d.x * d.x;
  sum += d.y * d.y;
  sum += d.z * d.z;
  sum += d.w * d.w;
  return sum <= squared;
}

// Scratch for the step of a blob of count vertices: start, moved and the
// kept outline by component (the kept one with its first vertex again at
// the end), the segment lengths and the per-vertex tests.
void PrepareScratch(BlobStepScratch& scratch, std::size_t count) {
  scratch.floats.resize(13 * count + 4);
  scratch.tests.resize(count);
  scratch.kept.resize(count);
}

// Lane k of a four-bit mask as byte k of a word (bytes in memory order).
constexpr uint32_t LaneBytes(uint32_t mask) {
  uint32_t bytes = 0;
  for (uint32_t k = 0; k < 4; ++k) bytes |= ((mask >> k) & 1u) << (8 * k);
  return bytes;
}
constexpr uint32_t kLaneBytes[16] = {
    LaneBytes(0), LaneBytes(1), LaneBytes(2),  LaneBytes(3),  LaneBytes(4),  LaneBytes(5),
    LaneBytes(6), LaneBytes(7), LaneBytes(8),  LaneBytes(9),  LaneBytes(10), LaneBytes(11),
    LaneBytes(12), LaneBytes(13), LaneBytes(14), LaneBytes(15)};

// Steps blob from the outline at from, which is either blob's own or the
// one it shared before it became private, into its stored outline v, with
// noise rows from row on.
// Returns whether the blob finished with this step.
bool StepBlob(const StepInputs& in, const Vec4* from, Vec4* v, PaintBlob& blob, int32_t row,
              BlobStepScratch& scratch) {
  const int32_t n = blob.vertexCount;
  const std::size_t count = static_cast<std::size_t>(n);
  PrepareScratch(scratch, count);
  float* lanes = scratch.floats.data();
  const Lanes start{lanes, lanes + count, lanes + 2 * count, lanes + 3 * count};
  const Lanes moved{lanes + 4 * count, lanes + 5 * count, lanes + 6 * count, lanes + 7 * count};
  const Lanes kept{lanes + 8 * count, lanes + 9 * count + 1, lanes + 10 * count + 2,
                   lanes + 11 * count + 3};
  float* s = lanes + 12 * count + 4;
  uint8_t* tests = scratch.tests.data();

  ComputeMoves(in, from, blob.pushVectors.data(), blob, row, start, moved);

  // Constrained application, as if in place: vertex i is compared with the
  // updated i − 1 and the not yet updated i + 1 (the last one with the
  // updated first). Each comparison is made beforehand for both states the
  // neighbour can be in, four vertices at a time; the walk along the
  // outline then only picks.
  // Blobs of one brush follow each other: the squared limit is worked out
  // once for each radius in a row.
  const float limit = 2.0f * blob.radius;
  if (std::bit_cast<uint32_t>(limit) != std::bit_cast<uint32_t>(scratch.limit)) {
    scratch.limit = limit;
    scratch.squaredLimit = SquaredLimit(limit);
  }
  const float squared = scratch.squaredLimit;
  const __m128 vlimit = _mm_set1_ps(squared);
  int32_t i = 1;
  for (; i + 4 <= n - 1; i += 4) {
    const __m128 cx = _mm_loadu_ps(moved.x + i), cy = _mm_loadu_ps(moved.y + i);
    const __m128 cz = _mm_loadu_ps(moved.z + i), cw = _mm_loadu_ps(moved.w + i);
    const int movedPrev =
        _mm_movemask_ps(_mm_cmple_ps(SquaredDistanceTo4(cx, cy, cz, cw, moved, i - 1), vlimit));
    const int stillPrev =
        _mm_movemask_ps(_mm_cmple_ps(SquaredDistanceTo4(cx, cy, cz, cw, start, i - 1), vlimit));
    const int stillNext =
        _mm_movemask_ps(_mm_cmple_ps(SquaredDistanceTo4(cx, cy, cz, cw, start, i + 1), vlimit));
    const uint32_t bytes = kLaneBytes[movedPrev] * kNearMovedPrev |
                           kLaneBytes[stillPrev] * kNearStillPrev |
                           kLaneBytes[stillNext] * kNearStillNext;
    std::memcpy(tests + i, &bytes, 4);
  }
  for (; i < n - 1; ++i) {
    const Vec4 c = moved.At(i);
    tests[i] = static_cast<uint8_t>(Within(c, moved.At(i - 1), squared) * kNearMovedPrev |
                                    Within(c, start.At(i - 1), squared) * kNearStillPrev |
                                    Within(c, start.At(i + 1), squared) * kNearStillNext);
  }
  // The first vertex has the unmoved last one before it; a lone vertex is
  // its own neighbour on both sides, unmoved.
  const Vec4 first = moved.At(0);
  tests[0] = static_cast<uint8_t>(Within(first, start.At(n - 1), squared) * kNearStillPrev |
                                  Within(first, start.At(n > 1 ? 1 : 0), squared) * kNearStillNext);
  if (n > 1) {
    const Vec4 last = moved.At(n - 1);
    tests[n - 1] = static_cast<uint8_t>(Within(last, moved.At(n - 2), squared) * kNearMovedPrev |
                                        Within(last, start.At(n - 2), squared) * kNearStillPrev |
                                        Within(last, first, squared) * kNearMovedFirst |
                                        Within(last, start.At(0), squared) * kNearStillFirst);
  }
  const bool firstMoves = (tests[0] & (kNearStillPrev | kNearStillNext)) ==
                          (kNearStillPrev | kNearStillNext);
  // The walk along the outline decides which vertices move, each from the
  // one before it (into tests, each entry read before it is written); the
  // kept outline is then picked four vertices at a time, by component and
  // whole (the re-spacing reads whole vertices), its first vertex again at
  // the end.
  uint8_t* moves = tests;
  uint32_t prevMoved = firstMoves;
  moves[0] = static_cast<uint8_t>(firstMoves);
  for (i = 1; i < n - 1; ++i) {
    // Near the previous vertex as it now stands (bit 0 moved, bit 1 not),
    // and near the next one, unmoved (bit 2).
    const uint32_t t = tests[i];
    prevMoved = (t >> (prevMoved ^ 1u)) & (t >> 2) & 1u;
    moves[i] = static_cast<uint8_t>(prevMoved);
  }
  if (n > 1) {
    const uint8_t t = tests[n - 1];
    const bool nearPrev = (t & (prevMoved ? kNearMovedPrev : kNearStillPrev)) != 0;
    const bool nearNext = (t & (firstMoves ? kNearMovedFirst : kNearStillFirst)) != 0;
    moves[n - 1] = static_cast<uint8_t>(nearPrev && nearNext);
  }
  Vec4* whole = scratch.kept.data();
  const __m128i none = _mm_setzero_si128();
  for (i = 0; i + 4 <= n; i += 4) {
    uint32_t four;
    std::memcpy(&four, moves + i, 4);
    const __m128i lanes8 = _mm_cvtsi32_si128(static_cast<int32_t>(four));
    const __m128 pick = _mm_castsi128_ps(_mm_cmpgt_epi32(
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(lanes8, none), none), none));
    const auto choose = [&](const float* a, const float* b) {
      return _mm_or_ps(_mm_and_ps(pick, _mm_loadu_ps(a + i)), _mm_andnot_ps(pick, _mm_loadu_ps(b + i)));
    };
    __m128 x = choose(moved.x, start.x), y = choose(moved.y, start.y);
    __m128 z = choose(moved.z, start.z), w = choose(moved.w, start.w);
    _mm_storeu_ps(kept.x + i, x);
    _mm_storeu_ps(kept.y + i, y);
    _mm_storeu_ps(kept.z + i, z);
    _mm_storeu_ps(kept.w + i, w);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    _mm_storeu_ps(&whole[i].x, x);
    _mm_storeu_ps(&whole[i + 1].x, y);
    _mm_storeu_ps(&whole[i + 2].x, z);
    _mm_storeu_ps(&whole[i + 3].x, w);
  }
  for (; i < n; ++i) {
    const Lanes& pick = moves[i] ? moved : start;
    kept.x[i] = pick.x[i];
    kept.y[i] = pick.y[i];
    kept.z[i] = pick.z[i];
    kept.w[i] = pick.w[i];
    whole[i] = pick.At(i);
  }
  kept.x[n] = kept.x[0];
  kept.y[n] = kept.y[0];
  kept.z[n] = kept.z[0];
  kept.w[n] = kept.w[0];

  // Segment lengths, four at a time, and the perimeter in outline order,
  // summed as they come: the chain of additions runs beside the roots.
  float perimeter = 0.0f;
  i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 ax = _mm_loadu_ps(kept.x + i + 1), ay = _mm_loadu_ps(kept.y + i + 1);
    const __m128 az = _mm_loadu_ps(kept.z + i + 1), aw = _mm_loadu_ps(kept.w + i + 1);
    const __m128 lengths = DistanceTo4(ax, ay, az, aw, kept, i);
    _mm_storeu_ps(s + i, lengths);
    perimeter += _mm_cvtss_f32(lengths);
    perimeter += _mm_cvtss_f32(_mm_shuffle_ps(lengths, lengths, _MM_SHUFFLE(1, 1, 1, 1)));
    perimeter += _mm_cvtss_f32(_mm_shuffle_ps(lengths, lengths, _MM_SHUFFLE(2, 2, 2, 2)));
    perimeter += _mm_cvtss_f32(_mm_shuffle_ps(lengths, lengths, _MM_SHUFFLE(3, 3, 3, 3)));
  }
  for (; i < n; ++i) {
    s[i] = Length(kept.At(i + 1) - kept.At(i));
    perimeter += s[i];
  }

  // Even re-spacing along the perimeter, and the spread of the new outline
  // (Spread) summed in vertex order as the vertices are placed.
  const float spacing = perimeter / static_cast<float>(n);
  const float centerX = blob.center.x;
  const float centerY = blob.center.y;
  const auto spreadOf = [&](const Vec4& p) {
    return std::fabs(p.x - centerX) + std::fabs(p.y - centerY);
  };
  v[0] = whole[0];
  float spread = 0.0f;
  spread += spreadOf(v[0]);
  // An outline whose vertices all coincide (perimeter 0), or whose perimeter
  // is not finite, has no segment to place vertices on: it keeps its
  // vertices. Only a positive finite spacing lets the walk below advance.
  if (spacing > 0.0f && std::isfinite(spacing)) {
    float acc = 0.0f;
    int32_t k = 0;
    for (int32_t o = 1; o < n; ++o) {
      while (acc < spacing) {
        // Rounding can leave the last placement one segment short of the
        // end; the outline is closed, so the walk goes on around it.
        acc += s[Wrap(k, n)];
        ++k;
      }
      acc = acc - spacing;
      const int32_t last = Wrap(k - 1, n);
      float t = acc / s[last];
      t = 1.0f - t;
      const float rest = 1.0f - t;
      // a × rest + b × t, each component as Vec4's operators do it.
      const __m128 a = _mm_loadu_ps(&whole[last].x);
      const __m128 b = _mm_loadu_ps(&whole[Wrap(k, n)].x);
      const __m128 placed =
          _mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(rest)), _mm_mul_ps(b, _mm_set1_ps(t)));
      _mm_storeu_ps(&v[o].x, placed);
      const float px = _mm_cvtss_f32(placed);
      const float py = _mm_cvtss_f32(_mm_shuffle_ps(placed, placed, _MM_SHUFFLE(1, 1, 1, 1)));
      spread += std::fabs(px - centerX) + std::fabs(py - centerY);
    }
  } else {
    for (i = 1; i < n; ++i) {
      v[i] = whole[i];
      spread += spreadOf(v[i]);
    }
  }

  // Opacity follows the spread away from the brush point. 0 / 0 (an outline
  // that never left its centre) has not spread: full opacity.
  float ratio = blob.initialSpread / spread;
  if (!(ratio < 1.0f)) ratio = 1.0f;
  if (ratio < 0.0f) ratio = 0.0f;
  blob.color.w = blob.initialAlpha * ratio;

  blob.life -= 1;
  return blob.life <= 0;
}

// The step of one wet blob: made private to this layer first (where a copy
// of the layer shares it) and its outline stored (the first step of a
// blob), with the storage of spare where there is one, then stepped from the
// outline it had: a copy that shares the blob keeps that outline untouched,
// and a compact one is computed into the scratch, never stored.
void StepJobBlob(const StepInputs& in, BlobList::Handle& handle, int32_t row,
                 BlobList::Handle::Node*& spare, BlobStepScratch& scratch) {
  // Everything that may fail comes before the blob changes: a step cut
  // short leaves it as it was.
  const BlobOutline& outline = handle.Get().vertices;
  PrepareScratch(scratch, outline.size());
  const Vec4* from;
  if (outline.Compact()) {
    scratch.outline.resize(outline.size());
    for (std::size_t i = 0; i < outline.size(); ++i) scratch.outline[i] = outline[i];
    from = scratch.outline.data();
  } else {
    from = outline.data();
  }
  PaintBlob& own = handle.MutableToRewrite(spare);
  StepBlob(in, from, own.vertices.data(), own, row, scratch);
}

}  // namespace

// The step's blobs in one run of consecutive blobs per participant, of
// about equal vertex counts, so that a blob is stepped by the same thread
// from step to step while the list changes little and its outline stays in
// that processor's cache. A participant done with its run takes what is
// left of the others' runs, a few blobs at a time, so a helper the system
// is slow to run holds up little.
void PaintLayer::StepShared(const void* inputs, std::size_t vertices) {
  const StepInputs& in = *static_cast<const StepInputs*>(inputs);
  const int32_t participants = stepWorkers->Participants();
  struct alignas(64) Run {  // one cache line each: the runs' cursors are not shared
    std::atomic<std::size_t> next;
    std::size_t end;
  };
  std::vector<Run> runs(static_cast<std::size_t>(participants));
  std::size_t job = 0;
  std::size_t counted = 0;
  for (int32_t p = 0; p < participants; ++p) {
    Run& run = runs[static_cast<std::size_t>(p)];
    run.next.store(job, std::memory_order_relaxed);
    const std::size_t share = vertices * static_cast<std::size_t>(p + 1) /
                              static_cast<std::size_t>(participants);
    while (job < stepJobs_.size() && (counted < share || p == participants - 1)) {
      counted += static_cast<std::size_t>(stepJobs_[job].blob->VertexCount());
      ++job;
    }
    run.end = job;
  }
  stepWorkers->Run([&](int32_t participant, BlobStepScratch& scratch) {
    for (int32_t k = 0; k < participants; ++k) {
      Run& run = runs[static_cast<std::size_t>((participant + k) % participants)];
      const std::size_t take = k == 0 ? 1 : kJobsPerTake;
      for (;;) {
        const std::size_t first = run.next.fetch_add(take, std::memory_order_relaxed);
        if (first >= run.end) break;
        const std::size_t end = std::min(run.end, first + take);
        for (std::size_t j = first; j < end; ++j) StepOne(&in, stepJobs_[j], scratch);
      }
    }
  });
}

void PaintLayer::StepOne(const void* inputs, const StepJob& job, BlobStepScratch& scratch) {
  if (job.spare >= 0) {
    StepJobBlob(*static_cast<const StepInputs*>(inputs), *job.blob, job.noiseRow,
                stepSpares_[static_cast<std::size_t>(job.spare)].node, scratch);
    return;
  }
  // A blob that is neither shared nor compact needs no storage.
  BlobList::Handle::Node* none = nullptr;
  StepJobBlob(*static_cast<const StepInputs*>(inputs), *job.blob, job.noiseRow, none, scratch);
}

void PaintLayer::Step(Point2 drift) {
  // Finished blobs neither change nor draw noise: a layer without a wet blob
  // has nothing to do.
  if (wetCount_ == 0) return;
  blobsChanged_ = NewBlobMark();
  SettleWetting();
  wetMap_.Flatten(wetView_);
  const StepInputs in{&wetView_, mapScale, static_cast<float>(wetDivisor), resistanceNoise,
                      jitterNoise, drift};
  // Each wet blob's noise rows follow those of the wet blobs before it. The
  // wet blobs, their vertex counts and the life this step uses up are all
  // in the handles: the blobs themselves are read and written only by the
  // step of each, here or on a helper thread.
  stepJobs_.clear();
  stepSpares_.clear();
  // Room for every wet blob first: the walk below changes the handles and
  // the cursor, and must not stop half way.
  stepJobs_.reserve(static_cast<std::size_t>(wetCount_));
  stepSpares_.reserve(static_cast<std::size_t>(wetCount_));
  std::size_t vertices = 0;
  int32_t finished = 0;
  for (BlobList::Handle& blob : blobs.items_) {
    if (blob.life_ <= 0) continue;
    // A blob that is shared or not yet stored gets storage of its own: that
    // of its earlier version where the handle kept it, else the pool's.
    int32_t spare = -1;
    if (blob.shared_ || blob.compact_) {
      spare = static_cast<int32_t>(stepSpares_.size());
      stepSpares_.push_back(BlobList::Spare{blob.vertexCount_, std::exchange(blob.kept_, nullptr)});
    }
    stepJobs_.push_back(StepJob{&blob, noiseCursor, spare});
    noiseCursor = (noiseCursor + blob.vertexCount_) % kNoiseRows;
    vertices += static_cast<std::size_t>(blob.vertexCount_);
    blob.life_ -= 1;
    finished += blob.life_ <= 0;
  }
  finishedCount += finished;
  wetCount_ -= finished;

  // The spares not taken go back to the pool however the step ends.
  blobs.TakeSpares(stepSpares_);
  struct ReturnSpares {
    BlobList& blobs;
    std::vector<BlobList::Spare>& spares;
    ~ReturnSpares() { blobs.ReturnSpares(spares); }
  };
  const ReturnSpares returnSpares{blobs, stepSpares_};
  try {
    if (stepWorkers != nullptr && stepWorkers->Wanted() > 1 && stepJobs_.size() > 1 &&
        vertices >= kParallelVertices && stepWorkers->Participants() > 1) {
      StepShared(&in, vertices);
    } else {
      for (const StepJob& job : stepJobs_) StepOne(&in, job, stepScratch_);
    }
  } catch (...) {
    // A step cut short for want of memory has stepped some blobs and not
    // others: the handles and the counts follow the blobs as they are.
    for (const StepJob& job : stepJobs_) {
      BlobList::Handle& blob = *job.blob;
      const int32_t life = blob.Get().life;
      if (life == blob.life_) continue;
      if (blob.life_ <= 0) {
        --finishedCount;
        ++wetCount_;
      }
      blob.life_ = life;
    }
    throw;
  }
}
