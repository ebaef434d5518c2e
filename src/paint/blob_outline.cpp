/*
 * Keeps a blob's outline in one of two forms and moves it between them. A compact outline holds a
 * counted recipe and computes a vertex when it is read; a stored one owns an array of vertices and
 * has no recipe. Asking for the address through data() runs Store, which turns the first form into
 * the second for good. An outline with a count above zero has exactly one of the two pointers set,
 * and copying, moving, resizing and clearing all keep to that.
 */
#include "src/paint/blob_outline.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr float kPi = 3.1415927410125732f;

}  // namespace

void Hold(const ShapeNoise* noise) noexcept {
  // Relaxed order is enough here, because a new count is taken through a reference that already
  // keeps the object alive.
  if (noise) noise->holders.fetch_add(1, std::memory_order_relaxed);
}

void Release(const ShapeNoise* noise) noexcept {
  // The acquire and release order makes every other holder's use of the tables happen before the
  // last holder deletes them.
  if (noise && noise->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete noise;
}

void Hold(const OutlineRecipe* recipe) noexcept {
  if (recipe) recipe->holders.fetch_add(1, std::memory_order_relaxed);
}

void Release(const OutlineRecipe* recipe) noexcept {
  if (recipe && recipe->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    Release(recipe->noise);
    delete[] recipe->ring;
    delete recipe;
  }
}

const OutlineRecipe* NewOutlineRecipe(int32_t vertexCount, float radius, const ShapeNoise* noise) {
  auto* recipe = new OutlineRecipe;
  try {
    recipe->ring = new float[2 * static_cast<std::size_t>(vertexCount)];
  } catch (...) {
    // The noise has not been held yet, so a failed ring allocation has only the bare recipe to
    // undo.
    delete recipe;
    throw;
  }
  recipe->vertexCount = vertexCount;
  recipe->radius = radius;
  Hold(noise);
  recipe->noise = noise;
  // θ = 2π × i / n, each step rounded to float; cos and sin in double,
  // rounded to float.
  const float count = static_cast<float>(vertexCount);
  // With 4 vertices, i = 1 gives 6.2831855 × 1 / 4 = 1.5707964, so ring[2] is about -4.4e-8 rather
  // than 0, and ring[3] is 1. Multiplying before dividing is part of the result: another order may
  // round differently.
  for (int32_t i = 0; i < vertexCount; ++i) {
    float turn = 2.0f * kPi;
    float angle = turn * static_cast<float>(i);
    angle = angle / count;
    recipe->ring[2 * i] = static_cast<float>(std::cos(static_cast<double>(angle)));
    recipe->ring[2 * i + 1] = static_cast<float>(std::sin(static_cast<double>(angle)));
  }
  return recipe;
}

BlobOutline::BlobOutline(const OutlineRecipe* recipe, Point2 position, Point2 offset,
                         int32_t firstRow) noexcept
    : recipe_(recipe),
      positionX_(position.x),
      positionY_(position.y),
      offsetX_(offset.x),
      offsetY_(offset.y),
      count_(recipe->vertexCount),
      firstRow_(firstRow) {
  // The recipe must not be null: its vertex count has already been read above, whatever Hold
  // accepts.
  Hold(recipe_);
}

BlobOutline::BlobOutline(const BlobOutline& other)
    : positionX_(other.positionX_),
      positionY_(other.positionY_),
      offsetX_(other.offsetX_),
      offsetY_(other.offsetY_),
      count_(other.count_),
      firstRow_(other.firstRow_) {
  if (other.stored_ != nullptr) {
    stored_ = new Vec4[size()];
    std::memcpy(static_cast<void*>(stored_), other.stored_, size() * sizeof(Vec4));
  } else {
    recipe_ = other.recipe_;
    Hold(recipe_);
  }
}

BlobOutline& BlobOutline::operator=(const BlobOutline& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

// The source's count goes to 0 along with its pointers; otherwise it would pass for compact and
// Computed would follow a null recipe.
BlobOutline::BlobOutline(BlobOutline&& other) noexcept
    : stored_(std::exchange(other.stored_, nullptr)),
      recipe_(std::exchange(other.recipe_, nullptr)),
      positionX_(other.positionX_),
      positionY_(other.positionY_),
      offsetX_(other.offsetX_),
      offsetY_(other.offsetY_),
      count_(std::exchange(other.count_, 0)),
      firstRow_(other.firstRow_) {}

BlobOutline& BlobOutline::operator=(BlobOutline&& other) noexcept {
  if (this != &other) {
    Clear();
    stored_ = std::exchange(other.stored_, nullptr);
    recipe_ = std::exchange(other.recipe_, nullptr);
    positionX_ = other.positionX_;
    positionY_ = other.positionY_;
    offsetX_ = other.offsetX_;
    offsetY_ = other.offsetY_;
    count_ = std::exchange(other.count_, 0);
    firstRow_ = other.firstRow_;
  }
  return *this;
}

BlobOutline::~BlobOutline() { Clear(); }

void BlobOutline::Clear() noexcept {
  delete[] stored_;
  stored_ = nullptr;
  Release(recipe_);
  recipe_ = nullptr;
  count_ = 0;
}

// The deposit's own arithmetic, in its order: radius × cos, × noise, + the
// position, + the offset, each rounded to float.
Vec4 BlobOutline::Computed(std::size_t i) const noexcept {
  const OutlineRecipe& recipe = *recipe_;
  // From first row 1020, vertex 10 reads row 1030 % 1024 = 6.
  const std::size_t row = (static_cast<std::size_t>(firstRow_) + i) % kShapeNoiseRows;
  float x = recipe.radius * recipe.ring[2 * i];
  x = x * recipe.noise->x[row];
  x = x + positionX_;
  x = x + offsetX_;
  float y = recipe.radius * recipe.ring[2 * i + 1];
  y = y * recipe.noise->y[row];
  y = y + positionY_;
  y = y + offsetY_;
  return Vec4{x, y, 0.0f, 1.0f};
}

void BlobOutline::Store() const {
  if (stored_ != nullptr || count_ == 0) return;
  Vec4* vertices = new Vec4[size()];
  for (std::size_t i = 0; i < size(); ++i) vertices[i] = Computed(i);
  // Set only after the loop, since Computed still needs the recipe; if the allocation raises, the
  // outline stays compact.
  stored_ = vertices;
  Release(recipe_);
  recipe_ = nullptr;
}

const Vec4* BlobOutline::data() const {
  Store();
  return stored_;
}

Vec4* BlobOutline::data() {
  Store();
  return stored_;
}

void BlobOutline::CopyFrom(const BlobOutline& other) {
  if (this == &other) return;
  if (other.stored_ == nullptr) {
    Hold(other.recipe_);
    Clear();
    recipe_ = other.recipe_;
  } else {
    // This also sets the count, so size() below is already the other outline's.
    SizeFor(other);
    std::memcpy(static_cast<void*>(stored_), other.stored_, size() * sizeof(Vec4));
  }
  positionX_ = other.positionX_;
  positionY_ = other.positionY_;
  offsetX_ = other.offsetX_;
  offsetY_ = other.offsetY_;
  count_ = other.count_;
  firstRow_ = other.firstRow_;
}

void BlobOutline::SizeFor(const BlobOutline& other) {
  // Storage is reused only for an equal count, which keeps capacity() equal to size(): going from
  // 25 vertices to 20 allocates anew. The new array is made before Clear, so a failure leaves the
  // outline as it was.
  if (stored_ == nullptr || count_ != other.count_) {
    Vec4* vertices = other.count_ > 0 ? new Vec4[other.size()] : nullptr;
    Clear();
    stored_ = vertices;
  } else {
    Release(recipe_);
    recipe_ = nullptr;
  }
  count_ = other.count_;
}

bool BlobOutline::AdoptStorage(BlobOutline& donor) noexcept {
  if (stored_ != nullptr || donor.stored_ == nullptr || donor.count_ != count_) return false;
  // The entries are still the donor's old vertices, so the caller has to write them all before
  // they are read.
  stored_ = std::exchange(donor.stored_, nullptr);
  Release(recipe_);
  recipe_ = nullptr;
  donor.Clear();
  return true;
}
