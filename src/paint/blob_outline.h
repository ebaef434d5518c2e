// The outline of a blob, kept as the recipe of its deposit until the blob is
// first stepped.
//
// A dab's outline is a function of a few numbers: vertex i is
//   (radius × cos θi × shapeNoiseX[row0 + i] + position.x + offset.x,
//    radius × sin θi × shapeNoiseY[row0 + i] + position.y + offset.y, 0, 1),
// with the rows taken mod 1024. Paint that is never stepped (a document that
// never runs the simulation, or the dabs of the last stroke) does not need
// the vertices stored: the outline keeps position, offset and first noise
// row, and shares with every blob of the same vertex count and radius an
// OutlineRecipe that holds cos θi, sin θi, the radius and the layer's shape
// noise. That is 40 bytes per blob instead of 16 per vertex (400 for the 25
// vertices of a medium brush). The vertices are computed, to the bit as the
// deposit computed them, where they are read; they are stored once the
// outline is written (the first step) or its address is asked for.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "src/paint/vec4.h"

constexpr int32_t kShapeNoiseRows = 1024;

// A copy of a layer's two shape-noise tables that outlines made in it read;
// immutable, shared and counted. Counts are atomic: blobs may be made
// private on worker threads.
struct ShapeNoise {
  mutable std::atomic<int32_t> holders{1};
  float x[kShapeNoiseRows];
  float y[kShapeNoiseRows];
};

// What the outlines of one vertex count and radius share. Immutable once made.
struct OutlineRecipe {
  mutable std::atomic<int32_t> holders{1};
  int32_t vertexCount = 0;
  float radius = 0.0f;
  const ShapeNoise* noise = nullptr;  // one count held
  // cos θi and sin θi, each rounded to float, in vertex order (2 × count).
  float* ring = nullptr;
};

// Counted references to the shared pieces; null-safe.
void Hold(const ShapeNoise* noise) noexcept;
void Release(const ShapeNoise* noise) noexcept;
void Hold(const OutlineRecipe* recipe) noexcept;
void Release(const OutlineRecipe* recipe) noexcept;
// A recipe of n vertices (the ring computed as the deposit computes it),
// holding noise; one count, the caller's. Raises std::bad_alloc.
const OutlineRecipe* NewOutlineRecipe(int32_t vertexCount, float radius, const ShapeNoise* noise);

class BlobOutline {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Vec4;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Vec4;
    const_iterator() = default;
    const_iterator(const BlobOutline* outline, std::size_t at) : outline_(outline), at_(at) {}
    Vec4 operator*() const { return (*outline_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }
    bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

   private:
    const BlobOutline* outline_ = nullptr;
    std::size_t at_ = 0;
  };

  BlobOutline() noexcept = default;
  // The outline that the deposit of (position, offset) with recipe's vertex
  // count and radius makes from noise row firstRow on; holds the recipe.
  BlobOutline(const OutlineRecipe* recipe, Point2 position, Point2 offset, int32_t firstRow) noexcept;
  BlobOutline(const BlobOutline& other);  // raises std::bad_alloc for stored vertices
  BlobOutline& operator=(const BlobOutline& other);
  BlobOutline(BlobOutline&& other) noexcept;
  BlobOutline& operator=(BlobOutline&& other) noexcept;
  ~BlobOutline();

  std::size_t size() const noexcept { return static_cast<std::size_t>(count_); }
  bool empty() const noexcept { return count_ == 0; }
  // Vertex i, computed when it is not stored.
  Vec4 operator[](std::size_t i) const noexcept {
    return stored_ != nullptr ? stored_[i] : Computed(i);
  }
  const_iterator begin() const noexcept { return const_iterator(this, 0); }
  const_iterator end() const noexcept { return const_iterator(this, size()); }
  // True while the vertices are not stored.
  bool Compact() const noexcept { return stored_ == nullptr && count_ > 0; }
  // Vertices stored (0 while compact), for the accounting of blob storage.
  std::size_t capacity() const noexcept { return stored_ != nullptr ? size() : 0; }

  // The stored vertices, stored first where they are not (which raises
  // std::bad_alloc). The outline is the same either way.
  const Vec4* data() const;
  Vec4* data();
  // Becomes a copy of other, reusing the storage it has where that fits.
  void CopyFrom(const BlobOutline& other);
  // Becomes other's size with stored vertices whose values are unspecified.
  void SizeFor(const BlobOutline& other);
  // A compact outline takes donor's stored vertices as its own storage when
  // they are as many as its own, leaving donor empty; its entries are then
  // unspecified. Returns whether it did (else nothing changes).
  bool AdoptStorage(BlobOutline& donor) noexcept;
  // Back to empty, storage and recipe let go.
  void Clear() noexcept;

 private:
  Vec4 Computed(std::size_t i) const noexcept;
  void Store() const;

  mutable Vec4* stored_ = nullptr;                  // count_ entries, or null
  mutable const OutlineRecipe* recipe_ = nullptr;   // while compact: one count
  float positionX_ = 0.0f, positionY_ = 0.0f;
  float offsetX_ = 0.0f, offsetY_ = 0.0f;
  int32_t count_ = 0;
  int32_t firstRow_ = 0;
};
