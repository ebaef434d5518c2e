// FNV-1a, 64 bits: the hash that pins images and number sequences in the
// tests. It tells different bytes apart well enough and is the same on
// every build. Offset basis 14695981039346656037, prime 1099511628211.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class Fnv1a64 {
 public:
  static constexpr uint64_t kOffsetBasis = 14695981039346656037ull;
  static constexpr uint64_t kPrime = 1099511628211ull;

  void Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      hash_ ^= bytes[i];
      hash_ *= kPrime;
    }
  }
  // The value's bytes as they lie in memory (little-endian on every build).
  template <typename T>
  void AddValue(const T& v) {
    Add(&v, sizeof v);
  }
  uint64_t Value() const { return hash_; }
  // Sixteen lower-case hexadecimal digits.
  std::string Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
    return text;
  }

 private:
  uint64_t hash_ = kOffsetBasis;
};

inline Fnv1a64 HashBytes(const std::vector<uint8_t>& bytes) {
  Fnv1a64 h;
  h.Add(bytes.data(), bytes.size());
  return h;
}
