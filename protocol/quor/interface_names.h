// The names the plug-in asks of the binding library, written once: the
// plug-in's procedure tables are loaded from them, and the stand-in library
// registers its procedures under them. Because both sides read the same
// table, a misspelt name here would still resolve against the stand-in; the
// tests check this table and the stand-in's registry against a list of the
// names written out on their own (tests/graphics/expected_names_test.cpp).
//
// An interface is an ordered list of (method name, proc name) pairs; slot i of
// its procedure table is filled with the procedure found for pair i. The proc
// name carries the version asked for, and only that version is ever asked.
// The global interfaces are fetched through lookupProc by interface name; Port
// and GStatePort are carried by each port object and fetched per object class
// through the container's GetMethod.
//
// Slots the plug-in never calls are still filled (a table loads whole), so
// they have names too, in the pattern of the called ones of their interface:
// "Quor<Method>Proc", "QuorMem<Method>Proc", "VexilNewColorSpace<Kind>Proc",
// "VexilNewImage<Kind>Proc", "VexilImage<Method>", "Vexil<Method>Proc" for
// new paints, and "Vexil<Interface><Method>Proc" for the rest. Only the
// called slots carry a version suffix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace Quor_T_NMT {

// One slot of a procedure table, given as text. Both pointers refer to string literals, so nothing
// owns or frees them and an entry may be held for the life of the program. Neither string says
// which slot it is: that comes only from the entry's place in its array, so moving an entry
// changes which procedure a caller reaches.
struct MethodPair {
  // The unversioned name within its interface. It is unique only there: AddRef, for one, appears
  // in the container, error and string tables, each time beside a different proc name.
  const char* method;
  // The exact text to look up, version included. Where the version stands varies, as in
  // QuorGetMethodV3Proc against QuorErrorAddRefProcV2, so the text can't be built from the method
  // name and a version number.
  const char* proc;
};

// Ties an ordered pair list to its length and, for a global interface, to the name it is looked up
// by. It is a plain view: it points at one of the arrays below and copies nothing, and since it is
// a constant aggregate the checks at the end can read it at compile time.
struct InterfaceNames {
  const char* name;  // null for the per-object interfaces
  // First element of the pair array. The array's length is lost in the pointer, so an index must
  // be held against slotCount before it is used here.
  const MethodPair* pairs;
  // Number of pairs, and so the number of slots the procedure table needs. The valid slots are 0
  // to slotCount - 1: with 16 container pairs, slot 15 is the last.
  uint32_t slotCount;
};

// The binding library's core procedures: interface "Quor", with the same text
// as method and proc name.
inline constexpr const char* kCoreInterfaceName = "Quor";
// Plain strings instead of pairs, since one text serves as both names. This list has no
// InterfaceNames record, so code that walks kGlobalInterfaces does not meet it and has to handle
// it separately. Adjacent literals join in C++, so a comma lost between two entries would turn
// them into one longer name without a compile error.
inline constexpr const char* kCoreProcNames[] = {
    "QuorRegisterProcAddress", "QuorReportError", "QuorUnregisterInterface",
    "QuorGetUnregisterCountAddr", "QuorIsMultiThreaded",
};

// GetMethod at slot 9 is what the per-object tables are fetched through, so this table has to be
// filled before any Port or GStatePort table can be. The numbers beside entries here and below
// mark every eighth slot, as an aid to counting; they are comments only and must be moved by hand
// if the order changes.
inline constexpr MethodPair kContainerMethods[] = {
    {"NewFullContainer", "QuorNewFullContainerProc"},  // 0
    {"NewContainer", "QuorNewContainerProc"},
    {"CloneContainer", "QuorCloneContainerProc"},
    {"AddRef", "QuorAddRefContainerV2Proc"},
    {"Release", "QuorReleaseContainerProc"},
    {"DecrementWithoutDelete", "QuorDecrementWithoutDeleteProc"},
    {"DeleteUnownedContainer", "QuorDeleteUnownedContainerProc"},
    {"RegisterInterface", "QuorRegisterInterfaceProc"},
    {"RegisterInstance", "QuorRegisterInstanceProc"},  // 8
    {"GetMethod", "QuorGetMethodV3Proc"},
    {"GetParentMethod", "QuorGetParentMethodProc"},
    {"GetInstance", "QuorGetInstanceProc"},
    {"NGetInstance", "QuorNGetInstanceProc"},
    {"GetSignature", "QuorGetSignatureProc"},
    {"DebugGetRefCountAddr", "QuorDebugGetRefCountAddrProc"},
    {"GetOffsetToPrimaryInstance", "QuorGetOffsetToPrimaryInstProc"},
};

// The called AddRef carries its version after Proc, unlike the container's AddRef, which has it
// before. GetErrorInfo, the last pair, has no constant in ErrorSlot but still takes up slot 7.
inline constexpr MethodPair kErrorMethods[] = {
    {"NewError", "QuorNewErrorProc"},  // 0
    {"GetCoreError", "QuorGetCoreErrorProc"},
    {"AddRef", "QuorErrorAddRefProcV2"},
    {"Release", "QuorErrorReleaseProc"},
    {"GetErrorMessage", "QuorErrorGetMessageProc"},
    {"GetComponent", "QuorErrorGetComponentProc"},
    {"GetID", "QuorErrorGetIDProc"},
    {"GetErrorInfo", "QuorGetErrorInfoProc"},
};

// Every slot of this interface has a constant in StringSlot, so here no pair is a mere filler: a
// change in the order of any two has to be matched there.
inline constexpr MethodPair kStringMethods[] = {
    {"NewStringAtom", "QuorNewStringAtomProc"},  // 0
    {"DeleteStringAtom", "QuorDeleteStringAtomProc"},
    {"GetCString", "QuorGetCStringProc"},
    {"AddRef", "QuorAddRefStringAtomProc"},
};

// Alloc and Free are the called slots, with Realloc between them. Dropping Realloc as unused would
// move Free from slot 2 to slot 1 and leave MemorySlot::Free pointing at GetBlockSize.
inline constexpr MethodPair kMemoryMethods[] = {
    {"Alloc", "QuorMemAllocProc"},  // 0
    {"Realloc", "QuorMemReallocProc"},
    {"Free", "QuorMemFreeProc"},
    {"GetBlockSize", "QuorMemGetBlockSizeProc"},
};

// The proc names keep only the middle of the method name: NewUcrBgColorSpace gives UcrBg and so
// VexilNewColorSpaceUcrBgProc. Slot 0 is the called one and the only one with a version.
inline constexpr MethodPair kNewColorSpaceMethods[] = {
    {"NewBaseColorSpace", "VexilNewColorSpaceBaseProcV5"},  // 0
    {"NewUcrBgColorSpace", "VexilNewColorSpaceUcrBgProc"},
    {"NewCalColorSpace", "VexilNewColorSpaceCalProc"},
    {"NewSeparationColorSpace", "VexilNewColorSpaceSeparationProc"},
    {"NewSeparation2ColorSpace", "VexilNewColorSpaceSeparation2Proc"},
    {"NewSeparation3ColorSpace", "VexilNewColorSpaceSeparation3Proc"},
    {"NewDeviceNColorSpace", "VexilNewColorSpaceDeviceNProc"},
    {"NewNChannelColorSpace", "VexilNewColorSpaceNChannelProc"},
    {"NewIndexedColorSpace", "VexilNewColorSpaceIndexedProc"},  // 8
};

// No slot constants exist for this interface, yet all 37 pairs count: a table loads whole, so each
// name must resolve even though none is called through a constant below.
inline constexpr MethodPair kColorSpaceMethods[] = {
    {"GetFamily", "VexilColorSpaceGetFamilyProc"},  // 0
    {"NumComponents", "VexilColorSpaceNumComponentsProc"},
    {"NumColorComponents", "VexilColorSpaceNumColorComponentsProc"},
    {"HasAlpha", "VexilColorSpaceHasAlphaProc"},
    {"CloneAlpha", "VexilColorSpaceCloneAlphaProc"},
    {"GetBaseFamily", "VexilColorSpaceGetBaseFamilyProc"},
    {"GetProfile", "VexilColorSpaceGetProfileProc"},
    {"GetRange", "VexilColorSpaceGetRangeProc"},
    {"GetBaseCs", "VexilColorSpaceGetBaseCsProc"},  // 8
    {"GetUCR", "VexilColorSpaceGetUCRProc"},
    {"GetBG", "VexilColorSpaceGetBGProc"},
    {"GetOPM", "VexilColorSpaceGetOPMProc"},
    {"ConvertOneColor", "VexilColorSpaceConvertOneColorProc"},
    {"ConvertColors", "VexilColorSpaceConvertColorsProc"},
    {"ConvertLocColors", "VexilColorSpaceConvertLocColorsProc"},
    {"GetDontSwapProfile", "VexilColorSpaceGetDontSwapProfileProc"},
    {"GetNoSameFamilyConversion", "VexilColorSpaceGetNoSameFamilyConversionProc"},  // 16
    {"GetIndexedTable", "VexilColorSpaceGetIndexedTableProc"},
    {"GetIndexedNumEntries", "VexilColorSpaceGetIndexedNumEntriesProc"},
    {"GetIndexedNumComps", "VexilColorSpaceGetIndexedNumCompsProc"},
    {"GetIndexedEncoding", "VexilColorSpaceGetIndexedEncodingProc"},
    {"GetAltColors", "VexilColorSpaceGetAltColorsProc"},
    {"GetInkSolidity", "VexilColorSpaceGetInkSolidityProc"},
    {"GetSeparationIsSpotColor", "VexilColorSpaceGetSeparationIsSpotColorProc"},
    {"GetTintTransform", "VexilColorSpaceGetTintTransformProc"},  // 24
    {"GetDeviceNColorant", "VexilColorSpaceGetDeviceNColorantProc"},
    {"GetCsList", "VexilColorSpaceGetCsListProc"},
    {"GetNChannelCsList", "VexilColorSpaceGetNChannelCsListProc"},
    {"GetNChannelDef", "VexilColorSpaceGetNChannelDefProc"},
    {"NumProcessComponents", "VexilColorSpaceNumProcessComponentsProc"},
    {"NumSpotComponents", "VexilColorSpaceNumSpotComponentsProc"},
    {"HasFullSetOfProcessComponents", "VexilColorSpaceHasFullSetOfProcessComponentsProc"},
    {"WillBehaveAsNChannel", "VexilColorSpaceWillBehaveAsNChannelProc"},  // 32
    {"GetUniqueID", "VexilColorSpaceGetUniqueIDProc"},
    {"ColorSpaceEqual", "VexilColorSpaceColorSpaceEqualProc"},
    {"FillColorTab", "VexilColorSpaceFillColorTabProc"},
    {"GetSubSpaceChannels", "VexilColorSpaceGetSubSpaceChannelsProc"},
};

// The leading New of the method is dropped before the rest is added to VexilNewImage. That is why
// the method NewImage has the doubled proc name VexilNewImageImageProc, which is not a slip of the
// pen.
inline constexpr MethodPair kNewImageMethods[] = {
    {"NewAlloc", "VexilNewImageAllocProcV5"},  // 0
    {"NewImage", "VexilNewImageImageProc"},
    {"NewImageProducer", "VexilNewImageImageProducerProc"},
    {"NewDDB", "VexilNewImageDDBProc"},
};

// These proc names have no Proc at the end, neither for the called PeekBaseAddr nor for the rest.
// Adding it for the sake of uniformity would ask for names that are not in this table's pattern.
inline constexpr MethodPair kImageMethods[] = {
    {"GetColorSpace", "VexilImageGetColorSpace"},  // 0
    {"GetSharedBuffer", "VexilImageGetSharedBuffer"},
    {"PeekBaseAddr", "VexilImagePeekBaseAddr"},
    {"IsGPUImage", "VexilImageIsGPUImage"},
    {"IsLost", "VexilImageIsLost"},
    {"GetCPUPixels", "VexilImageGetCPUPixels"},
    {"GetBounds", "VexilImageGetBounds"},
    {"GetBufferSize", "VexilImageGetBufferSize"},
    {"InitBuffer", "VexilImageInitBuffer"},  // 8
    {"GetChromaKey", "VexilImageGetChromaKey"},
    {"GetMatteColor", "VexilImageGetMatteColor"},
    {"GetBitsPerPixel", "VexilImageGetBitsPerPixel"},
    {"GetByteWidth", "VexilImageGetByteWidth"},
    {"GetBaseColorSpace", "VexilImageGetBaseColorSpace"},
    {"GetDecode", "VexilImageGetDecode"},
    {"GetOPI", "VexilImageGetOPI"},
    {"GetEncoding", "VexilImageGetEncoding"},  // 16
    {"IsVirtual", "VexilImageIsVirtual"},
    {"AnalyzeImage", "VexilImageAnalyzeImage"},
    {"IsSmoothSiltrow", "VexilImageIsSmoothSiltrow"},
    {"UsesLessThan256Colors", "VexilImageUsesLessThan256Colors"},
    {"ColorizeAlphaGrayImage", "VexilImageColorizeAlphaGrayImage"},
    {"GetVirtualImage", "VexilImageGetVirtualImage"},
    {"GetExistingCompressionParams", "VexilImageGetExistingCompressionParams"},
    {"IsJPEGProgressive", "VexilImageIsJPEGProgressive"},  // 24
    {"GetExistingCompressionStream", "VexilImageGetExistingCompressionStream"},
    {"InstantiateImage", "VexilImageInstantiateImage"},
    {"Resample", "VexilImageResample"},
};

// Here the whole method name, New included, follows Vexil, so the interface's own name does not
// appear in the proc names. Variants such as NewEPSServer, NewEPSServer2 and NewEPSServer3 are
// separate methods with slots of their own; the digit belongs to the method and is not a version
// suffix.
inline constexpr MethodPair kNewPaintMethods[] = {
    {"NewConstantServer", "VexilNewConstantServerProcV3"},  // 0
    {"NewAxialShadingServer", "VexilNewAxialShadingServerProc"},
    {"NewRadialShadingServer", "VexilNewRadialShadingServerProc"},
    {"NewFunctionShadingServer", "VexilNewFunctionShadingServerProc"},
    {"NewMeshShadingServer", "VexilNewMeshShadingServerProc"},
    {"NewLatticeShadingServer", "VexilNewLatticeShadingServerProc"},
    {"NewPatternServer", "VexilNewPatternServerProc"},
    {"NewPatternGroupServer", "VexilNewPatternGroupServerProc"},
    {"NewSoftMaskServer", "VexilNewSoftMaskServerProc"},  // 8
    {"NewSoftMaskGroupServer", "VexilNewSoftMaskGroupServerProc"},
    {"NewImageServer", "VexilNewImageServerProc"},
    {"NewGradientServer", "VexilNewGradientServerProc"},
    {"NewCompositeServer", "VexilNewCompositeServerProc"},
    {"NewCompositeServer2", "VexilNewCompositeServer2Proc"},
    {"NewEPSServer", "VexilNewEPSServerProc"},
    {"NewEPSServer2", "VexilNewEPSServer2Proc"},
    {"NewEPSServer3", "VexilNewEPSServer3Proc"},  // 16
};

// Like the colour space table, this one has no slot constants and is listed so that it can load
// whole. GetEPSParameters2 stands before GetEPSParameters, the reverse of GetPatternParameters and
// GetPatternParameters2; the order is the slot order and not alphabetical, so it must not be
// sorted.
inline constexpr MethodPair kPaintMethods[] = {
    {"GetType", "VexilPaintGetTypeProc"},  // 0
    {"GetFlags", "VexilPaintGetFlagsProc"},
    {"GetColorSpace", "VexilPaintGetColorSpaceProc"},
    {"GetBoundingBox", "VexilPaintGetBoundingBoxProc"},
    {"Equal", "VexilPaintEqualProc"},
    {"GetUniqueID", "VexilPaintGetUniqueIDProc"},
    {"GetConstantValues", "VexilPaintGetConstantValuesProc"},
    {"GetConstantColorValues", "VexilPaintGetConstantColorValuesProc"},
    {"GetConstantAlpha", "VexilPaintGetConstantAlphaProc"},  // 8
    {"GetImageParameters", "VexilPaintGetImageParametersProc"},
    {"PatternHasGraphics", "VexilPaintPatternHasGraphicsProc"},
    {"GetPatternParameters", "VexilPaintGetPatternParametersProc"},
    {"GetPatternParameters2", "VexilPaintGetPatternParameters2Proc"},
    {"GetAxialShadingParameters", "VexilPaintGetAxialShadingParametersProc"},
    {"GetRadialShadingParameters", "VexilPaintGetRadialShadingParametersProc"},
    {"GetFunctionShadingParameters", "VexilPaintGetFunctionShadingParametersProc"},
    {"GetTriangleShadingParameters", "VexilPaintGetTriangleShadingParametersProc"},  // 16
    {"GetLatticeShadingParameters", "VexilPaintGetLatticeShadingParametersProc"},
    {"GetEPSParameters2", "VexilPaintGetEPSParameters2Proc"},
    {"GetEPSParameters", "VexilPaintGetEPSParametersProc"},
    {"GetEPSClient", "VexilPaintGetEPSClientProc"},
    {"NumCompositePaintServers", "VexilPaintNumCompositePaintServersProc"},
    {"GetPaintServerFromComposite", "VexilPaintGetPaintServerFromCompositeProc"},
    {"ConvertCompositeToProcess", "VexilPaintConvertCompositeToProcessProc"},
    {"IsGrayRGB", "VexilPaintIsGrayRGBProc"},  // 24
    {"EmitsNonBinaryColor", "VexilPaintEmitsNonBinaryColorProc"},
    {"EmitsNonBinaryAlpha", "VexilPaintEmitsNonBinaryAlphaProc"},
    {"Clone", "VexilPaintCloneProc"},
    {"CloneToNewCs", "VexilPaintCloneToNewCsProc"},
};

// The proc names begin with VexilRasterPort, the same prefix as the next table's, though this is
// an interface of its own. The two tables share no proc name, so the prefix causes no clash.
inline constexpr MethodPair kNewRasterPortMethods[] = {
    {"NewImagePort", "VexilRasterPortNewImagePortV3Proc"},  // 0
    {"NewWindowPort", "VexilRasterPortNewWindowPortProc"},
    {"NewBitmapPort", "VexilRasterPortNewBitmapPortProc"},
    {"NewCompositePort", "VexilRasterPortNewCompositePortProc"},
};

// The method name is always kept whole in the proc name. SetCursorProc and SetWinDCProc end in
// Proc themselves, so their proc names rightly end in ProcProc.
inline constexpr MethodPair kRasterPortMethods[] = {
    {"IsRasterPort", "VexilRasterPortIsRasterPortProc"},  // 0
    {"Erase", "VexilRasterPortEraseProc"},
    {"SourceCopy", "VexilRasterPortSourceCopyProc"},
    {"SourceCopyPath", "VexilRasterPortSourceCopyPathProc"},
    {"InitClip", "VexilRasterPortInitClipProc"},
    {"SetDstProfile", "VexilRasterPortSetDstProfileProc"},
    {"GetImage", "VexilRasterPortGetImageProcV4"},
    {"GetImageData", "VexilRasterPortGetImageDataProc"},
    {"InFill", "VexilRasterPortInFillProc"},  // 8
    {"InEOFill", "VexilRasterPortInEOFillProc"},
    {"InStroke", "VexilRasterPortInStrokeProc"},
    {"InShow", "VexilRasterPortInShowProc"},
    {"MapPoint", "VexilRasterPortMapPointProc"},
    {"InverseMapPoint", "VexilRasterPortInverseMapPointProc"},
    {"CurrentClipShapeBounds", "VexilRasterPortCurrentClipShapeBoundsProc"},
    {"FillDevicePath", "VexilRasterPortFillDevicePathProc"},
    {"ClipDevicePath", "VexilRasterPortClipDevicePathProc"},  // 16
    {"SourceCopyDevicePath", "VexilRasterPortSourceCopyDevicePathProc"},
    {"CurrentClipDevicePath", "VexilRasterPortCurrentClipDevicePathProc"},
    {"SetCursorProc", "VexilRasterPortSetCursorProcProc"},
    {"SetHalftoneOrigin", "VexilRasterPortSetHalftoneOriginProc"},
    {"SetWinDCProc", "VexilRasterPortSetWinDCProcProc"},
    {"AttachCallbackData", "VexilRasterPortAttachCallbackDataProc"},
    {"GetCallbackData", "VexilRasterPortGetCallbackDataProc"},
    {"SetPatternCache", "VexilRasterPortSetPatternCacheProc"},  // 24
    {"ClipClass", "VexilRasterPortClipClassProc"},
    {"ClipClassDev", "VexilRasterPortClipClassDevProc"},
    {"SetXORMode", "VexilRasterPortSetXORModeProc"},
    {"PlatformDevice", "VexilRasterPortPlatformDeviceProc"},
    {"PlatformBlit", "VexilRasterPortPlatformBlitProc"},
    {"PlatformBitmap", "VexilRasterPortPlatformBitmapProc"},
    {"DefineSpotColorPlate", "VexilRasterPortDefineSpotColorPlateProc"},
    {"StartPainting", "VexilRasterPortStartPaintingProc"},  // 32
    {"EndPainting", "VexilRasterPortEndPaintingProc"},
    {"GetMarkedBounds", "VexilRasterPortGetMarkedBoundsProc"},
};

// The widest table, and the one with the most called slots, which lie between 3 and 49. Slots 60
// to 63 (Clone, CopyEntries, Get, Set) take OrdoDictionary names instead of VexilPort ones, and
// their short method names say nothing of that. PortOptions is written VexilPortOptionsProcV3,
// with Port once and not twice.
inline constexpr MethodPair kPortMethods[] = {
    {"GetPortType", "VexilPortGetPortTypeProc"},  // 0
    {"GetQuorError", "VexilPortGetQuorErrorProc"},
    {"SetQuorError", "VexilPortSetQuorErrorProc"},
    {"PortOptions", "VexilPortOptionsProcV3"},
    {"SetLinearizationFunction", "VexilPortSetLinearizationFunctionProc"},
    {"IsSpotColorPlate", "VexilPortIsSpotColorPlateProc"},
    {"IsSpotColorCs", "VexilPortIsSpotColorCsProc"},
    {"SetTextGridSize", "VexilPortSetTextGridSizeProc"},
    {"SetTransfer", "VexilPortSetTransferProc"},  // 8
    {"SetFlat", "VexilPortSetFlatProc"},
    {"SetSmoothness", "VexilPortSetSmoothnessProc"},
    {"SetHalftone", "VexilPortSetHalftoneProc"},
    {"SetColorConvertOptions", "VexilPortSetColorConvertOptionsProc"},
    {"GetColorConvertOptions", "VexilPortGetColorConvertOptionsProc"},
    {"SetRenderIntent", "VexilPortSetRenderIntentProc"},
    {"SetOverPrintMode", "VexilPortSetOverPrintModeProc"},
    {"SetUnderColorRemoval", "VexilPortSetUnderColorRemovalProc"},  // 16
    {"SetBlackGeneration", "VexilPortSetBlackGenerationProc"},
    {"NewPath", "VexilPortNewPathProc"},
    {"MoveTo", "VexilPortMoveToProc"},
    {"RMoveTo", "VexilPortRMoveToProc"},
    {"LineTo", "VexilPortLineToProc"},
    {"CurveTo", "VexilPortCurveToProc"},
    {"CurveToV", "VexilPortCurveToVProc"},
    {"ClosePath", "VexilPortClosePathProc"},  // 24
    {"Rect", "VexilPortRectProc"},
    {"Clip", "VexilPortClipProc"},
    {"EOClip", "VexilPortEOClipProc"},
    {"ClipPath", "VexilPortClipPathProc"},
    {"SetAlpha", "VexilPortSetAlphaProc"},
    {"SetAlphaServer", "VexilPortSetAlphaServerProc"},
    {"RemoveAlphaServer", "VexilPortRemoveAlphaServerProc"},
    {"StartTransparencyGroup", "VexilPortStartTransparencyGroupProc"},  // 32
    {"EndTransparencyGroup", "VexilPortEndTransparencyGroupProc"},
    {"SetOverPrint", "VexilPortSetOverPrintProc"},
    {"SetBlendingMode", "VexilPortSetBlendingModeProc"},
    {"GSave", "VexilPortGSaveProc"},
    {"GRestore", "VexilPortGRestoreProc"},
    {"Translate", "VexilPortTranslateProc"},
    {"Scale", "VexilPortScaleProc"},
    {"Concat", "VexilPortConcatProc"},  // 40
    {"Rotate", "VexilPortRotateProc"},
    {"SetLineWidth", "VexilPortSetLineWidthProc"},
    {"SetLineDash", "VexilPortSetLineDashProc"},
    {"SetLineCap", "VexilPortSetLineCapProc"},
    {"SetLineJoin", "VexilPortSetLineJoinProc"},
    {"SetMiterLimit", "VexilPortSetMiterLimitProc"},
    {"SetStrokeAdjust", "VexilPortSetStrokeAdjustProc"},
    {"SetColorServer", "VexilPortSetColorServerProcV4"},  // 48
    {"Fill", "VexilPortFillProcV2"},
    {"EOFill", "VexilPortEOFillProc"},
    {"FillPath", "VexilPortFillPathProc"},
    {"Stroke", "VexilPortStrokeProc"},
    {"StrokePath", "VexilPortStrokePathProc"},
    {"Image", "VexilPortImageProc"},
    {"Show", "VexilPortShowProc"},
    {"ShowNoList", "VexilPortShowNoListProc"},  // 56
    {"TextClip", "VexilPortTextClipProc"},
    {"TextClipNoList", "VexilPortTextClipNoListProc"},
    {"ShadingFill", "VexilPortShadingFillProc"},
    {"Clone", "OrdoDictionaryCloneProc"},
    {"CopyEntries", "OrdoDictionaryCopyEntriesProc"},
    {"Get", "OrdoDictionaryGetProc"},
    {"Set", "OrdoDictionarySetProc"},
    {"BeginGroup", "VexilPortBeginGroupProc"},  // 64
    {"EndGroup", "VexilPortEndGroupProc"},
};

// A second table for port objects beside kPortMethods. StrokePath occurs in both, at slot 14 here
// and slot 53 there, under different proc names, so a method name alone does not settle which
// procedure is meant; the interface it is asked from does.
inline constexpr MethodPair kGStatePortMethods[] = {
    {"IsGStatePort", "VexilGStatePortIsGStatePortProc"},  // 0
    {"GetMatrix", "VexilGStatePortGetMatrixProc"},
    {"GetTarnMatrix", "VexilGStatePortGetTarnMatrixProc"},
    {"GetStrokeParams", "VexilGStatePortGetStrokeParamsProc"},
    {"GetRenderIntent", "VexilGStatePortGetRenderIntentProc"},
    {"GetOverPrintMode", "VexilGStatePortGetOverPrintModeProc"},
    {"GetUnderColorRemoval", "VexilGStatePortGetUnderColorRemovalProc"},
    {"GetBlackGeneration", "VexilGStatePortGetBlackGenerationProc"},
    {"GetGStateColorOptions", "VexilGStatePortGetGStateColorOptionsProc"},  // 8
    {"CurrentGStateLevel", "VexilGStatePortCurrentGStateLevelProc"},
    {"GetTransparencyGroupInfo", "VexilGStatePortGetTransparencyGroupInfoProc"},
    {"GetAlpha", "VexilGStatePortGetAlphaProc"},
    {"GetBlendingMode", "VexilGStatePortGetBlendingModeProc"},
    {"GetOverPrint", "VexilGStatePortGetOverPrintProc"},
    {"StrokePath", "VexilGStatePortStrokePathProc"},
    {"SimplifyPath", "VexilGStatePortSimplifyPathProc"},
    {"IteratePathSegs", "VexilGStatePortIteratePathSegsProc"},  // 16
    {"SetMatrix", "VexilGStatePortSetMatrixProc"},
    {"GetColorServer", "VexilGStatePortGetColorServerProc"},
    {"GetAlphaServer", "VexilGStatePortGetAlphaServerProc"},
    {"PSPassThrough", "VexilGStatePortPSPassThroughProc"},
    {"AddComment", "VexilGStatePortAddCommentProc"},
};


// Takes the length from the array itself, so the count can't drift from the list. `pairs` must
// therefore be the array by name: std::size does not accept a pointer. The record then keeps only
// the decayed pointer and this count; kMemoryMethods, for instance, gives {"QuorMemoryInterface",
// kMemoryMethods, 4}.
#define DAUBLY_INTERFACE(var, name, pairs) \
  inline constexpr InterfaceNames var{name, pairs, static_cast<uint32_t>(std::size(pairs))}

// The quoted name is the text handed to the lookup, so it has to match on both sides to the
// letter. A new global interface needs a line here and also an entry in kGlobalInterfaces, which
// is written out by hand.
DAUBLY_INTERFACE(kContainerInterface, "QuorContainerInterface", kContainerMethods);
DAUBLY_INTERFACE(kErrorInterface, "QuorErrorInterface", kErrorMethods);
DAUBLY_INTERFACE(kStringInterface, "QuorStringInterface", kStringMethods);
DAUBLY_INTERFACE(kMemoryInterface, "QuorMemoryInterface", kMemoryMethods);
DAUBLY_INTERFACE(kNewColorSpaceInterface, "VexilNewColorSpaceInterface", kNewColorSpaceMethods);
DAUBLY_INTERFACE(kColorSpaceInterface, "VexilColorSpaceInterface", kColorSpaceMethods);
DAUBLY_INTERFACE(kNewImageInterface, "VexilNewImageInterface", kNewImageMethods);
DAUBLY_INTERFACE(kImageInterface, "VexilImageInterface", kImageMethods);
DAUBLY_INTERFACE(kNewPaintInterface, "VexilNewPaintInterface", kNewPaintMethods);
DAUBLY_INTERFACE(kPaintInterface, "VexilPaintInterface", kPaintMethods);
DAUBLY_INTERFACE(kNewRasterPortInterface, "VexilNewRasterPortInterface", kNewRasterPortMethods);
DAUBLY_INTERFACE(kRasterPortInterface, "VexilRasterPortInterface", kRasterPortMethods);
// The null name marks a table that can't be looked up globally. Code that uses `name` has to test
// it first, and for the same reason neither this record nor the next is in kGlobalInterfaces.
DAUBLY_INTERFACE(kPortInterface, nullptr, kPortMethods);
DAUBLY_INTERFACE(kGStatePortInterface, nullptr, kGStatePortMethods);

#undef DAUBLY_INTERFACE

// Every global interface, for the stand-in library's registration.
inline constexpr const InterfaceNames* kGlobalInterfaces[] = {
    &kContainerInterface, &kErrorInterface, &kStringInterface, &kMemoryInterface,
    &kNewColorSpaceInterface, &kColorSpaceInterface, &kNewImageInterface, &kImageInterface,
    &kNewPaintInterface, &kPaintInterface, &kNewRasterPortInterface, &kRasterPortInterface,
};

// The slots that are called, by interface.
namespace ContainerSlot {
// These are indexes into the pair array and the filled table, not byte offsets. Each interface has
// its own namespace because the same method sits at different places: Release is 4 here and 3 in
// ErrorSlot. Using one interface's constant on another's table would compile and call the wrong
// procedure.
inline constexpr uint32_t AddRef = 3, Release = 4, GetMethod = 9, GetOffsetToPrimaryInstance = 15;
}
namespace ErrorSlot {
// Slots 0 to 6 without a gap; only the final pair of kErrorMethods is left out.
inline constexpr uint32_t NewError = 0, GetCoreError = 1, AddRef = 2, Release = 3,
                          GetErrorMessage = 4, GetComponent = 5, GetID = 6;
}
namespace StringSlot {
inline constexpr uint32_t NewStringAtom = 0, DeleteStringAtom = 1, GetCString = 2, AddRef = 3;
}
namespace MemorySlot {
// The step from 0 to 2 is right: slot 1 is Realloc, which is loaded but not called.
inline constexpr uint32_t Alloc = 0, Free = 2;
}
namespace NewColorSpaceSlot {
inline constexpr uint32_t NewBaseColorSpace = 0;
}
namespace NewImageSlot {
inline constexpr uint32_t NewAlloc = 0;
}
namespace ImageSlot {
// Slot 2, not 0: GetColorSpace and GetSharedBuffer come before it and are there to hold their
// places.
inline constexpr uint32_t PeekBaseAddr = 2;
}
namespace NewPaintSlot {
inline constexpr uint32_t NewConstantServer = 0;
}
namespace NewRasterPortSlot {
inline constexpr uint32_t NewImagePort = 0;
}
namespace RasterPortSlot {
// The only raster port slot called; the six pairs before it in kRasterPortMethods fix its number.
inline constexpr uint32_t GetImage = 6;
}
namespace PortSlot {
// The four path slots are used in order for a polygon: NewPath, MoveTo for the first point, LineTo
// for each later one, then ClosePath, before Fill draws it. The gaps are real pairs, such as
// RMoveTo at 20 between MoveTo and LineTo.
inline constexpr uint32_t PortOptions = 3, NewPath = 18, MoveTo = 19, LineTo = 21, ClosePath = 24,
                          SetAlpha = 29, SetBlendingMode = 35, SetColorServer = 48, Fill = 49;
}
namespace GStatePortSlot {
// Setting the matrix belongs to GStatePort and not to Port, so a caller that places a path and
// fills it needs both per-object tables.
inline constexpr uint32_t SetMatrix = 17;
}

namespace interface_names_check {
// Tells whether the pair at `slot` has exactly these two names. It is constexpr so that the
// assertions below can run it during compilation, at no cost to the built program. It never reads
// names.name, so it works equally for the two interfaces where that is null.
constexpr bool Named(const InterfaceNames& names, uint32_t slot, std::string_view method,
                     std::string_view proc) {
  // The range test comes first and stops the expression, so a slot past the end gives false and
  // the array is not read out of bounds. The string_view arguments make == compare characters; two
  // const char* would compare addresses, which need not be equal for equal text.
  return slot < names.slotCount && names.pairs[slot].method == method &&
         names.pairs[slot].proc == proc;
}
// Ties a slot constant to its pair: slot 3 is below 16, and pair 3 holds both texts. A pair
// inserted earlier in the table would bring CloneContainer to slot 3 and stop the build here,
// before any call could go through the wrong slot.
static_assert(Named(kContainerInterface, ContainerSlot::AddRef, "AddRef", "QuorAddRefContainerV2Proc"));
// Release directly follows AddRef. If the two pairs changed places, a call meant to give up a
// reference would reach AddRef's procedure.
static_assert(Named(kContainerInterface, ContainerSlot::Release, "Release", "QuorReleaseContainerProc"));
static_assert(Named(kContainerInterface, ContainerSlot::GetMethod, "GetMethod", "QuorGetMethodV3Proc"));
// This is the last slot of the container table, so a single pair added or removed anywhere before
// it moves it and fails this check.
static_assert(Named(kContainerInterface, ContainerSlot::GetOffsetToPrimaryInstance,
                    "GetOffsetToPrimaryInstance", "QuorGetOffsetToPrimaryInstProc"));
// GetID is the highest error slot that is called, so one pair added or dropped before it shifts it
// away from index 6 and is noticed here.
static_assert(Named(kErrorInterface, ErrorSlot::GetID, "GetID", "QuorErrorGetIDProc"));
static_assert(Named(kStringInterface, StringSlot::AddRef, "AddRef", "QuorAddRefStringAtomProc"));
// Alloc and Free are both checked because Realloc lies between them: a change there would move
// Free and leave Alloc where it is.
static_assert(Named(kMemoryInterface, MemorySlot::Alloc, "Alloc", "QuorMemAllocProc"));
static_assert(Named(kMemoryInterface, MemorySlot::Free, "Free", "QuorMemFreeProc"));
// For a slot 0 entry the check guards against something being put in front of it, and it also pins
// the version: changing V5 in the table means changing it here too.
static_assert(Named(kNewColorSpaceInterface, NewColorSpaceSlot::NewBaseColorSpace,
                    "NewBaseColorSpace", "VexilNewColorSpaceBaseProcV5"));
static_assert(Named(kNewImageInterface, NewImageSlot::NewAlloc, "NewAlloc", "VexilNewImageAllocProcV5"));
static_assert(Named(kImageInterface, ImageSlot::PeekBaseAddr, "PeekBaseAddr", "VexilImagePeekBaseAddr"));
static_assert(Named(kNewPaintInterface, NewPaintSlot::NewConstantServer, "NewConstantServer",
                    "VexilNewConstantServerProcV3"));
static_assert(Named(kNewRasterPortInterface, NewRasterPortSlot::NewImagePort, "NewImagePort",
                    "VexilRasterPortNewImagePortV3Proc"));
static_assert(Named(kRasterPortInterface, RasterPortSlot::GetImage, "GetImage",
                    "VexilRasterPortGetImageProcV4"));
// The version is part of the compared text, so moving to another version of a procedure takes two
// deliberate edits, one in kPortMethods and one here.
static_assert(Named(kPortInterface, PortSlot::PortOptions, "PortOptions", "VexilPortOptionsProcV3"));
// The path slots are checked one by one since other pairs lie between most of them; RMoveTo, for
// example, could be removed without moving NewPath or MoveTo, but LineTo would then fail.
static_assert(Named(kPortInterface, PortSlot::NewPath, "NewPath", "VexilPortNewPathProc"));
static_assert(Named(kPortInterface, PortSlot::MoveTo, "MoveTo", "VexilPortMoveToProc"));
static_assert(Named(kPortInterface, PortSlot::LineTo, "LineTo", "VexilPortLineToProc"));
static_assert(Named(kPortInterface, PortSlot::ClosePath, "ClosePath", "VexilPortClosePathProc"));
static_assert(Named(kPortInterface, PortSlot::SetAlpha, "SetAlpha", "VexilPortSetAlphaProc"));
static_assert(Named(kPortInterface, PortSlot::SetBlendingMode, "SetBlendingMode",
                    "VexilPortSetBlendingModeProc"));
static_assert(Named(kPortInterface, PortSlot::SetColorServer, "SetColorServer",
                    "VexilPortSetColorServerProcV4"));
// Fill is the highest Port slot called. The 16 pairs after it are beyond the reach of the slot
// checks and are covered by the count of 66 below.
static_assert(Named(kPortInterface, PortSlot::Fill, "Fill", "VexilPortFillProcV2"));
static_assert(Named(kGStatePortInterface, GStatePortSlot::SetMatrix, "SetMatrix",
                    "VexilGStatePortSetMatrixProc"));
// Holds each table to its full length, which also catches a pair added or lost after the last slot
// checked by name. The numbers are written by hand on purpose: slotCount follows the array, so
// only a separate figure can disagree with it. Whoever changes a table's length has to change its
// figure here as well.
static_assert(kContainerInterface.slotCount == 16 && kErrorInterface.slotCount == 8 &&
              kStringInterface.slotCount == 4 && kMemoryInterface.slotCount == 4 &&
              kNewColorSpaceInterface.slotCount == 9 && kColorSpaceInterface.slotCount == 37 &&
              kNewImageInterface.slotCount == 4 && kImageInterface.slotCount == 28 &&
              kNewPaintInterface.slotCount == 17 && kPaintInterface.slotCount == 29 &&
              kNewRasterPortInterface.slotCount == 4 && kRasterPortInterface.slotCount == 35 &&
              kPortInterface.slotCount == 66 && kGStatePortInterface.slotCount == 22);
}  // namespace interface_names_check

}  // namespace Quor_T_NMT
