// One document imported into GIMP: the module driven through the host's
// protocol exactly as daubly-render drives it, and the delivered image turned
// into a GIMP image of one layer with straight alpha.
#pragma once

#include <cstdint>
#include <string>

namespace daubly_gimp {

// What the load procedures ask for; the module's own defaults.
struct ImportSettings {
  int32_t rows = 768;
  int32_t columns = 1024;
  int32_t depth = 8;  // 8, 16 or 32
};

enum class ImportStatus { done, failed, cancelled };

struct ImportResult {
  ImportStatus status = ImportStatus::failed;
  int32_t image = -1;   // the new image's ID when done
  std::string message;  // why, when not done (UTF-8)
  // Done, but no stroke starts in the document: any file reads as one (the
  // text reader skips what it does not know), so most likely it is none.
  bool noStrokes = false;
};

// What to tell of a document without strokes (UTF-8).
std::string NoStrokesMessage(const std::string& path);

// The largest side of an image GIMP makes.
int32_t LargestSide();

// Imports the document at `path` (a file name in the file system's
// encoding). Progress goes to GIMP's progress of the calling procedure; the
// image is made only once the module has delivered, so a failed or
// cancelled import leaves nothing behind in GIMP.
ImportResult ImportDocument(const std::string& path, const ImportSettings& settings);

}  // namespace daubly_gimp
