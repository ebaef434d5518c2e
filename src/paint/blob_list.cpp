#include <utility>

#include "src/paint/paint_layer.h"

// One blob and the lists that hold it. The blob's own paint reference counts
// for its first holder; every further holder adds one, kept here, so that
// the paint is counted once per holding list, as separate copies would be.
struct BlobList::Handle::Node {
  PaintBlob blob;
  int32_t holders = 1;
  std::vector<Quor_T_NMT::ObjectRef> extraRefs;
};

BlobList::Handle::Handle(PaintBlob&& blob) : node_(new Node{std::move(blob), 1, {}}) {}

BlobList::Handle::Handle(const Handle& other) : node_(other.node_) {
  node_->extraRefs.push_back(node_->blob.paint);  // may raise: nothing is held then
  ++node_->holders;
}

BlobList::Handle& BlobList::Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    Drop();
    node_ = other.node_;
    other.node_ = nullptr;
  }
  return *this;
}

const PaintBlob& BlobList::Handle::Get() const noexcept { return node_->blob; }

bool BlobList::Handle::Shared() const noexcept { return node_->holders > 1; }

void BlobList::Handle::Drop() noexcept {
  if (node_ == nullptr) return;
  if (--node_->holders == 0) {
    delete node_;
  } else {
    node_->extraRefs.pop_back();
  }
  node_ = nullptr;
}

PaintBlob& BlobList::Handle::Mutable() {
  if (node_->holders > 1) {
    Node* own = new Node{node_->blob, 1, {}};  // the copy counts the paint up
    Drop();
    node_ = own;
  }
  return node_->blob;
}

std::size_t BlobList::SharedCount() const noexcept {
  std::size_t shared = 0;
  for (const Handle& handle : items_) shared += handle.Shared();
  return shared;
}
