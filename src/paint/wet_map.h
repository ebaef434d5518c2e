// The wetness map of a layer: row-major signed 16-bit cells, one per canvas
// unit, 0 dry and 1..255 wet.
//
// The cells live in square tiles that copies of the map share until one of
// them writes: the binary reader copies the live layer at every stroke
// start, and a stroke wets only the tiles it passes over. A tile that was
// never wetted has no storage at all.
//
// Copies share a pool of bounded size for the storage of tiles none of them
// holds any more, from which a tile made private takes its storage.
//
// Drying lowers every wet cell by one; instead of touching the cells it
// raises a per-tile dry level, and a cell reads as its stored value less
// that level (0 when the level has reached it). So drying costs one step per
// tile, and it never makes a shared tile private.
//
// Cells of different tiles may be raised on different threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class WetMap {
 public:
  static constexpr int32_t kTileShift = 6;
  static constexpr int32_t kTileSize = 1 << kTileShift;  // cells along each side of a tile

  WetMap() = default;
  WetMap(int32_t width, int32_t height);
  WetMap(const WetMap& other);  // shares every tile
  WetMap& operator=(const WetMap& other);
  // Becomes a copy of other as operator= makes it, counting only the tiles
  // where the two differ (a stroke wets few): a map that already shares
  // most of other's tiles, such as the last copy of it, touches no other.
  // Raises std::bad_alloc only where the two differ in shape or pool.
  void AssignShared(const WetMap& other);
  WetMap(WetMap&& other) noexcept;
  WetMap& operator=(WetMap&& other) noexcept;
  ~WetMap();

  int32_t Width() const noexcept { return width_; }
  int32_t Height() const noexcept { return height_; }
  bool Contains(int32_t column, int32_t row) const noexcept {
    return column >= 0 && column < width_ && row >= 0 && row < height_;
  }

  // The cell at (column, row), which must lie inside the map.
  int16_t At(int32_t column, int32_t row) const {
    const Slot& slot = slots_[SlotIndex(column, row)];
    if (slot.tile == nullptr) return 0;
    const int32_t stored = slot.tile->cells[CellIndex(column, row)];
    return static_cast<int16_t>(stored > slot.dryLevel ? stored - slot.dryLevel : 0);
  }
  // The cell becomes value (0 or more; a negative value is stored as 0).
  void Set(int32_t column, int32_t row, int16_t value);
  // The cell becomes value if it held less.
  void Raise(int32_t column, int32_t row, int16_t value) {
    if (At(column, row) < value) Store(column, row, value);
  }
  // Raises the cells (first … first + count − 1, row), all inside the map, each
  // to levels[i] if it held less; a level of 0 or below changes nothing.
  // Tiles whose cells none of the levels exceeds stay shared.
  void RaiseRun(int32_t row, int32_t first, int32_t count, const int16_t* levels);
  // Bit i set when the cell (first + i, row) reads below level, for count
  // (1 … 64) cells inside the map and within one tile: a wetting skips the
  // cells that no level of it can raise.
  uint64_t CellsBelow(int32_t row, int32_t first, int32_t count, int32_t level) const;
  // Every wet cell loses one level; dry cells stay dry.
  void Dry();

  // Tiles this map shares with a copy (for tests of the sharing).
  std::size_t SharedTileCount() const noexcept;

  // The map laid flat for many reads while it does not change: one entry
  // per tile, row-major, with the tile's cells (a shared tile of zeros where
  // it has no storage) and its dry level, so that a read is one table entry
  // and one cell without a test for missing storage.
  struct TileView {
    const int16_t* cells;
    int32_t dryLevel;
  };
  class View {
   public:
    View() = default;
    // The signed cell at (column, row), which must lie inside the map.
    int32_t At(int32_t column, int32_t row) const {
      const TileView& tile = tiles_[static_cast<std::size_t>(row >> kTileShift) *
                                        static_cast<std::size_t>(tilesPerRow_) +
                                    static_cast<std::size_t>(column >> kTileShift)];
      const int32_t stored = tile.cells[CellIndex(column, row)];
      return stored > tile.dryLevel ? stored - tile.dryLevel : 0;
    }
    int32_t Width() const noexcept { return width_; }
    int32_t Height() const noexcept { return height_; }
    // The table of tiles, row-major, TilesPerRow() to a row, for a reader
    // that works out the tile and cell of several reads at once; a cell
    // lies at ((row % kTileSize) << kTileShift) + column % kTileSize.
    const TileView* Tiles() const noexcept { return tiles_.data(); }
    int32_t TilesPerRow() const noexcept { return tilesPerRow_; }

   private:
    friend class WetMap;
    std::vector<TileView> tiles_;
    int32_t tilesPerRow_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
  };
  // Fills view with the map as it is now; valid until the map changes.
  void Flatten(View& view) const;

 private:
  struct Tile {
    int32_t holders;
    int16_t cells[kTileSize * kTileSize];
  };
  class TilePool;
  struct Slot {
    Tile* tile = nullptr;  // null: every cell 0
    int16_t dryLevel = 0;  // subtracted from every stored cell
    int16_t top = 0;       // no stored cell exceeds this; at or below dryLevel the tile is dry
  };

  std::size_t SlotIndex(int32_t column, int32_t row) const {
    return static_cast<std::size_t>(row >> kTileShift) * static_cast<std::size_t>(tilesPerRow_) +
           static_cast<std::size_t>(column >> kTileShift);
  }
  static std::size_t CellIndex(int32_t column, int32_t row) {
    return (static_cast<std::size_t>(row & (kTileSize - 1)) << kTileShift) |
           static_cast<std::size_t>(column & (kTileSize - 1));
  }
  // Stores value (> 0) as the cell's level, making the tile private first.
  void Store(int32_t column, int32_t row, int16_t value);
  // The slot's tile, private to this map and with room for a level of value
  // above the dry level.
  Tile& Writable(Slot& slot, int32_t value);
  Tile* NewTile();
  void Release(Slot& slot) noexcept;
  void ReleaseAll() noexcept;

  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t tilesPerRow_ = 0;
  std::vector<Slot> slots_;
  std::shared_ptr<TilePool> pool_;  // null for an empty map
};
