#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "src/paint/paint_layer.h"

// One blob and the lists that hold it. The blob's own paint reference counts
// for its first holder; every further holder holds one more (ObjectRef::Hold),
// so that the paint is counted once per holding list, as separate copies
// would be.
struct BlobList::Handle::Node {
  PaintBlob blob;
  int32_t holders = 1;
  Pool* pool = nullptr;      // where the storage goes when no list holds it
  Node* nextFree = nullptr;  // while in the pool or in a batch going there
  int32_t freeHeld = 0;      // in the pool: free nodes listed in its storage
};

// Nodes no list holds, with their outline storage, for the next blobs made
// private, stored or deposited: by vertex count of the stored outline (0
// for a node without one). Bounded in bytes, so that a passing peak of dead
// blobs is not kept for the rest of the replay.
//
// Locked: copies of a layer may live on different threads. The step takes
// and returns its spares in one batch each, and a layer's blobs go back in
// one batch when it goes.
//
// A bucket is a list of chunks: the first node of each lists further free
// nodes in its own unused outline storage, so that taking a node reads
// only the chunk at the head, not every node taken (a step takes hundreds,
// which the allocator last saw long before).
class BlobList::Pool {
 public:
  using Node = Handle::Node;
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    for (Bucket& bucket : buckets_) {
      while (Node* chunk = bucket.first) {
        for (int32_t i = 0; i < chunk->freeHeld; ++i) delete Listed(*chunk, i);
        bucket.first = chunk->nextFree;
        delete chunk;
      }
    }
  }

  // A node without stored vertices for a deposit, or null.
  Node* TakeBare() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    Bucket* bucket = Find(0);
    return bucket != nullptr ? Pop(*bucket) : nullptr;
  }

  // Blobs of one vertex count tend to follow each other: the bucket found
  // last is tried first.
  void TakeSpares(std::vector<Spare>& spares) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    Bucket* bucket = nullptr;
    for (Spare& spare : spares) {
      if (spare.node != nullptr) continue;  // the blob's own earlier storage
      if (bucket == nullptr || bucket->vertexCount != spare.vertexCount)
        bucket = Find(spare.vertexCount);
      spare.node = bucket != nullptr ? Pop(*bucket) : nullptr;
    }
  }

  // Nodes that nobody holds, one or a batch linked through nextFree: their
  // paints are released at once, their storage kept while the pool has room.
  void Give(Node* nodes) noexcept {
    if (nodes == nullptr) return;
    for (Node* node = nodes; node != nullptr; node = node->nextFree) Empty(*node);
    std::lock_guard<std::mutex> lock(mutex_);
    Bucket* hint = nullptr;
    while (nodes != nullptr) {
      Node* node = nodes;
      nodes = node->nextFree;
      Put(node, hint);
    }
  }
  // Spares hold no paint; one that gave its storage away is bare.
  void ReturnSpares(std::vector<Spare>& spares) noexcept {
    for (Spare& spare : spares)
      if (spare.node != nullptr) Empty(*spare.node);
    std::lock_guard<std::mutex> lock(mutex_);
    Bucket* hint = nullptr;
    for (Spare& spare : spares) {
      if (spare.node != nullptr) Put(spare.node, hint);
      spare.node = nullptr;
    }
  }

 private:
  static constexpr std::size_t kMaxBytes = std::size_t{8} << 20;
  // Vertex counts kept apart; a node of yet another count is let go.
  static constexpr std::size_t kMaxBuckets = 32;

  struct Bucket {
    int32_t vertexCount = -1;  // −1: unused
    Node* first = nullptr;
  };

  static std::size_t Footprint(const Node& node) noexcept {
    return sizeof(Node) + node.blob.vertices.capacity() * sizeof(Vec4);
  }
  static int32_t StoredCount(const Node& node) noexcept {
    return static_cast<int32_t>(node.blob.vertices.capacity());
  }

  // Lets go of what a node keeps that is no storage worth keeping: its paint,
  // a compact outline and the push vectors of a node without stored
  // vertices. A stored node keeps its push vectors: a blob of the same kind
  // that takes it shares the same ones without counting them again.
  // A null paint (a spare's, or one whose reference went to another
  // version of its blob) needs no call to the library.
  static void Empty(Node& node) noexcept {
    if (node.blob.paint) {
      Quor_T_NMT::ObjectRef released = std::move(node.blob.paint);
    }
    if (node.blob.vertices.Compact()) node.blob.vertices.Clear();
    if (node.blob.vertices.capacity() == 0) {
      SharedVec4Array released = std::move(node.blob.pushVectors);
    }
  }

  Bucket* Find(int32_t vertexCount) noexcept {
    for (Bucket& bucket : buckets_)
      if (bucket.vertexCount == vertexCount) return &bucket;
    return nullptr;
  }

  // Free nodes a chunk of a bucket lists: as many pointers as fit in its
  // outline storage.
  static int32_t ChunkRoom(const Bucket& bucket) noexcept {
    return static_cast<int32_t>(static_cast<std::size_t>(bucket.vertexCount) * sizeof(Vec4) /
                                sizeof(Node*));
  }
  static unsigned char* ListAt(Node& chunk, int32_t i) noexcept {
    return reinterpret_cast<unsigned char*>(chunk.blob.vertices.data()) +
           static_cast<std::size_t>(i) * sizeof(Node*);
  }
  static Node* Listed(Node& chunk, int32_t i) noexcept {
    Node* node;
    std::memcpy(&node, ListAt(chunk, i), sizeof node);
    return node;
  }

  // Every node of a bucket has the bucket's footprint.
  Node* Pop(Bucket& bucket) noexcept {
    Node* chunk = bucket.first;
    if (chunk == nullptr) return nullptr;
    bytes_ -= sizeof(Node) + static_cast<std::size_t>(bucket.vertexCount) * sizeof(Vec4);
    if (chunk->freeHeld > 0) return Listed(*chunk, --chunk->freeHeld);
    bucket.first = chunk->nextFree;
    chunk->nextFree = nullptr;
    return chunk;
  }

  // hint: the bucket a node was last put into, tried first.
  void Put(Node* node, Bucket*& hint) noexcept {
    node->nextFree = nullptr;
    const std::size_t footprint = Footprint(*node);
    if (footprint <= kMaxBytes - bytes_) {
      const int32_t count = StoredCount(*node);
      Bucket* bucket = hint != nullptr && hint->vertexCount == count ? hint : nullptr;
      for (std::size_t i = 0; bucket == nullptr && i < kMaxBuckets; ++i)
        if (buckets_[i].vertexCount == count) bucket = &buckets_[i];
      // Else an empty bucket is taken for the new count.
      for (std::size_t i = 0; bucket == nullptr && i < kMaxBuckets; ++i)
        if (buckets_[i].first == nullptr) bucket = &buckets_[i];
      if (bucket != nullptr) {
        bucket->vertexCount = count;
        Node* chunk = bucket->first;
        node->freeHeld = 0;
        if (chunk != nullptr && chunk->freeHeld < ChunkRoom(*bucket)) {
          std::memcpy(ListAt(*chunk, chunk->freeHeld++), &node, sizeof node);
        } else {
          node->nextFree = chunk;
          bucket->first = node;
        }
        bytes_ += footprint;
        hint = bucket;
        return;
      }
    }
    delete node;
  }

  std::mutex mutex_;
  Bucket buckets_[kMaxBuckets];
  std::size_t bytes_ = 0;
};

BlobList::BlobList() : pool_(std::make_shared<Pool>()) {}

void BlobList::Add(PaintBlob&& blob) {
  Handle::Node* node = pool_->TakeBare();
  if (node != nullptr) {
    node->blob = std::move(blob);
    node->holders = 1;
    node->pool = pool_.get();
  } else {
    node = new Handle::Node{std::move(blob), 1, pool_.get()};
  }
  Handle handle(node);  // gives the node back if the list cannot grow
  items_.push_back(std::move(handle));
}

void BlobList::Erase(std::size_t first, std::size_t end) noexcept {
  if (first >= end) return;
  Handle::Node* dead = nullptr;
  for (std::size_t i = first; i < end; ++i) items_[i].DropInto(dead);
  pool_->Give(dead);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(first),
               items_.begin() + static_cast<std::ptrdiff_t>(end));
}

void BlobList::RenewFrom(const BlobList& source) {
  if (pool_ != source.pool_) {
    BlobList copy(source);
    Erase(0, items_.size());
    pool_ = copy.pool_;
    items_.swap(copy.items_);
    return;
  }
  using Node = Handle::Node;
  constexpr std::size_t kNone = ~std::size_t{0};
  const std::size_t count = source.items_.size();
  std::vector<Handle> items;
  items.reserve(count);
  std::vector<std::size_t> match(count, kNone);
  // Each of source's blobs against this list's from where the last match
  // was: the same node, or a version of the blob (its paint) that source
  // has since rewritten. The blobs passed over have left source. Once one
  // of source's is found nowhere, the rest are taken as new (deposited
  // after the last copy).
  std::size_t from = 0;
  for (std::size_t i = 0; i < count && from < items_.size(); ++i) {
    const Node* theirs = source.items_[i].node_;
    const void* paint = nullptr;
    std::size_t k = from;
    for (; k < items_.size(); ++k) {
      const Node* mine = items_[k].node_;
      if (mine == theirs) break;
      if (paint == nullptr) paint = theirs->blob.paint.Get();
      if (paint != nullptr && mine->blob.paint.Get() == paint) break;
    }
    if (k == items_.size()) break;
    match[i] = k;
    from = k + 1;
  }
  // New references for the blobs that match none, undone if one fails.
  std::size_t held = 0;
  try {
    for (; held < count; ++held)
      if (match[held] == kNone) source.items_[held].node_->blob.paint.Hold();
  } catch (...) {
    for (std::size_t i = 0; i < held; ++i)
      if (match[i] == kNone) source.items_[i].node_->blob.paint.Unhold();
    throw;
  }

  // Nothing fails from here on.
  Node* dead = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    const Handle& theirs = source.items_[i];
    const std::size_t k = match[i];
    if (k != kNone && items_[k].node_ == theirs.node_) {
      items.push_back(std::move(items_[k]));
      Handle& kept = items.back();
      kept.vertexCount_ = theirs.vertexCount_;
      kept.life_ = theirs.life_;
      kept.shared_ = true;
      kept.compact_ = theirs.compact_;
      theirs.shared_ = true;
      continue;
    }
    items.push_back(Handle(theirs, Handle::Adopt{}));
    if (k == kNone) continue;
    // The reference of this list's version moves to source's: the version
    // is let go without releasing it.
    // A version that no list holds any more is kept for the next time the
    // blob is made private, where its storage fits.
    Handle& old = items_[k];
    Node* node = std::exchange(old.node_, nullptr);
    if (--node->holders == 0) {
      new (&node->blob.paint) Quor_T_NMT::ObjectRef();
      if (theirs.kept_ == nullptr && node->pool != nullptr &&
          static_cast<int32_t>(node->blob.vertices.capacity()) == theirs.vertexCount_) {
        node->nextFree = nullptr;
        theirs.kept_ = node;
      } else if (node->pool != nullptr) {
        node->nextFree = dead;
        dead = node;
      } else {
        delete node;
      }
    }
  }
  for (Handle& handle : items_) handle.DropInto(dead);
  items_.swap(items);
  pool_->Give(dead);
}

void BlobList::TakeSpares(std::vector<Spare>& spares) noexcept { pool_->TakeSpares(spares); }
void BlobList::ReturnSpares(std::vector<Spare>& spares) noexcept { pool_->ReturnSpares(spares); }

BlobList::Handle::Handle(Node* node) noexcept
    : node_(node), vertexCount_(node->blob.vertexCount), life_(node->blob.life) {}

BlobList::Handle::Handle(const Handle& other)
    : node_(other.node_),
      vertexCount_(other.vertexCount_),
      life_(other.life_),
      shared_(true),
      compact_(other.compact_) {
  other.shared_ = true;
  node_->blob.paint.Hold();  // may raise: nothing is held then
  ++node_->holders;
}

BlobList::Handle::Handle(const Handle& other, Adopt) noexcept
    : node_(other.node_),
      vertexCount_(other.vertexCount_),
      life_(other.life_),
      shared_(true),
      compact_(other.compact_) {
  other.shared_ = true;
  ++node_->holders;
}

BlobList::Handle::Handle(Handle&& other) noexcept
    : node_(std::exchange(other.node_, nullptr)),
      vertexCount_(other.vertexCount_),
      life_(other.life_),
      shared_(other.shared_),
      compact_(other.compact_),
      kept_(std::exchange(other.kept_, nullptr)) {}

BlobList::Handle& BlobList::Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    Drop();
    node_ = std::exchange(other.node_, nullptr);
    vertexCount_ = other.vertexCount_;
    life_ = other.life_;
    shared_ = other.shared_;
    compact_ = other.compact_;
    kept_ = std::exchange(other.kept_, nullptr);
  }
  return *this;
}

const PaintBlob& BlobList::Handle::Get() const noexcept { return node_->blob; }

void BlobList::Handle::Drop() noexcept {
  if (Node* kept = std::exchange(kept_, nullptr)) kept->pool->Give(kept);
  if (node_ == nullptr) return;
  if (--node_->holders == 0) {
    if (node_->pool != nullptr) {
      node_->pool->Give(node_);
    } else {
      delete node_;
    }
  } else {
    node_->blob.paint.Unhold();
  }
  node_ = nullptr;
}

void BlobList::Handle::DropInto(Node*& dead) noexcept {
  if (Node* kept = std::exchange(kept_, nullptr)) {
    kept->nextFree = dead;
    dead = kept;
  }
  if (node_ == nullptr) return;
  if (--node_->holders == 0) {
    if (node_->pool != nullptr) {
      node_->nextFree = dead;
      dead = node_;
    } else {
      delete node_;
    }
  } else {
    node_->blob.paint.Unhold();
  }
  node_ = nullptr;
}

// Runs on the step's helper threads: nothing here calls the graphics
// library, not even the release of a null reference that the end of an
// ObjectRef makes.
PaintBlob& BlobList::Handle::MutableToRewrite(Node*& spare) {
  const PaintBlob& from = node_->blob;
  if (node_->holders > 1) {
    // A spare, or a new node, holds no paint.
    if (spare == nullptr) spare = new Node{PaintBlob{}, 1, node_->pool, nullptr};
    Node* own = spare;
    PaintBlob& to = own->blob;
    // On failure the node stays in spare, for the layer to give back.
    to.vertices.SizeFor(from.vertices);
    spare = nullptr;
    to.vertexCount = from.vertexCount;
    // Shared, never written; a spare of the same kind holds them already.
    if (to.pushVectors.data() != from.pushVectors.data()) to.pushVectors = from.pushVectors;
    to.center = from.center;
    to.flow = from.flow;
    to.radius = from.radius;
    to.initialSpread = from.initialSpread;
    to.life = from.life;
    to.initialAlpha = from.initialAlpha;
    to.color = from.color;
    // The reference this holder added to the shared paint moves with it to
    // its own node: the counts stay as they were. The null reference there
    // is built over rather than assigned to, which would end it.
    new (&to.paint) Quor_T_NMT::ObjectRef(from.paint.AdoptHeld());
    own->holders = 1;
    own->pool = node_->pool;
    --node_->holders;
    node_ = own;
  } else if (spare != nullptr && node_->blob.vertices.Compact()) {
    node_->blob.vertices.AdoptStorage(spare->blob.vertices);
  }
  // (A field added to PaintBlob is also copied above.)
  shared_ = false;
  compact_ = false;
  return node_->blob;
}
