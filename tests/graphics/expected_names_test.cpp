// The names of the binding library's interfaces, methods and procedures,
// written out here on their own, from the names the libraries export, and
// not read from the plug-in's table: the plug-in's table and the stand-in's
// registry both read protocol/quor/interface_names.h, so a misspelt name
// there would resolve on both sides and only fail against the real library.
// Both are checked against this list.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/quor/interface_names.h"
#include "src/graphics/atom_ref.h"
#include "src/graphics/binding.h"
#include "src/graphics/vexil_port.h"
#include "tests/graphics/binding_fixture.h"

namespace {

using namespace Quor_T_NMT;

// Ties one procedure name to its place in an interface. The slot indexes both the methods list of
// the same ExpectedInterface and the pairs of the plug-in's table, so {3,
// "QuorAddRefContainerV2Proc"} in the first entry goes with methods[3], "AddRef".
struct CalledSlot {
  // Counted from zero and used as an index without a bounds check, so it must be below
  // methods.size().
  uint32_t slot;
  const char* proc;
};

// One interface as the tests expect it. The methods list has to be complete, because its size is
// compared with the table's slot count. The called list may be partial or empty: a slot left out
// of it is only checked for having some procedure name.
struct ExpectedInterface {
  // The entries without a name have to stay at the end of the list, since the GetMethod test picks
  // them out as the last two.
  const char* name;  // null: fetched per object through GetMethod
  std::vector<const char*> methods;  // in slot order
  // Need not cover all slots, but each slot number has to match the position of its method,
  // because the lookups take the method name from that position.
  std::vector<CalledSlot> called;    // the procedure names the plug-in asks for
};

// Gives the one shared list, built on the first call and not changed afterwards. The entries are
// paired with PluginTables() by index alone, so an interface added, removed or moved here needs
// the same change in the plug-in's order, or the wrong tables are compared.
const std::vector<ExpectedInterface>& Expected() {
  static const std::vector<ExpectedInterface> expected = {
      {"QuorContainerInterface",
       {"NewFullContainer", "NewContainer", "CloneContainer", "AddRef", "Release",
        "DecrementWithoutDelete", "DeleteUnownedContainer", "RegisterInterface",
        "RegisterInstance", "GetMethod", "GetParentMethod", "GetInstance", "NGetInstance",
        "GetSignature", "DebugGetRefCountAddr", "GetOffsetToPrimaryInstance"},
       {{3, "QuorAddRefContainerV2Proc"},
        {4, "QuorReleaseContainerProc"},
        {9, "QuorGetMethodV3Proc"},
        {15, "QuorGetOffsetToPrimaryInstProc"}}},
      {"QuorErrorInterface",
       {"NewError", "GetCoreError", "AddRef", "Release", "GetErrorMessage", "GetComponent",
        "GetID", "GetErrorInfo"},
       {{0, "QuorNewErrorProc"},
        {1, "QuorGetCoreErrorProc"},
        {2, "QuorErrorAddRefProcV2"},
        {3, "QuorErrorReleaseProc"},
        {4, "QuorErrorGetMessageProc"},
        {5, "QuorErrorGetComponentProc"},
        {6, "QuorErrorGetIDProc"},
        {7, "QuorGetErrorInfoProc"}}},
      {"QuorStringInterface",
       {"NewStringAtom", "DeleteStringAtom", "GetCString", "AddRef"},
       {{0, "QuorNewStringAtomProc"},
        {1, "QuorDeleteStringAtomProc"},
        {2, "QuorGetCStringProc"},
        {3, "QuorAddRefStringAtomProc"}}},
      {"QuorMemoryInterface",
       {"Alloc", "Realloc", "Free", "GetBlockSize"},
       {{0, "QuorMemAllocProc"}, {2, "QuorMemFreeProc"}}},
      {"VexilNewColorSpaceInterface",
       {"NewBaseColorSpace", "NewUcrBgColorSpace", "NewCalColorSpace", "NewSeparationColorSpace",
        "NewSeparation2ColorSpace", "NewSeparation3ColorSpace", "NewDeviceNColorSpace",
        "NewNChannelColorSpace", "NewIndexedColorSpace"},
       {{0, "VexilNewColorSpaceBaseProcV5"}}},
      {"VexilColorSpaceInterface",
       {"GetFamily", "NumComponents", "NumColorComponents", "HasAlpha", "CloneAlpha",
        "GetBaseFamily", "GetProfile", "GetRange", "GetBaseCs", "GetUCR", "GetBG", "GetOPM",
        "ConvertOneColor", "ConvertColors", "ConvertLocColors", "GetDontSwapProfile",
        "GetNoSameFamilyConversion", "GetIndexedTable", "GetIndexedNumEntries",
        "GetIndexedNumComps", "GetIndexedEncoding", "GetAltColors", "GetInkSolidity",
        "GetSeparationIsSpotColor", "GetTintTransform", "GetDeviceNColorant", "GetCsList",
        "GetNChannelCsList", "GetNChannelDef", "NumProcessComponents", "NumSpotComponents",
        "HasFullSetOfProcessComponents", "WillBehaveAsNChannel", "GetUniqueID", "ColorSpaceEqual",
        "FillColorTab", "GetSubSpaceChannels"},
       {}},
      {"VexilNewImageInterface",
       {"NewAlloc", "NewImage", "NewImageProducer", "NewDDB"},
       {{0, "VexilNewImageAllocProcV5"}}},
      {"VexilImageInterface",
       {"GetColorSpace", "GetSharedBuffer", "PeekBaseAddr", "IsGPUImage", "IsLost",
        "GetCPUPixels", "GetBounds", "GetBufferSize", "InitBuffer", "GetChromaKey",
        "GetMatteColor", "GetBitsPerPixel", "GetByteWidth", "GetBaseColorSpace", "GetDecode",
        "GetOPI", "GetEncoding", "IsVirtual", "AnalyzeImage", "IsSmoothSiltrow",
        "UsesLessThan256Colors", "ColorizeAlphaGrayImage", "GetVirtualImage",
        "GetExistingCompressionParams", "IsJPEGProgressive", "GetExistingCompressionStream",
        "InstantiateImage", "Resample"},
       {{2, "VexilImagePeekBaseAddr"}}},
      {"VexilNewPaintInterface",
       {"NewConstantServer", "NewAxialShadingServer", "NewRadialShadingServer",
        "NewFunctionShadingServer", "NewMeshShadingServer", "NewLatticeShadingServer",
        "NewPatternServer", "NewPatternGroupServer", "NewSoftMaskServer", "NewSoftMaskGroupServer",
        "NewImageServer", "NewGradientServer", "NewCompositeServer", "NewCompositeServer2",
        "NewEPSServer", "NewEPSServer2", "NewEPSServer3"},
       {{0, "VexilNewConstantServerProcV3"}}},
      {"VexilPaintInterface",
       {"GetType", "GetFlags", "GetColorSpace", "GetBoundingBox", "Equal", "GetUniqueID",
        "GetConstantValues", "GetConstantColorValues", "GetConstantAlpha", "GetImageParameters",
        "PatternHasGraphics", "GetPatternParameters", "GetPatternParameters2",
        "GetAxialShadingParameters", "GetRadialShadingParameters", "GetFunctionShadingParameters",
        "GetTriangleShadingParameters", "GetLatticeShadingParameters", "GetEPSParameters2",
        "GetEPSParameters", "GetEPSClient", "NumCompositePaintServers",
        "GetPaintServerFromComposite", "ConvertCompositeToProcess", "IsGrayRGB",
        "EmitsNonBinaryColor", "EmitsNonBinaryAlpha", "Clone", "CloneToNewCs"},
       {}},
      {"VexilNewRasterPortInterface",
       {"NewImagePort", "NewWindowPort", "NewBitmapPort", "NewCompositePort"},
       {{0, "VexilRasterPortNewImagePortV3Proc"}}},
      {"VexilRasterPortInterface",
       {"IsRasterPort", "Erase", "SourceCopy", "SourceCopyPath", "InitClip", "SetDstProfile",
        "GetImage", "GetImageData", "InFill", "InEOFill", "InStroke", "InShow", "MapPoint",
        "InverseMapPoint", "CurrentClipShapeBounds", "FillDevicePath", "ClipDevicePath",
        "SourceCopyDevicePath", "CurrentClipDevicePath", "SetCursorProc", "SetHalftoneOrigin",
        "SetWinDCProc", "AttachCallbackData", "GetCallbackData", "SetPatternCache", "ClipClass",
        "ClipClassDev", "SetXORMode", "PlatformDevice", "PlatformBlit", "PlatformBitmap",
        "DefineSpotColorPlate", "StartPainting", "EndPainting", "GetMarkedBounds"},
       {{6, "VexilRasterPortGetImageProcV4"}}},
      {nullptr,  // Port
       {"GetPortType", "GetQuorError", "SetQuorError", "PortOptions", "SetLinearizationFunction",
        "IsSpotColorPlate", "IsSpotColorCs", "SetTextGridSize", "SetTransfer", "SetFlat",
        "SetSmoothness", "SetHalftone", "SetColorConvertOptions", "GetColorConvertOptions",
        "SetRenderIntent", "SetOverPrintMode", "SetUnderColorRemoval", "SetBlackGeneration",
        "NewPath", "MoveTo", "RMoveTo", "LineTo", "CurveTo", "CurveToV", "ClosePath", "Rect",
        "Clip", "EOClip", "ClipPath", "SetAlpha", "SetAlphaServer", "RemoveAlphaServer",
        "StartTransparencyGroup", "EndTransparencyGroup", "SetOverPrint", "SetBlendingMode",
        "GSave", "GRestore", "Translate", "Scale", "Concat", "Rotate", "SetLineWidth",
        "SetLineDash", "SetLineCap", "SetLineJoin", "SetMiterLimit", "SetStrokeAdjust",
        "SetColorServer", "Fill", "EOFill", "FillPath", "Stroke", "StrokePath", "Image", "Show",
        "ShowNoList", "TextClip", "TextClipNoList", "ShadingFill", "Clone", "CopyEntries", "Get",
        "Set", "BeginGroup", "EndGroup"},
       {{3, "VexilPortOptionsProcV3"},
        {18, "VexilPortNewPathProc"},
        {19, "VexilPortMoveToProc"},
        {21, "VexilPortLineToProc"},
        {24, "VexilPortClosePathProc"},
        {29, "VexilPortSetAlphaProc"},
        {35, "VexilPortSetBlendingModeProc"},
        {48, "VexilPortSetColorServerProcV4"},
        {49, "VexilPortFillProcV2"},
        {60, "OrdoDictionaryCloneProc"},
        {61, "OrdoDictionaryCopyEntriesProc"},
        {62, "OrdoDictionaryGetProc"},
        {63, "OrdoDictionarySetProc"}}},
      {nullptr,  // GStatePort
       {"IsGStatePort", "GetMatrix", "GetTarnMatrix", "GetStrokeParams", "GetRenderIntent",
        "GetOverPrintMode", "GetUnderColorRemoval", "GetBlackGeneration", "GetGStateColorOptions",
        "CurrentGStateLevel", "GetTransparencyGroupInfo", "GetAlpha", "GetBlendingMode",
        "GetOverPrint", "StrokePath", "SimplifyPath", "IteratePathSegs", "SetMatrix",
        "GetColorServer", "GetAlphaServer", "PSPassThrough", "AddComment"},
       {{17, "VexilGStatePortSetMatrixProc"}}},
  };
  return expected;
}

// The plug-in's tables in the order of the list above.
std::vector<const InterfaceNames*> PluginTables() {
  // Takes the named interfaces in the order of kGlobalInterfaces, which the named entries of
  // Expected() must therefore follow.
  std::vector<const InterfaceNames*> tables(std::begin(kGlobalInterfaces),
                                            std::end(kGlobalInterfaces));
  // Port goes before GStatePort, as in Expected(). Both entries there have a null name, so only
  // their methods tell them apart: swapped, the test would stop at the slot counts, 66 for Port
  // and 22 for GStatePort.
  tables.push_back(&kPortInterface);
  tables.push_back(&kGStatePortInterface);
  return tables;
}

// Compared with kCoreProcNames position by position, so the order counts as well as the spelling.
// These names have no separate method name: the lookup below passes the same text as method and as
// procedure.
const char* const kCoreProcs[] = {"QuorRegisterProcAddress", "QuorReportError",
                                  "QuorUnregisterInterface", "QuorGetUnregisterCountAddr",
                                  "QuorIsMultiThreaded"};

// Makes a null name printable and comparable, since a std::string must not be built from a null
// pointer. Two null names compare equal, and a null against a real name fails with "(null)" in the
// message.
std::string Show(const char* text) { return text ? text : "(null)"; }

// Walks both lists side by side: first the interface name, then the number of slots, then the
// method name in each slot, and last the procedure names given in the called list.
TEST(ExpectedNames, ThePluginAsksForEveryNameAsTheLibraryExportsIt) {
  const std::vector<const InterfaceNames*> tables = PluginTables();
  // Has to stop the test on a mismatch, because the loop uses the same index on both lists.
  ASSERT_EQ(tables.size(), Expected().size());
  for (size_t i = 0; i < tables.size(); ++i) {
    const InterfaceNames& table = *tables[i];
    const ExpectedInterface& want = Expected()[i];
    // The checks on single slots print only the slot number, so the trace adds which interface
    // they belong to. The index is needed for the two nameless entries, which would otherwise both
    // read "(null)".
    SCOPED_TRACE(Show(want.name) + " (interface " + std::to_string(i) + ")");
    EXPECT_EQ(Show(table.name), Show(want.name));
    // Also fatal, as the loops below index the table's pairs and the expected methods with the
    // same slot number.
    ASSERT_EQ(table.slotCount, want.methods.size());
    for (uint32_t slot = 0; slot < table.slotCount; ++slot) {
      EXPECT_STREQ(table.pairs[slot].method, want.methods[slot]) << "slot " << slot;
      // Covers the slots that the called list leaves out. Their procedure names are not compared
      // with anything here, only required to be present.
      EXPECT_NE(table.pairs[slot].proc, nullptr) << "slot " << slot;
    }
    // Compares only the listed slots. For QuorMemoryInterface these are 0 and 2, so the names for
    // "Realloc" and "GetBlockSize" are not compared.
    for (const CalledSlot& called : want.called) {
      EXPECT_STREQ(table.pairs[called.slot].proc, called.proc) << "slot " << called.slot;
    }
  }
  // The loop below runs to the size of kCoreProcs and reads kCoreProcNames with the same index, so
  // a length mismatch must end the test first.
  ASSERT_EQ(std::size(kCoreProcNames), std::size(kCoreProcs));
  EXPECT_STREQ(kCoreInterfaceName, "Quor");
  for (size_t i = 0; i < std::size(kCoreProcs); ++i) EXPECT_STREQ(kCoreProcNames[i], kCoreProcs[i]);
}

// Adds nothing to the fixture and only gives these cases a suite name of their own.
class ExpectedNamesInTheStandIn : public daubly_test::StartedBinding {};

// The stand-in resolves each listed name, and not a near miss of it, so a
// name the plug-in misspells fails here as it would against the library.
TEST_F(ExpectedNamesInTheStandIn, LookupResolvesTheListedNamesAndNothingClose) {
  const LookupProc lookup = QuorGetLookupProc();
  for (const char* core : kCoreProcs) {
    EXPECT_NE(lookup("Quor", core, core), nullptr) << core;
  }
  // The core names must be matched to their end as well: a version suffix on a name that does
  // resolve has to give null.
  EXPECT_EQ(lookup("Quor", "QuorReportErrorV2", "QuorReportErrorV2"), nullptr);
  for (const ExpectedInterface& want : Expected()) {
    // The lookup takes an interface name, which Port and GStatePort lack. Their procedures are
    // reached through GetMethod in the next test.
    if (want.name == nullptr) continue;
    for (const CalledSlot& called : want.called) {
      const char* method = want.methods[called.slot];
      EXPECT_NE(lookup(want.name, method, called.proc), nullptr) << want.name << " " << method;
      // The real name with a suffix, such as "QuorMemAllocProcV9". A lookup that compared only the
      // start of the name would still find it, so this checks that the whole procedure name
      // counts.
      const std::string otherVersion = std::string(called.proc) + "V9";
      EXPECT_EQ(lookup(want.name, method, otherVersion.c_str()), nullptr) << otherVersion;
      // Here the method and procedure are right and only the interface is off, such as
      // "QuorStringInterface2". It shows that a procedure is not found by its own name alone.
      const std::string otherInterface = std::string(want.name) + "2";
      EXPECT_EQ(lookup(otherInterface.c_str(), method, called.proc), nullptr) << otherInterface;
    }
  }
}

// The per-object procedures through the container's GetMethod, asked with
// the listed names for an image port.
TEST_F(ExpectedNamesInTheStandIn, PortsAnswerTheListedMethodsThroughGetMethod) {
  using GetMethodProc = void* (*)(void** outProc, void* object, void* methodAtom, void* procAtom,
                                  int32_t optional);
  // The cast sets the signature by hand, so the compiler cannot notice if the parameter list above
  // differs from the procedure's real one.
  const auto getMethod = reinterpret_cast<GetMethodProc>(
      QuorGetLookupProc()("QuorContainerInterface", "GetMethod", "QuorGetMethodV3Proc"));
  // The procedure is called directly below, so a failed lookup has to end the test here.
  ASSERT_NE(getMethod, nullptr);
  // GetMethod is asked on a live object, so a real port is built first: colour space, then a 4 by
  // 4 image in it, then the port on that image.
  ObjectRef space = NewBaseColorSpace(1, true, true, false, false, false);
  const int32_t bounds[4] = {0, 0, 4, 4};
  ObjectRef image = NewAlloc(space, bounds, 32, 0, 0, 0, 0, ObjectRef(), 0);
  ObjectRef port = NewImagePort(image);
  ASSERT_TRUE(port);
  // Starts at the second entry from the end, which takes in Port and GStatePort, the two entries
  // without a name.
  for (size_t i = Expected().size() - 2; i < Expected().size(); ++i) {
    for (const CalledSlot& called : Expected()[i].called) {
      const char* method = Expected()[i].methods[called.slot];
      // GetMethod takes atoms and not C strings. The AtomRefs are named locals so that they live
      // through both calls below.
      AtomRef methodAtom(method);
      AtomRef procAtom(called.proc);
      void* procedure = nullptr;
      // The last argument marks the method as optional. The second call relies on it: a name that
      // is not found is then expected to give a null procedure and no error object.
      void* error = getMethod(&procedure, port.Get(), methodAtom.Atom(), procAtom.Atom(), 1);
      EXPECT_EQ(error, nullptr) << called.proc;
      EXPECT_NE(procedure, nullptr) << method << " " << called.proc;
      const std::string otherVersion = std::string(called.proc) + "V9";
      AtomRef otherAtom(otherVersion.c_str());
      // The variable still holds the procedure from the first call. Unless cleared, a miss that
      // leaves the output untouched would look like a hit.
      procedure = nullptr;
      error = getMethod(&procedure, port.Get(), methodAtom.Atom(), otherAtom.Atom(), 1);
      EXPECT_EQ(error, nullptr) << otherVersion;
      EXPECT_EQ(procedure, nullptr) << otherVersion;
    }
  }
}

}  // namespace
