// file-daubly: GIMP's file-load procedures for Daubly documents. The load
// procedure takes the size and depth as extra arguments (a script passes
// them; an interactive open asks in a dialog and remembers the last values),
// the thumbnail procedure renders at the size of the preview asked for.
#include <libgimp/gimp.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "integration/gimp/document_import.h"
#include "integration/gimp/plugin_names.h"
#include "integration/gimp/size_dialog.h"

namespace daubly_gimp {
namespace {

// The canvas of every document, in units; the thumbnail keeps its shape.
constexpr int32_t kCanvasColumns = 1024;
constexpr int32_t kCanvasRows = 768;

void Query() {
  static const GimpParamDef loadArgs[] = {
      {GIMP_PDB_INT32, (gchar*)"run-mode", (gchar*)"The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
      {GIMP_PDB_STRING, (gchar*)"filename", (gchar*)"The name of the file to load"},
      {GIMP_PDB_STRING, (gchar*)"raw-filename", (gchar*)"The name entered"},
      {GIMP_PDB_INT32, (gchar*)"rows", (gchar*)"Height of the image in pixels, 1 to 524288 (0: 768, the canvas)"},
      {GIMP_PDB_INT32, (gchar*)"columns", (gchar*)"Width of the image in pixels, 1 to 524288 (0: 1024, the canvas)"},
      {GIMP_PDB_INT32, (gchar*)"depth", (gchar*)"Bits per channel: 8, 16 (integer) or 32 (floating point) (0: 8)"},
  };
  static const GimpParamDef loadResults[] = {
      {GIMP_PDB_IMAGE, (gchar*)"image", (gchar*)"Output image"},
  };
  static const GimpParamDef thumbArgs[] = {
      {GIMP_PDB_STRING, (gchar*)"filename", (gchar*)"The name of the file to load"},
      {GIMP_PDB_INT32, (gchar*)"thumb-size", (gchar*)"Preferred thumbnail size"},
  };
  static const GimpParamDef thumbResults[] = {
      {GIMP_PDB_IMAGE, (gchar*)"image", (gchar*)"Thumbnail image"},
      {GIMP_PDB_INT32, (gchar*)"image-width", (gchar*)"Width of the image a default load makes"},
      {GIMP_PDB_INT32, (gchar*)"image-height", (gchar*)"Height of the image a default load makes"},
  };

  gimp_install_procedure(kLoadProcedure, "Loads Daubly paintings",
                         "Replays a Daubly finger painting (a binary or a text document) in the wet-paint "
                         "engine and loads the finished picture as one layer with alpha, at the size and "
                         "precision asked for.",
                         "Daubly Acquire", "Daubly Acquire", "2026", "Daubly painting", nullptr,
                         GIMP_PLUGIN, G_N_ELEMENTS(loadArgs), G_N_ELEMENTS(loadResults), loadArgs,
                         loadResults);
  gimp_register_file_handler_mime(kLoadProcedure, kMimeTypes);
  gimp_register_magic_load_handler(kLoadProcedure, kExtensions, "", kMagics);

  gimp_install_procedure(kThumbnailProcedure, "Loads a small preview of a Daubly painting",
                         "Renders the painting at the size of the thumbnail asked for.", "Daubly Acquire",
                         "Daubly Acquire", "2026", nullptr, nullptr, GIMP_PLUGIN, G_N_ELEMENTS(thumbArgs),
                         G_N_ELEMENTS(thumbResults), thumbArgs, thumbResults);
  gimp_register_thumbnail_loader(kLoadProcedure, kThumbnailProcedure);
}

// The return values of one call: a status, and the image or the message.
struct Reply {
  GimpParam values[4];
  int count = 1;

  void Status(GimpPDBStatusType status) {
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = status;
    count = 1;
  }
  // An error with its text, which GIMP shows or hands to the calling script.
  void Error(GimpPDBStatusType status, const std::string& message) {
    static std::string kept;  // lives until GIMP has read the reply
    kept = message;
    Status(status);
    values[1].type = GIMP_PDB_STRING;
    values[1].data.d_string = (gchar*)kept.c_str();
    count = 2;
  }
  void Add(GimpPDBArgType type, int32_t value) {
    values[count].type = type;
    values[count].data.d_int32 = value;
    ++count;
  }
};

bool ValidDepth(int32_t depth) { return depth == 8 || depth == 16 || depth == 32; }

// The values of the last interactive load, if GIMP keeps a record of this
// shape; a record of another size is left alone.
void LastValues(ImportSettings* settings) {
  if (gimp_get_data_size(kLoadProcedure) == sizeof *settings) gimp_get_data(kLoadProcedure, settings);
}

// The settings of a load: the arguments, the last values, or the dialog's.
bool LoadSettings(GimpRunMode mode, const GimpParam* params, int nparams, const char* name,
                  ImportSettings* settings, Reply* reply) {
  switch (mode) {
    case GIMP_RUN_NONINTERACTIVE:
      if (nparams != 6) {
        reply->Error(GIMP_PDB_CALLING_ERROR, std::string(kLoadProcedure) +
                                                 " takes run-mode, filename, raw-filename, rows, "
                                                 "columns and depth");
        return false;
      }
      // 0 is the module's default, which is also what GIMP passes for the
      // extra arguments when a caller such as gimp-file-load leaves them out.
      if (params[3].data.d_int32 != 0) settings->rows = params[3].data.d_int32;
      if (params[4].data.d_int32 != 0) settings->columns = params[4].data.d_int32;
      if (params[5].data.d_int32 != 0) settings->depth = params[5].data.d_int32;
      if (!ValidDepth(settings->depth)) {
        reply->Error(GIMP_PDB_CALLING_ERROR,
                     "depth must be 8, 16 or 32, not " + std::to_string(settings->depth));
        return false;
      }
      return true;
    case GIMP_RUN_INTERACTIVE:
      LastValues(settings);
      // Without a display (a script run from gimp -i) there is nobody to
      // ask: the last values it is.
      if (CanShowDialog() && !RunSizeDialog(name, settings)) {
        reply->Status(GIMP_PDB_CANCEL);
        return false;
      }
      return true;
    case GIMP_RUN_WITH_LAST_VALS:
      LastValues(settings);
      return true;
  }
  return true;
}

// Stored values from an older or damaged record fall back to the defaults.
void Sanitize(ImportSettings* settings) {
  const auto side = [](int32_t v) { return v >= 1 && v <= LargestSide(); };
  if (!side(settings->rows) || !side(settings->columns) || !ValidDepth(settings->depth))
    *settings = ImportSettings{};
}

void Load(const GimpParam* params, int nparams, Reply* reply) {
  const GimpRunMode mode = GimpRunMode(params[0].data.d_int32);
  const char* path = nparams > 1 ? params[1].data.d_string : nullptr;
  if (!path) {
    reply->Error(GIMP_PDB_CALLING_ERROR, "no file name given");
    return;
  }
  gchar* name = g_filename_display_basename(path);
  ImportSettings settings;
  const bool ready = LoadSettings(mode, params, nparams, name, &settings, reply);
  g_free(name);
  if (!ready) return;
  if (mode != GIMP_RUN_NONINTERACTIVE) Sanitize(&settings);

  const ImportResult result = ImportDocument(path, settings);
  switch (result.status) {
    case ImportStatus::done:
      if (mode == GIMP_RUN_INTERACTIVE) gimp_set_data(kLoadProcedure, &settings, sizeof settings);
      // Opened all the same, blank (an empty painting is a document too),
      // but said, as daubly-render says it.
      if (result.noStrokes) gimp_message(NoStrokesMessage(path).c_str());
      reply->Status(GIMP_PDB_SUCCESS);
      reply->Add(GIMP_PDB_IMAGE, result.image);
      return;
    case ImportStatus::cancelled: reply->Error(GIMP_PDB_CANCEL, result.message); return;
    case ImportStatus::failed: reply->Error(GIMP_PDB_EXECUTION_ERROR, result.message); return;
  }
}

// The longer side of the canvas becomes the thumbnail's size.
void LoadThumbnail(const GimpParam* params, int nparams, Reply* reply) {
  if (nparams != 2 || !params[0].data.d_string) {
    reply->Error(GIMP_PDB_CALLING_ERROR, std::string(kThumbnailProcedure) + " takes filename and thumb-size");
    return;
  }
  const int32_t size = std::clamp(params[1].data.d_int32, 1, kCanvasColumns * 2);
  ImportSettings settings;
  settings.columns = size;
  settings.rows = std::max(1, int32_t(std::lround(double(size) * kCanvasRows / kCanvasColumns)));
  const ImportResult result = ImportDocument(params[0].data.d_string, settings);
  if (result.status != ImportStatus::done) {
    reply->Error(GIMP_PDB_EXECUTION_ERROR, result.message);
    return;
  }
  // No preview of a file without strokes: the open dialog shows none
  // rather than a blank one, as image viewers do.
  if (result.noStrokes) {
    gimp_image_delete(result.image);
    reply->Error(GIMP_PDB_EXECUTION_ERROR, NoStrokesMessage(params[0].data.d_string));
    return;
  }
  reply->Status(GIMP_PDB_SUCCESS);
  reply->Add(GIMP_PDB_IMAGE, result.image);
  reply->Add(GIMP_PDB_INT32, kCanvasColumns);
  reply->Add(GIMP_PDB_INT32, kCanvasRows);
}

void Run(const gchar* name, gint nparams, const GimpParam* params, gint* nreturn, GimpParam** returned) {
  static Reply reply;
  reply.Status(GIMP_PDB_CALLING_ERROR);
  gegl_init(nullptr, nullptr);
  const std::string procedure = name;
  if (procedure == kLoadProcedure && nparams >= 1)
    Load(params, nparams, &reply);
  else if (procedure == kThumbnailProcedure)
    LoadThumbnail(params, nparams, &reply);
  *nreturn = reply.count;
  *returned = reply.values;
}

const GimpPlugInInfo kPlugInInfo = {nullptr, nullptr, Query, Run};

}  // namespace
}  // namespace daubly_gimp

int main(int argc, char* argv[]) { return gimp_main(&daubly_gimp::kPlugInInfo, argc, argv); }
