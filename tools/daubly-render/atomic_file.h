// An output file that appears complete or not at all, or a stream that the
// output is poured into.
//
// A regular file (or a name that does not exist yet) is written through a
// temporary file beside it (same directory, so the final rename stays on one
// file system and is atomic), which is flushed to disk and renamed over the
// target only on Commit. Anything else — an error, a cancel, an exception —
// removes the temporary file and leaves an existing target as it was. A
// symbolic link is written through: the temporary file goes beside the file
// it finally names, and that file is replaced; the link stays a link.
//
// Something that exists and is no regular file — a FIFO, a character device,
// a socket — and standard output ("-") are written to directly, in order:
// they are never replaced, and what a failure has written stays written. A
// directory is refused.
#pragma once

#include <cstdio>
#include <string>

namespace daubly_render {

// The name that stands for standard input (as a document) and standard
// output (as the output).
inline constexpr const char* kStandardStream = "-";

// How an output path would be written, found without touching it.
enum class OutputKind {
  replaced,    // a regular file or a new name: written through a temporary file
  stream,      // standard output, a FIFO, a device, a socket: written directly
  directory,   // refused
  unreachable  // the path cannot be looked at (the reason is in `error`)
};
OutputKind ClassifyOutput(const std::string& target, std::string* error);

// The file a chain of symbolic links ends at (which need not exist); the path
// itself if it is no link. Relative links are taken from their link's folder.
std::string ResolveLinks(const std::string& path);

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Opens the output for `target`. `needsSeek`: the writer goes back over
  // what it wrote (TIFF), so a stream is served through an anonymous
  // temporary file that Commit copies out. On failure returns false with the
  // reason in `error`.
  bool Open(const std::string& target, std::string* error, bool needsSeek = false);

  // Where the writer writes, as a buffered stream, and its descriptor.
  FILE* Stream() const { return stream_; }
  int Descriptor() const;

  // Flushes and puts the output in place: syncs and renames a replaced file,
  // copies a spooled stream out. False (with `error`) on any write failure;
  // a temporary file is then removed.
  bool Commit(std::string* error);

  // Removes the temporary file; the target is not touched.
  void Discard();

  const std::string& Target() const { return target_; }

 private:
  bool OpenReplaced(std::string* error);
  bool OpenStream(bool needsSeek, std::string* error);

  std::string target_;
  std::string replaced_;  // the file that the rename replaces (links resolved)
  std::string temp_;
  int pendingSlot_ = -1;  // the signal handlers' record of temp_
  FILE* stream_ = nullptr;
  int streamFd_ = -1;     // a spooled stream's real destination
  bool isStream_ = false;
};

// A file of no name in $TMPDIR (or /tmp), open for reading and writing;
// nothing is left when the process ends, however it ends. -1 with errno set
// if none can be made.
int AnonymousFile();

}  // namespace daubly_render
