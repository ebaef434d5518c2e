#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "src/paint/paint_layer.h"

// One blob and the lists that hold it. The blob's own paint reference counts
// for its first holder; every further holder holds one more (ObjectRef::Hold),
// so that the paint is counted once per holding list, as separate copies
// would be.
//
// With two holders the node knows the second one (the copy's handle), so
// that a change by the first, the live layer, hands the copy of the blob to
// the snapshot and keeps the blob where it is: the live layer's blobs stay in
// place in memory from stroke to stroke.
struct BlobList::Handle::Node {
  PaintBlob blob;
  int32_t holders = 1;
  Pool* pool = nullptr;      // where the storage goes when no list holds it
  Node* nextFree = nullptr;  // while in the pool
  Handle* peer = nullptr;    // the second of exactly two holders, else null
};

// Nodes no list holds, with their arrays' capacity, for the next blob made
// private. Bounded in bytes, so that a passing peak of dead blobs is not
// kept for the rest of the replay.
//
// Blobs are made private on the step's helper threads, several at once: the
// pool is locked.
class BlobList::Pool {
 public:
  using Node = Handle::Node;
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    while (Node* node = Take()) delete node;
  }

  Node* Take() noexcept {
    if (setAside_) return TakeSetAside();
    std::lock_guard<std::mutex> lock(mutex_);
    return Pop();
  }

  // For a step that makes blobs private on several threads at once: up to
  // n nodes set aside, which Take then hands out without the lock, until
  // EndSetAside puts back what is left. Raises std::bad_alloc.
  void SetAside(std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    aside_.clear();
    aside_.reserve(n);
    while (aside_.size() < n) {
      Node* node = Pop();
      if (node == nullptr) break;
      aside_.push_back(node);
    }
    nextAside_.store(0, std::memory_order_relaxed);
    setAside_ = true;
  }
  void EndSetAside() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    setAside_ = false;
    for (std::size_t i = std::min(nextAside_.load(), aside_.size()); i < aside_.size(); ++i) {
      Node* node = aside_[i];
      node->nextFree = free_;
      free_ = node;
      bytes_ += Footprint(*node);
    }
    aside_.clear();
  }

  // Takes a node that nobody holds: its paint is released at once, its
  // storage kept while the pool has room.
  void Give(Node* node) noexcept {
    { Quor_T_NMT::ObjectRef released = std::move(node->blob.paint); }
    { SharedVec4Array released = std::move(node->blob.pushVectors); }
    // Only stored vertices are storage worth keeping.
    if (node->blob.vertices.Compact()) node->blob.vertices.Clear();
    const std::size_t footprint = Footprint(*node);
    std::unique_lock<std::mutex> lock(mutex_);
    if (footprint > kMaxBytes - bytes_) {
      lock.unlock();
      delete node;
      return;
    }
    node->nextFree = free_;
    free_ = node;
    bytes_ += footprint;
  }

 private:
  static constexpr std::size_t kMaxBytes = std::size_t{8} << 20;

  static std::size_t Footprint(const Node& node) noexcept {
    return sizeof(Node) +
           node.blob.vertices.capacity() * sizeof(Vec4);
  }

  Node* Pop() noexcept {
    Node* node = free_;
    if (node == nullptr) return nullptr;
    free_ = node->nextFree;
    node->nextFree = nullptr;
    bytes_ -= Footprint(*node);
    return node;
  }
  Node* TakeSetAside() noexcept {
    const std::size_t i = nextAside_.fetch_add(1, std::memory_order_relaxed);
    return i < aside_.size() ? aside_[i] : nullptr;
  }

  std::mutex mutex_;
  Node* free_ = nullptr;
  std::size_t bytes_ = 0;
  bool setAside_ = false;  // changed only while no other thread takes
  std::vector<Node*> aside_;
  std::atomic<std::size_t> nextAside_{0};
};

void BlobList::SetAsideForUnsharing(std::size_t n) { pool_->SetAside(n); }
void BlobList::EndSetAside() noexcept { pool_->EndSetAside(); }

BlobList::BlobList() : pool_(std::make_shared<Pool>()) {}

BlobList::Handle::Handle(PaintBlob&& blob, Pool* pool)
    : vertexCount_(blob.vertexCount), life_(blob.life) {
  node_ = new Node{std::move(blob), 1, pool, nullptr, nullptr};
}

BlobList::Handle::Handle(const Handle& other)
    : node_(other.node_), vertexCount_(other.vertexCount_), life_(other.life_), shared_(true) {
  other.shared_ = true;
  node_->blob.paint.Hold();  // may raise: nothing is held then
  ++node_->holders;
  node_->peer = node_->holders == 2 ? this : nullptr;
}

BlobList::Handle::Handle(Handle&& other) noexcept
    : node_(other.node_),
      vertexCount_(other.vertexCount_),
      life_(other.life_),
      shared_(other.shared_) {
  other.node_ = nullptr;
  if (node_ && node_->peer == &other) node_->peer = this;
}

BlobList::Handle& BlobList::Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    Drop();
    node_ = other.node_;
    vertexCount_ = other.vertexCount_;
    life_ = other.life_;
    shared_ = other.shared_;
    other.node_ = nullptr;
    if (node_ && node_->peer == &other) node_->peer = this;
  }
  return *this;
}

const PaintBlob& BlobList::Handle::Get() const noexcept { return node_->blob; }

void BlobList::Handle::Drop() noexcept {
  if (node_ == nullptr) return;
  if (--node_->holders == 0) {
    if (node_->pool != nullptr) {
      node_->pool->Give(node_);
    } else {
      delete node_;
    }
  } else {
    node_->blob.paint.Unhold();
    node_->peer = nullptr;
  }
  node_ = nullptr;
}

namespace {

// Every field but the paint, reusing the outline's storage; the outline's
// entries only when copyOutline is set (else it is merely sized, and stored).
void CopyAllButPaint(PaintBlob& to, const PaintBlob& from, bool copyOutline) {
  to.vertexCount = from.vertexCount;
  if (copyOutline) {
    to.vertices.CopyFrom(from.vertices);
  } else {
    to.vertices.SizeFor(from.vertices);
  }
  to.pushVectors = from.pushVectors;  // shared, never written
  to.center = from.center;
  to.flow = from.flow;
  to.radius = from.radius;
  to.initialSpread = from.initialSpread;
  to.life = from.life;
  to.initialAlpha = from.initialAlpha;
  to.color = from.color;
}

}  // namespace

PaintBlob& BlobList::Handle::MutableToRewrite() { return Unshare(false); }

BlobList::Handle::Node* BlobList::Handle::PrivateCopy(bool copyOutline) const {
  Pool* pool = node_->pool;
  Node* copy = pool != nullptr ? pool->Take() : nullptr;
  if (copy == nullptr) copy = new Node{PaintBlob{}, 1, pool, nullptr, nullptr};
  try {
    CopyAllButPaint(copy->blob, node_->blob, copyOutline);
  } catch (...) {
    if (pool != nullptr) {
      pool->Give(copy);
    } else {
      delete copy;
    }
    throw;
  }
  // The reference one holder added to the shared paint moves with that
  // holder to the copy: the counts stay as they were, without a library call.
  copy->blob.paint = node_->blob.paint.AdoptHeld();
  copy->holders = 1;
  copy->pool = pool;
  copy->peer = nullptr;
  return copy;
}

PaintBlob& BlobList::Handle::Unshare(bool copyOutline) {
  shared_ = false;
  if (node_->holders > 1) {
    Handle* peer = node_->peer;
    if (node_->holders == 2 && peer != nullptr && peer != this) {
      // The other holder takes the copy, as the blob is now; this one keeps
      // the blob in place.
      peer->node_ = PrivateCopy(true);
      --node_->holders;
      node_->peer = nullptr;
    } else {
      Node* own = PrivateCopy(copyOutline);
      --node_->holders;
      if (node_->holders == 1) node_->peer = nullptr;
      node_ = own;
    }
  }
  return node_->blob;
}

