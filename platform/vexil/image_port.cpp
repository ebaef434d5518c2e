// Image ports: a path, a matrix, an alpha, a blending mode and a paint,
// drawing into one image. Fill hands the path to the polygon rasterizer
// (non-zero winding, exact area coverage, source-over). Ports carry their own
// Port and GStatePort procedures, answered through the container's GetMethod.
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "platform/vexil/fill_queue.h"
#include "platform/vexil/vexil_objects_p.h"
#include "platform/vexil/vexil_observer.h"
#include "platform/vexil/vexil_testing.h"
#include "platform/vexil/vexil_tool.h"

namespace vexil {

// Collects points and drawing settings on a port object and turns a Fill into drawing that is
// either queued or done at once. MoveTo, LineTo and ClosePath build a flat coordinate list plus
// contour ends; Fill ends the open contour, hands views of both lists to DeferFill and then
// empties them. Because drawing may lag behind the calls, destroying a port, handing out its image
// and drawing at once first settle the image's earlier fills. The class name, the forced fill
// error and the observer live in one state shared by the ports, while errors that cannot be
// returned immediately wait in flags on the port.
const char kPortKind = 0;

namespace {

constexpr const char* kDefaultPortClass = "VexilImagePort";

struct PortState {
  std::string portClass = kDefaultPortClass;
  std::string fillErrorComponent;
  bool fillFails = false;
  int32_t fillErrorId = 0;
  VexilFillObserver observer = nullptr;
  void* observerUser = nullptr;
};

// Built on first use, so a setter called during another file's static initialization still finds
// it constructed.
PortState& state() {
  static PortState portState;
  return portState;
}

// The kind is the address of kPortKind, which PortClass gives to every class it makes, so ports
// are recognised whatever signature they were created under. Callers must handle null, the answer
// for other objects.
PortObject* AsPort(void* object) { return quor::ObjectOfKind<PortObject>(object, &kPortKind); }

void DestroyPort(quor::Object* object) {
  auto* port = static_cast<PortObject*>(object);
  // Must come before the releases: the port's reference may be the image's last, and its pixels
  // are freed with it.
  if (port->image) FlushFillsOf(port->image->pixels);  // none of its fills may be left behind it
  quor::ReleaseObject(port->paint);
  quor::ReleaseObject(port->image);
  delete port;
}

extern "C" void VexilPortOptions(void* object, int32_t a, int32_t b) {
  if (PortObject* port = AsPort(object)) port->options[0] = a, port->options[1] = b;
}

extern "C" void VexilPortNewPath(void* object) {
  if (PortObject* port = AsPort(object)) {
    port->xy.clear();
    port->contourEnds.clear();
    port->contourOpen = false;
    port->pathOutOfMemory = false;
  }
}

// Nothing may throw out of the library's C procedures: a path that cannot
// grow is remembered and reported by the next Fill.
void EndContour(PortObject& port) {
  // Makes ending a contour repeatable: a Fill or MoveTo right after ClosePath adds no empty
  // contour.
  if (!port.contourOpen) return;
  try {
    // Ends are running point counts, not lengths: a triangle followed by a square leaves 3 and 7.
    port.contourEnds.push_back(static_cast<uint32_t>(port.xy.size() / 2));
  } catch (const std::bad_alloc&) {
    port.pathOutOfMemory = true;
  }
  port.contourOpen = false;
}

void AppendPoint(PortObject& port, float x, float y) {
  try {
    port.xy.push_back(x);
    // If only this second push fails, the list holds half a point. The flag set below makes Fill
    // discard the whole path, so the odd length never reaches the rasterizer.
    port.xy.push_back(y);
  } catch (const std::bad_alloc&) {
    port.pathOutOfMemory = true;
  }
  port.contourOpen = true;
}

extern "C" void VexilPortMoveTo(void* object, float x, float y) {
  PortObject* port = AsPort(object);
  if (!port) return;
  // A contour left open by the previous calls is ended here, so its points never join the new one.
  EndContour(*port);
  AppendPoint(*port, x, y);
}

// A LineTo without an open contour starts one at its point.
extern "C" void VexilPortLineTo(void* object, float x, float y) {
  PortObject* port = AsPort(object);
  if (!port) return;
  AppendPoint(*port, x, y);
}

extern "C" void VexilPortClosePath(void* object) {
  // Only records the end; no copy of the starting point is appended.
  if (PortObject* port = AsPort(object)) EndContour(*port);
}

extern "C" void VexilPortSetAlpha(void* object, float alpha, int32_t) {
  if (PortObject* port = AsPort(object)) port->alpha = alpha;
}

extern "C" void VexilPortSetBlendingMode(void* object, int32_t mode) {
  if (PortObject* port = AsPort(object)) port->blendingMode = mode;
}

// The port keeps its own reference to the paint.
extern "C" void VexilPortSetColorServer(void* object, void* paintObject, int32_t, int32_t) {
  PortObject* port = AsPort(object);
  if (!port) return;
  auto* paint = quor::ObjectOfKind<PaintObject>(paintObject, &kPaintKind);
  // Taken before the old reference is released, so setting the paint the port already holds cannot
  // destroy it in between. An object that is not a paint leaves the port without one, and Fill
  // then uses black.
  quor::AddRefObject(paint);
  quor::ReleaseObject(port->paint);
  port->paint = paint;
}

extern "C" void VexilGStatePortSetMatrix(void* object, const float* matrix) {
  PortObject* port = AsPort(object);
  if (!port || !matrix) return;
  for (int i = 0; i < 6; ++i) port->matrix[i] = matrix[i];
}

// Fill consumes the path, as a new path would.
extern "C" void* VexilPortFill(void* object) {
  PortObject* port = AsPort(object);
  if (!port) return quor::NewErrorObject("not a port", "Vexil", 5);
  const PortState& shared = state();
  // Leaves before the path is touched, so the points stay on the port while the forced error is
  // on.
  if (shared.fillFails)
    return quor::NewErrorObject("fill failed", shared.fillErrorComponent.c_str(),
                                shared.fillErrorId);

  EndContour(*port);
  // Two earlier failures surface here: this path could not grow, or a fill queued before could not
  // be drawn. Either way the current path is dropped undrawn and the flags are cleared, so the
  // error is reported once and the next path starts fresh.
  if (port->pathOutOfMemory || port->deferredFillFailed) {
    port->deferredFillFailed = false;
    VexilPortNewPath(port);
    return quor::NewErrorObject("out of memory", "Tarn", 1);
  }
  static const float kBlack[4] = {1, 0, 0, 0};
  // Components are in the order A, R, G, B, so the fallback is opaque black.
  const float* argb = port->paint ? port->paint->components : kBlack;
  const auto pointCount = static_cast<uint32_t>(port->xy.size() / 2);
  const auto contourCount = static_cast<uint32_t>(port->contourEnds.size());
  // The observer gets the points before the matrix is applied, and pointers into the port's own
  // lists, which are emptied at the end of this call.
  if (shared.observer)
    shared.observer(shared.observerUser, port->xy.data(), pointCount, port->contourEnds.data(),
                    contourCount, port->matrix, argb, port->alpha);
  ImageObject& image = *port->image;
  // Rows are packed, so the stride is four bytes per pixel: a 10 pixel wide image has rows of 40
  // bytes.
  const Surface target{image.pixels, image.width, image.height, image.width * 4};
  const PathData path{port->xy.data(), pointCount, port->contourEnds.data(), contourCount};
  const float* m = port->matrix;
  const Affine affine{m[0], m[1], m[2], m[3], m[4], m[5]};
  void* error = nullptr;
  switch (DeferFill(*port, target, path, affine, argb, port->alpha)) {
    case Deferred::queued:
      break;
    case Deferred::outOfMemory:
      error = quor::NewErrorObject("out of memory", "Tarn", 1);
      break;
    case Deferred::drawNow:
      // Source-over depends on order: drawing this fill under an earlier one would change the
      // result.
      WaitForFillsOf(image.pixels);  // the fills before this one first
      try {
        port->filler.Fill(target, path, affine, argb, port->alpha);
      } catch (const std::bad_alloc&) {
        error = quor::NewErrorObject("out of memory", "Tarn", 1);
      }
      break;
  }
  // Runs last because the path above only borrows the port's vectors, and runs after failures too,
  // so a failed path is not drawn again.
  VexilPortNewPath(port);
  return error;
}

// Makes one class per signature and keeps it for the life of the program, since ports made under
// an earlier signature still use theirs. If making the class throws, its entry stays null and the
// next call tries again.
const quor::ObjectClass& PortClass(const std::string& signature) {
  static std::map<std::string, std::unique_ptr<quor::ObjectClass>> classes;
  std::unique_ptr<quor::ObjectClass>& portClass = classes[signature];
  if (!portClass) {
    using namespace Quor_T_NMT;
    auto procedure = [](auto* function) { return reinterpret_cast<void*>(function); };
    portClass = std::make_unique<quor::ObjectClass>(signature.c_str(), &DestroyPort, &kPortKind);
    portClass->AddInterface(
        kPortInterface,
        {{PortSlot::PortOptions, procedure(&VexilPortOptions)},
         {PortSlot::NewPath, procedure(&VexilPortNewPath)},
         {PortSlot::MoveTo, procedure(&VexilPortMoveTo)},
         {PortSlot::LineTo, procedure(&VexilPortLineTo)},
         {PortSlot::ClosePath, procedure(&VexilPortClosePath)},
         {PortSlot::SetAlpha, procedure(&VexilPortSetAlpha)},
         {PortSlot::SetBlendingMode, procedure(&VexilPortSetBlendingMode)},
         {PortSlot::SetColorServer, procedure(&VexilPortSetColorServer)},
         {PortSlot::Fill, procedure(&VexilPortFill)}});
    portClass->AddInterface(kGStatePortInterface,
                            {{GStatePortSlot::SetMatrix, procedure(&VexilGStatePortSetMatrix)}});
  }
  return *portClass;
}

extern "C" void* VexilRasterPortNewImagePort(void* imageObject, void** outError) {
  if (outError) *outError = nullptr;
  ImageObject* image = quor::ObjectOfKind<ImageObject>(imageObject, &kImageKind);
  if (!image) {
    if (outError) *outError = quor::NewErrorObject("not an image", "Vexil", 3);
    return nullptr;
  }
  const quor::ObjectClass* portClass = nullptr;
  try {
    portClass = &PortClass(state().portClass);
  } catch (const std::bad_alloc&) {
  }
  // A class that could not be made leaves portClass null and joins the out-of-memory path below.
  auto* port = portClass && quor::NewObjectAllowed() ? new (std::nothrow) PortObject() : nullptr;
  if (!port) {
    if (outError) *outError = quor::NewErrorObject("out of memory", "Tarn", 1);
    return nullptr;
  }
  quor::InitObject(port, *portClass);
  port->image = static_cast<ImageObject*>(quor::AddRefObject(image));
  return port;
}

// The image is the port's: the caller takes its own reference if it keeps it.
extern "C" void* VexilRasterPortGetImage(void* object, void** outImage, int32_t, int32_t,
                                         void** outExtra) {
  if (outImage) *outImage = nullptr;
  if (outExtra) *outExtra = nullptr;
  PortObject* port = AsPort(object);
  if (!port) return quor::NewErrorObject("not a port", "Vexil", 5);
  if (!outImage) return quor::NewErrorObject("no result address", "Vexil", 2);
  // The image is complete once every fill asked for so far onto it is drawn.
  WaitForFillsOf(port->image->pixels);
  // Looked at only after the wait, so that a failure recorded while the last fills were drawn is
  // reported by this call.
  if (port->deferredFillFailed) {
    port->deferredFillFailed = false;
    return quor::NewErrorObject("out of memory", "Tarn", 1);
  }
  *outImage = port->image;
  return nullptr;
}

}  // namespace

void RegisterPortInterfaces() {
  using namespace Quor_T_NMT;
  quor::RegisterInterface(kNewRasterPortInterface,
                          {{NewRasterPortSlot::NewImagePort,
                            reinterpret_cast<void*>(&VexilRasterPortNewImagePort)}});
  quor::RegisterInterface(kRasterPortInterface, {{RasterPortSlot::GetImage,
                                                  reinterpret_cast<void*>(&VexilRasterPortGetImage)}});
}

void RegisterProcedures() {
  RegisterColorSpaceInterfaces();
  RegisterImageInterfaces();
  RegisterPaintInterfaces();
  RegisterPortInterfaces();
}

}  // namespace vexil

extern "C" {

// A null observer turns the reports off.
void VexilSetFillObserver(VexilFillObserver observer, void* user) {
  vexil::state().observer = observer;
  vexil::state().observerUser = user;
}

void VexilTestingSetPortClass(const char* signature) {
  // Affects only ports created afterwards, as the class is chosen at creation. Null restores the
  // default.
  vexil::state().portClass = signature ? signature : vexil::kDefaultPortClass;
}

void VexilTestingSetFillDeferral(int32_t mode) {
  // Any value other than 0 and 2 selects the worker.
  vexil::SetFillDeferral(mode == 0   ? vexil::FillDeferral::none
                         : mode == 2 ? vexil::FillDeferral::untilRead
                                     : vexil::FillDeferral::worker);
}

void VexilTestingSetFillThreads(int32_t threads) { vexil::SetFillThreads(threads); }

void VexilSetFillCapacity(int32_t threads, int32_t threadsOnOneImage, int32_t queuedFills) {
  // Negative counts become 0 here; cast directly, -1 would turn into the largest size_t.
  vexil::SetFillCapacity({threads, threadsOnOneImage, queuedFills > 0 ? size_t(queuedFills) : 0});
}

void VexilSetFillThreadsBehind(int32_t steps) { vexil::SetFillThreadsBehind(steps); }

// Replaces the path with a single, already ended contour. The count is in points, so 4 reads 8
// floats; 0 leaves the path empty. A following LineTo starts a new contour.
void VexilPortSetPolygon(void* object, const float* xy, uint32_t count) {
  vexil::PortObject* port = vexil::AsPort(object);
  if (!port) return;
  vexil::VexilPortNewPath(port);
  if (count == 0) return;
  try {
    port->xy.assign(xy, xy + 2 * size_t(count));
    port->contourEnds.push_back(count);
  } catch (const std::bad_alloc&) {
    port->pathOutOfMemory = true;
  }
}

void VexilTestingLimitFillThreadsMade(int32_t count) { vexil::LimitFillThreadsMade(count); }

void VexilTestingSetFillError(const char* component, int32_t id) {
  // A null component switches the forced error off again.
  vexil::state().fillFails = component != nullptr;
  vexil::state().fillErrorComponent = component ? component : "";
  vexil::state().fillErrorId = id;
}

// Returns 1 when the path was selected and 0 when the name is unknown or the selection is refused.
// Null goes back to the best path.
int32_t VexilTestingSetSpanPath(const char* name) {
  using vexil::raster::SpanPath;
  if (name == nullptr) return vexil::raster::SelectSpanPath(vexil::raster::BestSpanPath()) ? 1 : 0;
  for (SpanPath path : vexil::raster::kSpanPaths) {
    if (std::strcmp(name, vexil::raster::SpanPathName(path)) == 0) {
      return vexil::raster::SelectSpanPath(path) ? 1 : 0;
    }
  }
  return 0;
}

}  // extern "C"
