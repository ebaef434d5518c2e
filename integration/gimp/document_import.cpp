#include "integration/gimp/document_import.h"

#include <libgimp/gimp.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>
#include <vector>

#include "platform/host/host_driver.h"
#include "tools/daubly-render/pixels.h"

namespace fs = std::filesystem;

namespace daubly_gimp {
namespace {

constexpr const char* kModuleName = "DaublyAcquire.so";

// The module keeps the document's path in a 256-byte field.
constexpr size_t kMaxPathBytes = 255;

// Rows handed to GEGL at a time: the straight-alpha copy of the image is
// never larger than this strip.
constexpr int32_t kStripRows = 64;

std::string Utf8Name(const std::string& path) {
  gchar* name = g_filename_display_name(path.c_str());
  std::string utf8 = name;
  g_free(name);
  return utf8;
}

std::string Utf8BaseName(const std::string& path) {
  gchar* name = g_filename_display_basename(path.c_str());
  std::string utf8 = name;
  g_free(name);
  return utf8;
}

// The module sits beside the real executable: GIMP's plug-in folder holds a
// link to it, in a build tree and in an installation alike. Never a bare
// name, which the dynamic loader would look for in its search path.
fs::path ModulePath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path("/proc/self/exe").parent_path() / kModuleName : self.parent_path() / kModuleName;
}

// The module, loaded once for the life of the plug-in process.
const host::LoadedPlugin& Module() {
  static const host::LoadedPlugin module = host::LoadPlugin(ModulePath().string());
  return module;
}

// Progress of the module's reading goes to GIMP's progress bar, at most once
// per per-mille, since each update is a round trip to GIMP. GIMP 2.10 gives a
// plug-in no call that asks whether the user pressed Cancel: its Cancel tells
// the plug-in process to quit and kills it shortly after, wherever it is. So
// the module's cancel checks (at every stroke start) are answered "go on";
// the image is only made after the module has delivered, so a killed import
// leaves nothing behind in GIMP.
class ImportProgress {
 public:
  void Report(int32_t done, int32_t total) {
    if (total <= 0) return;
    const double fraction = std::clamp(double(done) / double(total), 0.0, 1.0);
    const int mille = int(fraction * 1000.0);
    if (mille == lastMille_) return;
    lastMille_ = mille;
    gimp_progress_update(fraction);
  }

 private:
  int lastMille_ = -1;
};

// The first selector that failed, as a message for GIMP.
ImportResult DescribeFailure(const host::ImportOutcome& outcome, const std::string& name) {
  const std::pair<int16_t, bool> calls[] = {{outcome.prepareResult, false},
                                            {outcome.startResult, false},
                                            {outcome.continueResult, true}};
  ImportResult result;
  for (const auto& [code, rendering] : calls) {
    if (code == 0 || code == host::kNotCalled) continue;
    switch (code) {
      case resultBadRequest:
        result.message = "Could not open '" + name + "' for reading";
        break;
      case resultOutOfMemory:
        result.message = "Not enough memory to import '" + name + "' at this size";
        break;
      case resultCancelled:
        // Only the render pass answers -128 for a cancel; before it, the
        // code means a host service is missing.
        if (rendering) {
          result.status = ImportStatus::cancelled;
          result.message = "Import of '" + name + "' cancelled";
          return result;
        }
        result.message = "Import of '" + name + "' failed: a host service is missing";
        break;
      default:
        result.message = "Import of '" + name + "' failed (module result " + std::to_string(code) + ")";
        break;
    }
    return result;
  }
  return result;
}

// Straight float samples from premultiplied ones: each colour is c / a,
// computed in double and rounded to float once, clamped to 0..1; 0 where
// a is not positive. Alpha is kept bit for bit.
void StraightRowFloat(const daubly_render::ImageView& image, int32_t y, float* out) {
  const float* p = reinterpret_cast<const float*>(image.data + size_t(y) * image.rowBytes);
  for (int32_t x = 0; x < image.width; ++x, p += 4, out += 4) {
    const float a = p[3];
    for (int k = 0; k < 3; ++k) {
      const double c = p[k] > 0.0f ? double(p[k]) : 0.0;
      out[k] = a > 0.0f ? float(std::min(c / double(a), 1.0)) : 0.0f;
    }
    out[3] = a;
  }
}

GimpPrecision PrecisionFor(int32_t depth) {
  switch (depth) {
    case 16: return GIMP_PRECISION_U16_GAMMA;
    case 32: return GIMP_PRECISION_FLOAT_GAMMA;
    default: return GIMP_PRECISION_U8_GAMMA;
  }
}

// One layer with alpha, filled strip by strip with the straight samples.
bool FillLayer(int32_t layer, const host::DeliveredImage& delivered) {
  daubly_render::ImageView view;
  view.width = delivered.columns;
  view.height = delivered.rows;
  view.depth = delivered.depth;
  view.data = delivered.samples.data();
  view.rowBytes = size_t(delivered.columns) * 4 * size_t(delivered.BytesPerSample());

  // The layer's own format, so that GEGL copies the samples unconverted.
  const Babl* format = gimp_drawable_get_format(layer);
  if (!format || size_t(babl_format_get_bytes_per_pixel(format)) * size_t(view.width) != view.rowBytes)
    return false;
  GeglBuffer* buffer = gimp_drawable_get_buffer(layer);
  if (!buffer) return false;

  std::vector<uint8_t> strip(view.rowBytes * size_t(std::min(kStripRows, view.height)));
  for (int32_t top = 0; top < view.height; top += kStripRows) {
    const int32_t rows = std::min(kStripRows, view.height - top);
    for (int32_t r = 0; r < rows; ++r) {
      uint8_t* out = strip.data() + size_t(r) * view.rowBytes;
      switch (view.depth) {
        case 16: daubly_render::StraightRow16(view, top + r, reinterpret_cast<uint16_t*>(out)); break;
        case 32: StraightRowFloat(view, top + r, reinterpret_cast<float*>(out)); break;
        default: daubly_render::StraightRow8(view, top + r, out); break;
      }
    }
    const GeglRectangle area = {0, top, view.width, rows};
    gegl_buffer_set(buffer, &area, 0, format, strip.data(), GEGL_AUTO_ROWSTRIDE);
  }
  gegl_buffer_flush(buffer);
  g_object_unref(buffer);
  return true;
}

ImportResult MakeImage(const std::string& path, const host::DeliveredImage& delivered) {
  ImportResult result;
  const int32_t image = gimp_image_new_with_precision(delivered.columns, delivered.rows, GIMP_RGB,
                                                      PrecisionFor(delivered.depth));
  if (image < 0) {
    result.message = "GIMP could not make an image of " + std::to_string(delivered.columns) +
                     " x " + std::to_string(delivered.rows) + " pixels";
    return result;
  }
  gimp_image_set_filename(image, path.c_str());
  const int32_t layer = gimp_layer_new(image, Utf8BaseName(path).c_str(), delivered.columns,
                                       delivered.rows, GIMP_RGBA_IMAGE, 100.0, GIMP_LAYER_MODE_NORMAL);
  if (layer < 0 || !gimp_image_insert_layer(image, layer, -1, 0) || !FillLayer(layer, delivered)) {
    gimp_image_delete(image);
    result.message = "GIMP could not take the pixels of '" + Utf8Name(path) + "'";
    return result;
  }
  result.status = ImportStatus::done;
  result.image = image;
  return result;
}

}  // namespace

int32_t LargestSide() { return GIMP_MAX_IMAGE_SIZE; }

std::string NoStrokesMessage(const std::string& path) {
  std::string message = "'";
  message += Utf8Name(path);
  message += "' holds no strokes: it is no Daubly painting, or an empty one";
  return message;
}

ImportResult ImportDocument(const std::string& path, const ImportSettings& settings) {
  ImportResult result;
  const std::string name = Utf8Name(path);
  if (settings.rows < 1 || settings.columns < 1 || settings.rows > LargestSide() ||
      settings.columns > LargestSide()) {
    result.message = "GIMP cannot make an image of " + std::to_string(settings.columns) + " x " +
                     std::to_string(settings.rows) + " pixels: each side must be 1 to " +
                     std::to_string(LargestSide());
    return result;
  }
  if (int64_t(settings.rows) * settings.columns > host::kMaxDeliveredPixels) {
    // Refused before the module spends its time and memory on a render the
    // host side would not take.
    result.message = "Cannot import an image of " + std::to_string(settings.columns) + " x " +
                     std::to_string(settings.rows) + " pixels: at most " +
                     std::to_string(host::kMaxDeliveredPixels) + " pixels (16384 x 16384)";
    return result;
  }
  if (path.size() > kMaxPathBytes) {
    result.message = "Could not open '" + name + "': the path is longer than 255 bytes";
    return result;
  }
  const host::LoadedPlugin& module = Module();
  if (!module) {
    result.message = "Could not load the Daubly module " + Utf8Name(ModulePath().string()) + ": " +
                     module.error;
    return result;
  }

  gimp_progress_init_printf("Opening '%s'", name.c_str());
  ImportProgress progress;
  host::ImportRequest request;
  request.documentPath = path;
  request.rows = settings.rows;
  request.columns = settings.columns;
  request.depth = settings.depth;
  request.onProgress = [&progress](int32_t done, int32_t total) { progress.Report(done, total); };

  try {
    const host::ImportOutcome outcome = host::RunImport(module.entry, request);
    result = DescribeFailure(outcome, name);
    if (!result.message.empty()) return result;
    const host::DeliveredImage& image = outcome.image;
    if (!outcome.delivered || image.rows != settings.rows || image.columns != settings.columns ||
        image.depth != settings.depth) {
      result.message = "Import of '" + name + "' failed: the module delivered no image of " +
                       std::to_string(settings.columns) + " x " + std::to_string(settings.rows) +
                       " pixels";
      return result;
    }
    result = MakeImage(path, image);
    // The module reports progress at each stroke start, and only there.
    result.noStrokes = outcome.progress.empty();
  } catch (const std::bad_alloc&) {
    result = ImportResult{};
    result.message = "Not enough memory to import '" + name + "' at this size";
  }
  if (result.status == ImportStatus::done) gimp_progress_update(1.0);
  return result;
}

}  // namespace daubly_gimp
