// The wet canvas of the paint engine: the blobs of paint deposited and not
// yet drawn for good, a wetness map of the canvas, the noise tables that the
// deposit and the simulation draw from through one shared cursor, and the
// colour space in which the blobs' paints are made.
//
// The map and the blob list sit behind small types of their own (WetMap,
// BlobList) whose copies share storage until one side writes, so that the
// binary reader's copy of the live layer at every stroke start costs little
// more than what the stroke then changes. Callers read blobs freely; only
// the layer's own operations change them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "src/graphics/binding.h"
#include "src/paint/blob_outline.h"
#include "src/paint/shared_vec4_array.h"
#include "src/paint/vec4.h"
#include "src/paint/wet_map.h"

// One deposited dab. A value: copying it copies the outline, shares the
// push vectors (they never change after the deposit, and blobs of the same
// vertex count and radius share one array) and counts the paint up once
// more; destroying it releases that reference. The outline of a blob that
// has not been stepped is kept as its deposit's recipe (blob_outline.h).
// (A field added here is also copied in CopyAllButPaint, blob_list.cpp.)
struct PaintBlob {
  int32_t vertexCount = 0;
  BlobOutline vertices;           // the closed outline, (x, y, 0, 1)
  SharedVec4Array pushVectors;    // outward direction of each vertex × 1.33 × radius
  Vec4 center{};                  // the brush point, (x, y, 0, 0)
  Vec4 flow{};                    // the offset from the brush point roughened by shape noise
  float radius = 0.0f;
  float initialSpread = 0.0f;
  int32_t life = 0;               // > 0 wet, <= 0 finished
  float initialAlpha = 0.0f;
  Vec4 color{};                   // r, g, b and the current opacity a
  Quor_T_NMT::ObjectRef paint;    // constant paint (1.0, r, g, b) in the layer's colour space
};

// Sum over the outline of |x − center.x| + |y − center.y|, accumulated in
// float in vertex order.
float Spread(const PaintBlob& blob);

class PaintLayer;

// The blobs of a layer in deposit order, read-only to everyone but the layer.
//
// A copy of the list shares every blob with its source until one of them
// changes it (only the simulation step changes a blob): the binary reader
// copies the live layer at every stroke start, and a stroke changes only the
// blobs that are still wet. Each list that holds a blob holds one reference
// on its paint, as a copy of the blob would.
//
// The list that steps a shared blob moves to storage of its own and writes
// the new outline there from the shared one, which the other holders keep
// as it was: nothing is copied that the step rewrites.
//
// A list and its copies keep the storage of blobs that none of them holds
// any more in a pool of bounded size, sorted by vertex count. Before a step
// the layer takes from it, under one lock, storage for every blob the step
// makes private or stores for the first time (Spare); the threads that step
// the blobs use it without a lock or the allocator.
class BlobList {
 public:
  class Pool;

  class Handle {
   public:
    struct Node;  // the blob and its holders (blob_list.cpp)
    Handle(const Handle& other);  // shares the blob
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept;
    Handle& operator=(Handle&& other) noexcept;
    ~Handle() { Drop(); }
    const PaintBlob& Get() const noexcept;
    // The blob, made private to this handle first, for a caller that
    // rewrites every vertex (read the outline through Get() beforehand): a
    // shared blob moves to a node of its own, spare's if there is one (spare
    // is then set to null; the node made for it is left there when this
    // fails), with the outline sized and its entries left unspecified, the
    // shared one untouched; a compact outline takes spare's storage where it
    // fits. A blob that is not shared needs no spare. Handles of different
    // blobs may do this on different threads at once, without a call to
    // the graphics library. Raises std::bad_alloc.
    PaintBlob& MutableToRewrite(Node*& spare);
    // The blob's vertex count and life, kept in the handle as well: the
    // layer finds its wet blobs in its own array of handles, without
    // reading blobs that the step's helper threads wrote last.
    int32_t VertexCount() const noexcept { return vertexCount_; }
    int32_t Life() const noexcept { return life_; }

   private:
    friend class BlobList;
    friend class ::PaintLayer;
    explicit Handle(Node* node) noexcept;  // holds node's one count
    // Shares other's blob with a reference on its paint that the caller
    // already holds (RenewFrom).
    struct Adopt {};
    Handle(const Handle& other, Adopt) noexcept;
    void Drop() noexcept;
    // Lets go of the blob; a node no list holds any more is put in front
    // of the list dead, for the pool.
    void DropInto(Node*& dead) noexcept;
    Node* node_;
    int32_t vertexCount_ = 0;
    int32_t life_ = 0;  // the step lowers it with the blob's own
    // Set when the handle is copied, cleared when it makes its blob
    // private: the blob may be shared only while it is set.
    mutable bool shared_ = false;
    // Set at the deposit, cleared when the blob is rewritten through this
    // handle: the outline may be compact (not stored) only while it is set.
    bool compact_ = true;
    // Storage of an earlier version of the blob that no list holds any
    // more (RenewFrom), for the next time this handle makes its blob
    // private: the thread that steps the blob wrote it last, so the new
    // outline is written where that thread's cache has it. Goes back to the
    // pool with the handle.
    mutable Node* kept_ = nullptr;
  };

  // Storage for one blob of vertexCount vertices that a step makes private
  // or stores: null where the pool has none, null again once taken.
  struct Spare {
    int32_t vertexCount;
    Handle::Node* node;
  };

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = PaintBlob;
    using difference_type = std::ptrdiff_t;
    using pointer = const PaintBlob*;
    using reference = const PaintBlob&;
    const_iterator() = default;
    explicit const_iterator(std::vector<Handle>::const_iterator at) : at_(at) {}
    reference operator*() const { return at_->Get(); }
    pointer operator->() const { return &at_->Get(); }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++at_;
      return old;
    }
    difference_type operator-(const const_iterator& other) const { return at_ - other.at_; }
    bool operator==(const const_iterator& other) const = default;

   private:
    std::vector<Handle>::const_iterator at_;
  };

  std::size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  const PaintBlob& operator[](std::size_t i) const { return items_[i].Get(); }
  const PaintBlob& back() const { return items_.back().Get(); }
  const_iterator begin() const noexcept { return const_iterator(items_.begin()); }
  const_iterator end() const noexcept { return const_iterator(items_.end()); }

  BlobList();
  BlobList(const BlobList& other) = default;
  ~BlobList() { Erase(0, items_.size()); }

 private:
  friend class PaintLayer;
  void Add(PaintBlob&& blob);
  // Removes the blobs first … end − 1, handing the storage of those that no
  // list holds any more to the pool at once.
  void Erase(std::size_t first, std::size_t end) noexcept;
  // Fills in the node of each spare from the pool; puts back the nodes of
  // the spares not taken and clears them.
  void TakeSpares(std::vector<Spare>& spares) noexcept;
  void ReturnSpares(std::vector<Spare>& spares) noexcept;
  // Becomes a copy of source, as BlobList(source) would be, keeping what it
  // holds already: a blob both hold stays as it is, and the paint reference
  // of a blob that source has since rewritten (a version of it that only
  // this list holds) goes to source's version instead of being released
  // and taken again. Both lists in deposit order, as a copy and its source
  // are, match in one walk; a blob that does not match is copied or let go
  // as usual. Raises only before anything changes.
  void RenewFrom(const BlobList& source);
  // Declared before the items, so that their storage returns to the pool
  // before the list lets go of it.
  std::shared_ptr<Pool> pool_;
  std::vector<Handle> items_;
};

constexpr int32_t kNoiseRows = 1024;
static_assert(kNoiseRows == kShapeNoiseRows);

class StepWorkers;

// Scratch of one blob's simulation step: per-vertex float arrays (moves,
// coordinates, segment lengths), per-vertex tests, the outline before
// re-spacing whole, and a compact outline computed.
struct BlobStepScratch {
  // The last distance limit seen and SquaredLimit of it (distance_limit.h).
  float limit = -1.0f;
  float squaredLimit = -std::numeric_limits<float>::infinity();
  std::vector<float> floats;
  std::vector<uint8_t> tests;
  std::vector<Vec4> kept;
  std::vector<Vec4> outline;
};

// Outlines are capped at this many vertices: a brush of diameter 10922 already
// asks for 4096, far beyond any canvas, and the cap bounds the memory and the
// step cost of absurd diameters.
constexpr int32_t kMaxVertexCount = 4096;

class PaintLayer {
 public:
  PaintLayer(int32_t width, int32_t height);
  // A copy that replays like its source: blobs (sharing their paints), map,
  // noise and cursor; flushing false; a colour space of its own. Blobs and
  // map cells are shared with the source until either side changes them.
  PaintLayer(const PaintLayer& source);
  ~PaintLayer();
  // copy becomes what std::make_unique<PaintLayer>(source) would make in its
  // place, reusing what the old copy shares with source: the binary reader
  // renews its undo snapshot of the live layer at every stroke start, and
  // most of the blobs, paint references and map tiles of the last snapshot
  // are the live layer's still (or, for a blob the stroke stepped, its
  // paint). A null copy is made afresh; one that fails (out of memory) is
  // reset before the exception leaves.
  static void RenewCopy(std::unique_ptr<PaintLayer>& copy, const PaintLayer& source);
  PaintLayer& operator=(const PaintLayer&) = delete;

  void GenerateNoise(uint32_t seed);
  void DryMap();
  void DepositDab(Point2 position, Point2 offset, float radius, int32_t vertexCount, int32_t life,
                  const Vec4& color);
  void Step(Point2 drift);
  void Composite(const Quor_T_NMT::PortRef& port, uint32_t start, uint32_t step, int32_t maxCount);
  void PruneFinished(int32_t maxCount);
  // The wettings are queued and applied to the map before anything reads
  // it: the step, the drying, a copy of the layer, Wetness().
  void WetDisc(Point2 p, float diameter);
  void WetSegment(Point2 p, float diameter);
  // The wetness map with every wetting asked for so far applied.
  const WetMap& Wetness() const {
    SettleWetting();
    return wetMap_;
  }
  WetMap& Wetness() {
    SettleWetting();
    return wetMap_;
  }

  // Blobs with life > 0. A step of a layer without any changes nothing, so
  // callers may skip it (and Step returns at once).
  int32_t WetBlobCount() const noexcept { return wetCount_; }
  bool HasWetBlobs() const noexcept { return wetCount_ > 0; }

  // Marks of the blob list's history, for a caller that keeps what it drew
  // of the blobs (a tool's frames): BlobsChanged() takes a new value
  // whenever a blob of the list changes (a step of wet blobs) or leaves it
  // (PruneFinished); BlobsLeft() only when blobs leave. Adding a blob changes
  // neither. Every layer starts with values of its own, a copy too, and no
  // value is ever taken twice in a process, so an equal value means the
  // same layer's same blobs in the same places, with blobs added after them
  // at most.
  uint64_t BlobsChanged() const noexcept { return blobsChanged_; }
  uint64_t BlobsLeft() const noexcept { return blobsLeft_; }

  BlobList blobs;
  int32_t width;
  int32_t height;
  int32_t finishedCount;
  float mapScale;
  int32_t wetDivisor;
  int32_t wetPeak;
  Point2 lastWetPoint;
  Quor_T_NMT::ObjectRef colorSpace;
  bool flushing;
  Vec4 resistanceNoise[kNoiseRows];
  Vec4 jitterNoise[kNoiseRows];
  float shapeNoiseX[kNoiseRows];
  float shapeNoiseY[kNoiseRows];
  int32_t noiseCursor;
  // Helper threads for the step (see step_workers.h), shared with copies of
  // the layer; null: the calling thread steps every blob.
  StepWorkers* stepWorkers = nullptr;

 private:
  // Everything of a copy but its blobs, map and colour space, for the copy
  // and the renewal alike (a field added to the layer is copied here).
  void CopySettingsFrom(const PaintLayer& source) noexcept;
  int32_t NextNoiseRow() noexcept {
    int32_t row = noiseCursor;
    noiseCursor = (row + 1) % kNoiseRows;
    return row;
  }
  // What the deposit shares between blobs of the same vertex count and
  // radius: their push vectors and outline recipe, for the last few kinds
  // of dab (a brush that alternates between sizes still shares).
  struct DabKind {
    int32_t vertexCount = 0;
    uint32_t radiusBits = 0;
    SharedVec4Array pushVectors;
    const OutlineRecipe* recipe = nullptr;  // one count held
  };
  static constexpr int kDabKinds = 4;
  const DabKind& KindOfDab(int32_t vertexCount, float radius);
  void ForgetDabKinds() noexcept;

  // A disc or segment wetting asked for and not yet applied, with what its
  // per-cell test uses (wetting.cpp): the end points (a disc has only p),
  // the direction and length of a segment, the radius, its square and the
  // peak, and the clamped bounding box of the cells it may raise.
  struct QueuedWetting {
    Point2 a, p;
    float ux, uy, len;
    float r, r2, peak;
    int32_t x0, x1, y0, y1;
    bool disc;
  };
  // Applies the queued wettings, tile by tile, each tile's in the order they
  // were asked for; shared: the tiles are shared among the step's helpers
  // when there is enough to do.
  void SettleWetting() const {
    if (!wettings_.empty()) ApplyWettings(true);
  }
  void ApplyWettings(bool shared) const;
  void QueueWetting(const QueuedWetting& wetting);

  // The map and the wettings not yet applied to it: applying them changes
  // what the map holds, not what the layer reads from it, so readers that
  // only read (a const layer's copy) may apply them.
  mutable WetMap wetMap_;
  mutable std::vector<QueuedWetting> wettings_;

  int32_t wetCount_ = 0;
  static uint64_t NewBlobMark() noexcept;
  uint64_t blobsChanged_ = NewBlobMark();
  uint64_t blobsLeft_ = blobsChanged_;
  // The shape noise that outlines made in this layer read (a counted copy of
  // shapeNoiseX and shapeNoiseY as GenerateNoise made them).
  const ShapeNoise* shapeNoise_ = nullptr;
  DabKind dabKinds_[kDabKinds];
  int nextDabKind_ = 0;
  // Scratch of Step, reused across blobs and calls: the map laid flat and
  // the per-blob arrays.
  WetMap::View wetView_;
  BlobStepScratch stepScratch_;
  struct StepJob {
    BlobList::Handle* blob;
    int32_t noiseRow;
    int32_t spare;  // index in stepSpares_, or −1
  };
  std::vector<StepJob> stepJobs_;
  std::vector<BlobList::Spare> stepSpares_;
  // Steps the jobs on the helper threads; inputs are the step's inputs.
  void StepShared(const void* inputs, std::size_t vertices);
  // Steps one job's blob with its spare, on any thread.
  void StepOne(const void* inputs, const StepJob& job, BlobStepScratch& scratch);
};
