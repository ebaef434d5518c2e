#include "src/paint/wet_map.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include <emmintrin.h>

namespace {

// Stored levels stay below this, with room for the wettest level above it.
constexpr int32_t kMaxDryLevel = 16384;
constexpr int32_t kStoredLimit = std::numeric_limits<int16_t>::max();

}  // namespace

// Tiles no map holds any more, kept for the next tile a map makes private:
// after a snapshot a stroke copies the tiles it wets, and the snapshot
// before it gives back as many. Threads that write different tiles of one
// map take from it at the same time.
class WetMap::TilePool {
 public:
  TilePool() = default;
  TilePool(const TilePool&) = delete;
  TilePool& operator=(const TilePool&) = delete;
  ~TilePool() {
    for (Tile* tile : free_) delete tile;
  }
  Tile* Take() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return nullptr;
    Tile* tile = free_.back();
    free_.pop_back();
    return tile;
  }
  void Give(Tile* tile) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() == kMaxTiles) {
      delete tile;
      return;
    }
    free_.push_back(tile);  // within the reserved room: no allocation
  }

 private:
  static constexpr std::size_t kMaxTiles = 256;  // 2 MiB of cells
  std::mutex mutex_;
  std::vector<Tile*> free_ = [] {
    std::vector<Tile*> room;
    room.reserve(kMaxTiles);
    return room;
  }();
};

WetMap::WetMap(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  width_ = width;
  height_ = height;
  tilesPerRow_ = (width + kTileSize - 1) >> kTileShift;
  const int32_t tileRows = (height + kTileSize - 1) >> kTileShift;
  slots_.resize(static_cast<std::size_t>(tilesPerRow_) * static_cast<std::size_t>(tileRows));
  pool_ = std::make_shared<TilePool>();
}

WetMap::WetMap(const WetMap& other)
    : width_(other.width_),
      height_(other.height_),
      tilesPerRow_(other.tilesPerRow_),
      slots_(other.slots_),
      pool_(other.pool_) {
  for (Slot& slot : slots_)
    if (slot.tile) ++slot.tile->holders;
}

WetMap& WetMap::operator=(const WetMap& other) {
  if (this != &other) {
    WetMap copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void WetMap::AssignShared(const WetMap& other) {
  if (this == &other) return;
  if (pool_ != other.pool_ || width_ != other.width_ || height_ != other.height_ ||
      slots_.size() != other.slots_.size()) {
    *this = other;
    return;
  }
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& theirs = other.slots_[i];
    if (slots_[i].tile != theirs.tile) {
      if (theirs.tile) ++theirs.tile->holders;
      Release(slots_[i]);
    }
    slots_[i] = theirs;
  }
}

WetMap::WetMap(WetMap&& other) noexcept
    : width_(other.width_),
      height_(other.height_),
      tilesPerRow_(other.tilesPerRow_),
      slots_(std::move(other.slots_)),
      pool_(std::move(other.pool_)) {
  other.slots_.clear();
  other.width_ = other.height_ = other.tilesPerRow_ = 0;
}

WetMap& WetMap::operator=(WetMap&& other) noexcept {
  if (this != &other) {
    ReleaseAll();
    width_ = other.width_;
    height_ = other.height_;
    tilesPerRow_ = other.tilesPerRow_;
    slots_ = std::move(other.slots_);
    pool_ = std::move(other.pool_);
    other.slots_.clear();
    other.width_ = other.height_ = other.tilesPerRow_ = 0;
  }
  return *this;
}

WetMap::~WetMap() { ReleaseAll(); }

void WetMap::Release(Slot& slot) noexcept {
  if (slot.tile && --slot.tile->holders == 0) pool_->Give(slot.tile);
  slot = Slot{};
}

WetMap::Tile* WetMap::NewTile() {
  Tile* tile = pool_->Take();
  if (tile == nullptr) tile = new Tile;
  tile->holders = 1;
  return tile;
}

void WetMap::ReleaseAll() noexcept {
  for (Slot& slot : slots_) Release(slot);
}

WetMap::Tile& WetMap::Writable(Slot& slot, int32_t value) {
  if (slot.tile == nullptr) {
    Tile* tile = NewTile();
    std::memset(tile->cells, 0, sizeof tile->cells);
    slot = Slot{tile, 0, 0};
  } else if (slot.tile->holders > 1) {
    Tile* tile = NewTile();
    std::memcpy(tile->cells, slot.tile->cells, sizeof tile->cells);
    --slot.tile->holders;
    slot.tile = tile;
  }
  if (value + slot.dryLevel > kStoredLimit) {
    // Fold the dry level into the cells so that the new level fits.
    const int32_t level = slot.dryLevel;
    for (int16_t& cell : slot.tile->cells)
      cell = static_cast<int16_t>(cell > level ? cell - level : 0);
    slot.top = static_cast<int16_t>(slot.top > level ? slot.top - level : 0);
    slot.dryLevel = 0;
  }
  return *slot.tile;
}

void WetMap::Store(int32_t column, int32_t row, int16_t value) {
  Slot& slot = slots_[SlotIndex(column, row)];
  Tile& tile = Writable(slot, value);
  const auto stored = static_cast<int16_t>(value + slot.dryLevel);
  tile.cells[CellIndex(column, row)] = stored;
  if (stored > slot.top) slot.top = stored;
}

void WetMap::Set(int32_t column, int32_t row, int16_t value) {
  if (value > 0) {
    Store(column, row, value);
    return;
  }
  Slot& slot = slots_[SlotIndex(column, row)];
  if (slot.tile == nullptr) return;
  Writable(slot, 0).cells[CellIndex(column, row)] = 0;
}

namespace {

// The largest of levels[0 … n − 1], at least 0.
int32_t Highest(const int16_t* levels, int32_t n) {
  int32_t i = 0;
  __m128i top = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8)
    top = _mm_max_epi16(top, _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i)));
  top = _mm_max_epi16(top, _mm_srli_si128(top, 8));
  top = _mm_max_epi16(top, _mm_srli_si128(top, 4));
  top = _mm_max_epi16(top, _mm_srli_si128(top, 2));
  int32_t highest = static_cast<int16_t>(_mm_cvtsi128_si32(top));
  for (; i < n; ++i) highest = std::max(highest, int32_t{levels[i]});
  return highest;
}

// Whether some level above 0 exceeds its cell once lifted by shift; every
// level + shift must fit 16 bits.
bool AnyRaises(const int16_t* cells, const int16_t* levels, int32_t n, int32_t shift) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lift = _mm_set1_epi16(static_cast<int16_t>(shift));
  int32_t i = 0;
  __m128i any = zero;
  for (; i + 8 <= n; i += 8) {
    const __m128i level = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i));
    const __m128i cell = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i));
    const __m128i target = _mm_and_si128(_mm_cmpgt_epi16(level, zero), _mm_add_epi16(level, lift));
    any = _mm_or_si128(any, _mm_cmpgt_epi16(target, cell));
  }
  bool raises = _mm_movemask_epi8(any) != 0;
  for (; i < n; ++i) raises |= levels[i] > 0 && levels[i] + shift > cells[i];
  return raises;
}

// Each cell becomes the larger of itself and its level lifted by shift
// (levels of 0 or below leave it); returns the largest cell after, at least
// top. Every level + shift must fit 16 bits.
int32_t RaiseCells(int16_t* cells, const int16_t* levels, int32_t n, int32_t shift, int32_t top) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lift = _mm_set1_epi16(static_cast<int16_t>(shift));
  int32_t i = 0;
  __m128i highest = _mm_set1_epi16(static_cast<int16_t>(top));
  for (; i + 8 <= n; i += 8) {
    const __m128i level = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i));
    __m128i* at = reinterpret_cast<__m128i*>(cells + i);
    const __m128i target = _mm_and_si128(_mm_cmpgt_epi16(level, zero), _mm_add_epi16(level, lift));
    const __m128i stored = _mm_max_epi16(_mm_loadu_si128(at), target);
    _mm_storeu_si128(at, stored);
    highest = _mm_max_epi16(highest, stored);
  }
  highest = _mm_max_epi16(highest, _mm_srli_si128(highest, 8));
  highest = _mm_max_epi16(highest, _mm_srli_si128(highest, 4));
  highest = _mm_max_epi16(highest, _mm_srli_si128(highest, 2));
  top = static_cast<int16_t>(_mm_cvtsi128_si32(highest));
  for (; i < n; ++i) {
    const int32_t level = levels[i];
    const int32_t target = level > 0 ? level + shift : 0;
    const int32_t stored = std::max(int32_t{cells[i]}, target);
    cells[i] = static_cast<int16_t>(stored);
    top = std::max(top, stored);
  }
  return top;
}

}  // namespace

void WetMap::RaiseRun(int32_t row, int32_t first, int32_t count, const int16_t* levels) {
  const int32_t end = first + count;
  for (int32_t column = first; column < end;) {
    const int32_t tileEnd = std::min(end, (column | (kTileSize - 1)) + 1);
    const int32_t n = tileEnd - column;
    const int16_t* want = levels + (column - first);
    Slot& slot = slots_[SlotIndex(column, row)];
    // A level above 0 raises the cell when level + dryLevel exceeds the
    // stored value (a dry cell stores at most dryLevel).
    const int32_t highest = Highest(want, n);
    if (highest <= 0) {
      column = tileEnd;
      continue;
    }
    const int32_t dryLevel = slot.dryLevel;
    bool raises;
    if (slot.tile == nullptr) {
      raises = true;
    } else if (slot.tile->holders == 1 && highest + dryLevel <= kStoredLimit) {
      // A private tile whose dry level leaves room: raising cells that
      // hold as much already rewrites them as they are.
      raises = true;
    } else if (highest + dryLevel <= kStoredLimit) {
      raises = AnyRaises(slot.tile->cells + CellIndex(column, row), want, n, dryLevel);
    } else {
      // Lifted levels past 16 bits: some of them exceeds every cell.
      raises = true;
    }
    if (raises) {
      // Writable folds the dry level into the cells if the highest level
      // would not fit above it, so every lifted level fits afterwards.
      Tile& tile = Writable(slot, highest);
      slot.top = static_cast<int16_t>(
          RaiseCells(tile.cells + CellIndex(column, row), want, n, slot.dryLevel, slot.top));
    }
    column = tileEnd;
  }
}

uint64_t WetMap::CellsBelow(int32_t row, int32_t first, int32_t count, int32_t level) const {
  static_assert(kTileSize == 64);
  const uint64_t wanted = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  const Slot& slot = slots_[SlotIndex(first, row)];
  // A stored cell reads below level when it lies below level + dryLevel; a
  // tile without storage reads 0 everywhere.
  if (level <= 0) return 0;
  const int32_t below = level + slot.dryLevel;
  if (slot.tile == nullptr) return wanted;
  if (below > kStoredLimit) return wanted;
  const int16_t* cells = slot.tile->cells + CellIndex(0, row);
  const int32_t column = first & (kTileSize - 1);
  const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(below));
  uint64_t open = 0;
  // The row's eight-cell groups that hold the cells, each to one byte.
  for (int32_t group = column >> 3; group <= (column + count - 1) >> 3; ++group) {
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + group * 8));
    const __m128i less = _mm_cmplt_epi16(eight, limit);
    const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(less, less))) & 0xffu;
    open |= uint64_t{bits} << (group * 8);
  }
  return (open >> column) & wanted;
}

void WetMap::Dry() {
  for (Slot& slot : slots_) {
    if (slot.tile == nullptr) continue;
    if (slot.top <= slot.dryLevel + 1) {
      // Every cell reaches 0 with this drying: the tile needs no storage.
      Release(slot);
      continue;
    }
    if (slot.dryLevel + 1 >= kMaxDryLevel) {
      // Fold the level into the cells before it grows too large; the tile
      // becomes private once per kMaxDryLevel dryings.
      Writable(slot, kStoredLimit);
    }
    ++slot.dryLevel;
  }
}

void WetMap::Flatten(View& view) const {
  static const int16_t kDryCells[kTileSize * kTileSize] = {};
  view.tiles_.resize(slots_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    view.tiles_[i] = slot.tile ? TileView{slot.tile->cells, slot.dryLevel} : TileView{kDryCells, 0};
  }
  // An empty map reads as one dry tile: a caller that reads cell (0, 0) of
  // it for a point it then discards stays inside the table.
  if (slots_.empty()) view.tiles_.assign(1, TileView{kDryCells, 0});
  view.tilesPerRow_ = tilesPerRow_;
  view.width_ = width_;
  view.height_ = height_;
}

std::size_t WetMap::SharedTileCount() const noexcept {
  std::size_t shared = 0;
  for (const Slot& slot : slots_) shared += slot.tile && slot.tile->holders > 1;
  return shared;
}
