// The render pass's output: a 32-bit image of rows x columns pixels, the
// port that draws into it through the view matrix, and the pixels cleared
// to zero bytes — the graphics objects made in the order the pass makes
// them, released in the reverse order.
//
// Tools that replay a document through the engine themselves make the same
// bitmap, so that what they draw is what the plug-in would deliver.
#pragma once

#include <cstdint>
#include <memory>

#include "src/graphics/binding.h"

class OutputBitmap {
 public:
  // The binding must be started. Raises the library error of a failing
  // factory.
  OutputBitmap(int32_t rows, int32_t columns);
  OutputBitmap(const OutputBitmap&) = delete;
  OutputBitmap& operator=(const OutputBitmap&) = delete;

  const Quor_T_NMT::PortRef& Port() const { return *port_; }
  const Quor_T_NMT::ObjectRef& Image() const { return image_; }
  int32_t Rows() const { return rows_; }
  int32_t Columns() const { return columns_; }
  size_t ByteCount() const { return size_t(rows_) * size_t(columns_) * 4; }

  // The first pixel (bytes A, R, G, B, rows packed) as the pixels were
  // cleared; null when the image has no readable pixels. It stays valid
  // while the bitmap lives.
  uint8_t* Base() const { return base_; }

  // The same address asked of the port's image again, which makes a filler
  // that defers its fills draw them all before the pixels are read.
  uint8_t* Pixels() const;

 private:
  int32_t rows_;
  int32_t columns_;
  Quor_T_NMT::ObjectRef colorSpace_;
  Quor_T_NMT::ObjectRef image_;
  Quor_T_NMT::ObjectRef portObject_;
  std::unique_ptr<Quor_T_NMT::PortRef> port_;
  uint8_t* base_ = nullptr;
};
