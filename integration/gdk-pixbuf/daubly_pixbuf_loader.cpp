// gdk-pixbuf loader for Daubly documents, binary and text.
//
// A thin adapter over platform/host's driver: the bytes gdk-pixbuf hands
// over go to a private temporary file (the plug-in opens documents by path),
// the plug-in renders it at the size the size-prepared callback settles on
// (a thumbnail is rendered small, not scaled down from the full canvas), and
// its premultiplied samples become straight alpha, converted exactly as
// daubly-render converts them for PNG. A document without strokes is an
// error, as with daubly-render --strict.
//
// The plug-in's state is process-wide and this runs inside other people's
// programs: one import at a time under a lock, which makes the loader safe
// to call from any thread; nothing is printed and every failure is a GError.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND
#include <glib/gstdio.h>

#include "platform/host/host_driver.h"
#include "platform/host/plugin_loader.h"
#include "tools/daubly-render/pixels.h"

namespace {

constexpr const char* kModuleName = "DaublyAcquire.so";
// The canvas at one unit per pixel: what a viewer gets unless it asks for
// another size.
constexpr int kNaturalWidth = 1024;
constexpr int kNaturalHeight = 768;
// The plug-in keeps the document's path in a 256-byte field.
constexpr size_t kMaxPathBytes = 255;
// The largest side the plug-in renders.
constexpr int kMaxSide = 2000000;

std::mutex importLock;

// The plug-in beside this loader (a build tree), or in the private folder of
// an installed tree. Loaded once, kept for the life of the process.
const host::LoadedPlugin& Plugin() {
  static host::LoadedPlugin plugin = [] {
    host::LoadedPlugin loaded;
    Dl_info self{};
    if (dladdr(reinterpret_cast<const void*>(&Plugin), &self) == 0 || self.dli_fname == nullptr) {
      loaded.error = "cannot tell where the loader is";
      return loaded;
    }
    std::string dir = self.dli_fname;
    dir.erase(dir.find_last_of('/') + 1);
    for (const std::string& candidate :
         {dir + kModuleName, dir + DAUBLY_MODULE_FROM_LOADER "/" + kModuleName}) {
      if (g_file_test(candidate.c_str(), G_FILE_TEST_IS_REGULAR)) {
        loaded = host::LoadPlugin(candidate);
        return loaded;
      }
    }
    loaded.error = std::string("cannot find ") + kModuleName + " beside " + self.dli_fname;
    return loaded;
  }();
  return plugin;
}

struct LoadContext {
  GdkPixbufModuleSizeFunc sizeFunc;
  GdkPixbufModulePreparedFunc preparedFunc;
  GdkPixbufModuleUpdatedFunc updatedFunc;
  gpointer userData;
  int fd = -1;
  gchar* path = nullptr;
  uint64_t bytes = 0;
  bool sized = false;
  int width = kNaturalWidth, height = kNaturalHeight;
};

// The image is the canvas whatever the document holds, so its size is known
// as soon as there is a document: the first bytes (a loader made by type is
// begun before its caller can ask for a size).
void SettleSize(LoadContext* context) {
  if (context->sized) return;
  context->sized = true;
  if (context->sizeFunc != nullptr) context->sizeFunc(&context->width, &context->height, context->userData);
}

// Only inside Render, whose exceptions StopLoad turns into errors: nothing
// may leave the loader's C entry points by an exception.
void SetError(GError** error, GdkPixbufError code, const std::string& message) {
  g_set_error_literal(error, GDK_PIXBUF_ERROR, code, message.c_str());
}

void RemoveFile(LoadContext* context) {
  if (context->fd >= 0) ::close(context->fd);
  context->fd = -1;
  if (context->path != nullptr) g_unlink(context->path);
  g_free(context->path);
  context->path = nullptr;
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error) {
  auto* context = new (std::nothrow) LoadContext{sizeFunc, preparedFunc, updatedFunc, userData};
  if (context == nullptr) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
    return nullptr;
  }
  // Made with mode 0600 and a unique name in the user's temporary folder.
  context->fd = g_file_open_tmp("daubly-pixbuf-XXXXXX", &context->path, error);
  if (context->fd < 0) {
    delete context;
    return nullptr;
  }
  if (std::strlen(context->path) > kMaxPathBytes) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                "the temporary folder's path is too long for the plug-in: %s", context->path);
    RemoveFile(context);
    delete context;
    return nullptr;
  }
  return context;
}

gboolean LoadIncrement(gpointer data, const guchar* buffer, guint size, GError** error) {
  auto* context = static_cast<LoadContext*>(data);
  if (size > 0) SettleSize(context);
  while (size > 0) {
    const ssize_t n = ::write(context->fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                  "cannot keep the document in a temporary file: %s", g_strerror(errno));
      return FALSE;
    }
    buffer += n;
    size -= guint(n);
    context->bytes += uint64_t(n);
  }
  return TRUE;
}

struct ImportFailure {
  int32_t code = 0;
  bool inRenderPass = false;
};

ImportFailure FirstFailure(const host::ImportOutcome& outcome) {
  const int16_t results[] = {outcome.prepareResult, outcome.startResult, outcome.continueResult};
  for (size_t i = 0; i < 3; ++i)
    if (results[i] != 0 && results[i] != host::kNotCalled) return {results[i], i == 2};
  return {};
}

void ReportFailure(const ImportFailure& failure, GError** error) {
  const std::string code = " (result " + std::to_string(failure.code) + ")";
  switch (failure.code) {
    case resultOutOfMemory:
      SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory to render the document" + code);
      return;
    case resultBadRequest:
      SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "the document cannot be opened" + code);
      return;
    default:
      SetError(error, GDK_PIXBUF_ERROR_FAILED, "the document cannot be rendered" + code);
      return;
  }
}

// Renders the kept document into a new pixbuf, or sets error.
GdkPixbuf* Render(const LoadContext& context, GError** error) {
  if (context.bytes == 0) {
    SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "the document is empty");
    return nullptr;
  }
  if (context.width <= 0 || context.height <= 0 || context.width > kMaxSide ||
      context.height > kMaxSide) {
    SetError(error, GDK_PIXBUF_ERROR_FAILED,
             "no image of " + std::to_string(context.width) + " x " + std::to_string(context.height) +
                 " pixels can be rendered");
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, context.width, context.height);
  if (pixbuf == nullptr) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the image");
    return nullptr;
  }

  host::ImportRequest request;
  request.documentPath = context.path;
  request.rows = context.height;
  request.columns = context.width;
  request.depth = 8;
  host::ImportOutcome outcome;
  {
    std::lock_guard<std::mutex> lock(importLock);
    const host::LoadedPlugin& plugin = Plugin();
    if (!plugin) {
      g_object_unref(pixbuf);
      SetError(error, GDK_PIXBUF_ERROR_FAILED, "cannot load the Daubly plug-in: " + plugin.error);
      return nullptr;
    }
    outcome = host::RunImport(plugin.entry, request);
  }

  if (const ImportFailure failure = FirstFailure(outcome); failure.code != 0) {
    g_object_unref(pixbuf);
    ReportFailure(failure, error);
    return nullptr;
  }
  // The plug-in reports progress at each stroke start, and only there. Any
  // file reads as a document (the text reader skips what it does not know),
  // so a document without strokes is most likely none: a viewer shows an
  // error, not an empty image.
  if (outcome.progress.empty()) {
    g_object_unref(pixbuf);
    SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "no strokes: not a Daubly painting, or an empty one");
    return nullptr;
  }
  const host::DeliveredImage& image = outcome.image;
  daubly_render::ImageView view;
  view.width = image.columns;
  view.height = image.rows;
  view.depth = image.depth;
  view.data = image.samples.data();
  view.rowBytes = size_t(image.columns) * 4;
  if (!outcome.delivered || image.depth != 8 || image.columns != context.width ||
      image.rows != context.height || image.samples.size() != view.rowBytes * size_t(image.rows)) {
    g_object_unref(pixbuf);
    SetError(error, GDK_PIXBUF_ERROR_FAILED, "the plug-in delivered no image of the size asked for");
    return nullptr;
  }
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int32_t y = 0; y < view.height; ++y)
    daubly_render::StraightRow8(view, y, pixels + size_t(y) * size_t(stride));
  return pixbuf;
}

gboolean StopLoad(gpointer data, GError** error) {
  auto* context = static_cast<LoadContext*>(data);
  GdkPixbuf* pixbuf = nullptr;
  if (context->fd >= 0 && ::close(context->fd) != 0) {
    context->fd = -1;
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                "cannot keep the document in a temporary file: %s", g_strerror(errno));
  } else {
    context->fd = -1;
    SettleSize(context);
    try {
      pixbuf = Render(*context, error);
    } catch (const std::bad_alloc&) {
      SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory to render the document");
    } catch (const std::exception& e) {
      SetError(error, GDK_PIXBUF_ERROR_FAILED, std::string("the document cannot be rendered: ") + e.what());
    }
  }
  RemoveFile(context);
  if (pixbuf != nullptr) {
    if (context->preparedFunc != nullptr) context->preparedFunc(pixbuf, nullptr, context->userData);
    if (context->updatedFunc != nullptr)
      context->updatedFunc(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                           context->userData);
    g_object_unref(pixbuf);
  }
  delete context;
  return pixbuf != nullptr;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
  module->begin_load = BeginLoad;
  module->stop_load = StopLoad;
  module->load_increment = LoadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
  // The binary document by its magic; the text one has none, and is found
  // through its MIME type (a kind of text/plain, named by its extension).
  static GdkPixbufModulePattern signature[] = {
      {const_cast<gchar*>("BUAD"), nullptr, 100},
      {nullptr, nullptr, 0},
  };
  static const gchar* mimeTypes[] = {"application/x-daubly", "text/x-daubly", nullptr};
  static const gchar* extensions[] = {"daub", "daubtxt", nullptr};
  info->name = const_cast<gchar*>("daubly");
  info->signature = signature;
  info->description = const_cast<gchar*>("Daubly painting");
  info->mime_types = const_cast<gchar**>(mimeTypes);
  info->extensions = const_cast<gchar**>(extensions);
  // Rendered at any size; imports are serialised under a lock.
  info->flags = GDK_PIXBUF_FORMAT_SCALABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = const_cast<gchar*>("Other");
}

}  // extern "C"
