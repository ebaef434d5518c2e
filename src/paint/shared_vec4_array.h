// An array of Vec4 that copies share instead of duplicating: it is filled
// while it has a single holder and only read once it has more. Many blobs
// hold one array, and a blob may be made private on a worker thread, so the
// count is atomic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

#include "src/paint/vec4.h"

class SharedVec4Array {
 public:
  SharedVec4Array() noexcept = default;
  // n entries, all zero, held by this array alone; raises std::bad_alloc.
  explicit SharedVec4Array(std::size_t n) {
    void* storage = ::operator new(sizeof(Header) + n * sizeof(Vec4));
    block_ = new (storage) Header{1, n};
    std::memset(static_cast<void*>(Items()), 0, n * sizeof(Vec4));
  }
  SharedVec4Array(const SharedVec4Array& other) noexcept : block_(other.block_) {
    if (block_) block_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  SharedVec4Array& operator=(const SharedVec4Array& other) noexcept {
    SharedVec4Array copy(other);
    Swap(copy);
    return *this;
  }
  SharedVec4Array(SharedVec4Array&& other) noexcept : block_(other.block_) {
    other.block_ = nullptr;
  }
  SharedVec4Array& operator=(SharedVec4Array&& other) noexcept {
    SharedVec4Array taken(std::move(other));
    Swap(taken);
    return *this;
  }
  ~SharedVec4Array() {
    if (block_ && block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      block_->~Header();
      ::operator delete(block_);
    }
  }

  std::size_t size() const noexcept { return block_ ? block_->size : 0; }
  const Vec4* data() const noexcept { return block_ ? Items() : nullptr; }
  const Vec4& operator[](std::size_t i) const noexcept { return Items()[i]; }
  const Vec4* begin() const noexcept { return data(); }
  const Vec4* end() const noexcept { return data() + size(); }
  // The entries to fill; only while no copy shares them.
  Vec4* Writable() noexcept {
    return block_ && block_->holders.load(std::memory_order_acquire) == 1 ? Items() : nullptr;
  }

 private:
  struct Header {
    std::atomic<std::size_t> holders;
    std::size_t size;
  };
  static_assert(alignof(Header) >= alignof(Vec4));

  Vec4* Items() const noexcept { return reinterpret_cast<Vec4*>(block_ + 1); }
  void Swap(SharedVec4Array& other) noexcept {
    Header* mine = block_;
    block_ = other.block_;
    other.block_ = mine;
  }

  Header* block_ = nullptr;
};
