// An output file that appears complete or not at all.
//
// The data goes to a temporary file beside the target (same directory, so the
// final rename stays on one file system and is atomic), is flushed to disk,
// and is renamed over the target only on Commit. Anything else — an error, a
// cancel, an exception — removes the temporary file and leaves an existing
// target as it was.
#pragma once

#include <cstdio>
#include <string>

namespace daubly_render {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Creates the temporary file for `target`. On failure returns false with
  // the reason in `error`.
  bool Open(const std::string& target, std::string* error);

  // The temporary file as a buffered stream, and its descriptor.
  FILE* Stream() const { return stream_; }
  int Descriptor() const;

  // Flushes, syncs and renames into place. False (with `error`) on any write
  // or sync failure; the temporary file is then removed.
  bool Commit(std::string* error);

  // Removes the temporary file; the target is not touched.
  void Discard();

  const std::string& Target() const { return target_; }

 private:
  std::string target_;
  std::string temp_;
  FILE* stream_ = nullptr;
};

}  // namespace daubly_render
