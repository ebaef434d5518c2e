// The host's plug-in protocol as the plug-in and every host share it: the
// parameter block, the scripting record with its descriptor procedures, the
// handle procedures, the globals record and the result codes.
//
// The structs are declared so that every field falls on the byte offset the
// host expects when pointers are 4 bytes (the 32-bit Windows plug-in); the
// static_asserts below check it there. On 64-bit builds the same declarations
// give their natural, larger layout, shared by the native plug-in and the
// native host: one ABI per target.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef char** Handle;
typedef uint8_t Boolean;

// Four-character codes are 32-bit words whose most significant byte is the
// first character.
constexpr uint32_t FourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

typedef Boolean (*CancelCheckProc)(void);
typedef void (*ProgressReportProc)(int32_t done, int32_t total);
typedef int16_t (*AdvanceStateProc)(void);

typedef Handle (*HandleNewProc)(int32_t size);
typedef void (*HandleDisposeProc)(Handle h);
struct HandleProcs {
  int16_t version;
  int16_t procCount;
  HandleNewProc newProc;
  HandleDisposeProc disposeProc;
};

// Descriptor read procedures; the procedure at table offset N (32-bit) is
// slot N / 4.
typedef void* ReadToken;
typedef ReadToken (*ReadOpenProc)(Handle descriptor, uint32_t* keyList);
typedef int16_t (*ReadCloseProc)(ReadToken token);
typedef Boolean (*ReadNextKeyProc)(ReadToken token, uint32_t* key, uint32_t* type, int32_t* flags);
typedef int16_t (*ReadIntegerProc)(ReadToken token, int32_t* value);
typedef int16_t (*ReadStringProc)(ReadToken token, uint8_t* buffer256);
typedef int16_t (*ReadPinnedUnitFloatProc)(ReadToken token, const double* min, const double* max,
                                           uint32_t* unit, double* value);
struct ReadDescriptorProcs {
  int16_t version;
  int16_t procCount;
  ReadOpenProc open;                        // 4
  ReadCloseProc close;                      // 8
  ReadNextKeyProc nextKey;                  // 12
  ReadIntegerProc getInteger;               // 16
  void* unusedSlots5to14[10];
  ReadStringProc getString;                 // 60
  void* unusedSlots16to17[2];
  ReadPinnedUnitFloatProc getPinnedUnitFloat;  // 72
};

typedef void* WriteToken;
typedef WriteToken (*WriteOpenProc)(void);
typedef int16_t (*WriteCloseProc)(WriteToken token, Handle* descriptor);
typedef int16_t (*WriteIntegerProc)(WriteToken token, uint32_t key, int32_t value);
typedef int16_t (*WriteUnitFloatProc)(WriteToken token, uint32_t key, uint32_t unit, const double* value);
typedef int16_t (*WriteStringProc)(WriteToken token, uint32_t key, const uint8_t* pascalString);
struct WriteDescriptorProcs {
  int16_t version;
  int16_t procCount;
  WriteOpenProc open;                       // 4
  WriteCloseProc close;                     // 8
  WriteIntegerProc putInteger;              // 12
  void* unusedSlot4;
  WriteUnitFloatProc putUnitFloat;          // 20
  void* unusedSlots6to13[8];
  WriteStringProc putString;                // 56
};

struct ScriptParams {
  int32_t size;
  int16_t recordMode;                       // 4
  int16_t reserved6;
  Handle descriptor;                        // 8
  WriteDescriptorProcs* writeProcs;         // 12
  ReadDescriptorProcs* readProcs;           // 16
};

struct Rect16 {
  int16_t top, left, bottom, right;
};
struct Rect32 {
  int32_t top, left, bottom, right;
};

struct ParamBlock {
  uint32_t moduleCode;                      // 0
  CancelCheckProc cancelCheckProc;          // 4
  ProgressReportProc progressReportProc;    // 8
  int32_t transferLimit;                    // 12
  int16_t colorMode;                        // 16
  int16_t imageHeight16;                    // 18
  int16_t imageWidth16;                     // 20
  int16_t bitsPerChannel;                   // 22
  int16_t channelCount;                     // 24
  int16_t reserved26;
  int32_t resolutionX;                      // 28, 16.16 fixed
  int32_t resolutionY;                      // 32
  uint8_t reserved36[804 - 36];
  void* pixelData;                          // 804
  Rect16 areaRect16;                        // 808
  int16_t firstChannel;                     // 816
  int16_t lastChannel;                      // 818
  int16_t pixelStride;                      // 820
  int16_t reserved822;
  int32_t rowStride;                        // 824
  int32_t channelStride;                    // 828
  uint8_t reserved832[1104 - 832];
  int16_t channelMap[4];                    // 1104
  uint8_t reserved1112[1196 - 1112];
  void* bufferProcs;                        // 1196, only tested for presence
  uint8_t reserved1200[1209 - 1200];
  uint8_t flag1209;                         // 1209, cleared before delivery
  uint8_t flag1210;                         // 1210, cleared by start and finish
  uint8_t reserved1211[1216 - 1211];
  HandleProcs* handleProcs;                 // 1216
  uint8_t flag1220;                         // 1220, cleared by prepare
  uint8_t reserved1221[1228 - 1221];
  AdvanceStateProc advanceStateProc;        // 1228
  uint8_t reserved1232[1248 - 1232];
  ScriptParams* scriptParams;               // 1248, may be null
  uint8_t reserved1252[1256 - 1252];
  uint8_t flag1256;                         // 1256, set when the image is described
  uint8_t reserved1257[1260 - 1257];
  int32_t sampleMaximum;                    // 1260
  uint8_t reserved1264[1300 - 1264];
  int32_t host32BitCoords;                  // 1300
  int32_t uses32BitCoords;                  // 1304
  int32_t imageHeight32;                    // 1308
  int32_t imageWidth32;                     // 1312
  Rect32 areaRect32;                        // 1316
};

// The plug-in's only persistent state, kept by the host in a handle between
// calls and copied byte for byte.
struct ImportGlobals {
  int16_t result;
  ParamBlock* paramBlock;
  int32_t rows;
  int32_t columns;
  int16_t depth;
  char fileName[256];
};

typedef void (*EntryPointProc)(int16_t selector, ParamBlock* block, intptr_t* data, int16_t* result);

}  // extern "C"

enum Selector : int16_t {
  selectorAbout = 0,
  selectorStart = 1,
  selectorContinue = 2,
  selectorFinish = 3,
  selectorPrepare = 4,
  selectorFinalize = 5,
};

enum ResultCode : int16_t {
  resultNoError = 0,
  resultOutOfMemory = -108,
  resultCancelled = -128,
  resultBadRequest = -30000,
  resultHostLacksService = -30900,
  // Any other failure that escapes a selector (a library error, a broken
  // invariant): reported instead of letting an exception cross into the host.
  resultInternalError = -30901,
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(ParamBlock, cancelCheckProc) == 4);
static_assert(offsetof(ParamBlock, progressReportProc) == 8);
static_assert(offsetof(ParamBlock, transferLimit) == 12);
static_assert(offsetof(ParamBlock, colorMode) == 16);
static_assert(offsetof(ParamBlock, imageHeight16) == 18);
static_assert(offsetof(ParamBlock, imageWidth16) == 20);
static_assert(offsetof(ParamBlock, bitsPerChannel) == 22);
static_assert(offsetof(ParamBlock, channelCount) == 24);
static_assert(offsetof(ParamBlock, resolutionX) == 28);
static_assert(offsetof(ParamBlock, resolutionY) == 32);
static_assert(offsetof(ParamBlock, pixelData) == 804);
static_assert(offsetof(ParamBlock, areaRect16) == 808);
static_assert(offsetof(ParamBlock, firstChannel) == 816);
static_assert(offsetof(ParamBlock, lastChannel) == 818);
static_assert(offsetof(ParamBlock, pixelStride) == 820);
static_assert(offsetof(ParamBlock, rowStride) == 824);
static_assert(offsetof(ParamBlock, channelStride) == 828);
static_assert(offsetof(ParamBlock, channelMap) == 1104);
static_assert(offsetof(ParamBlock, bufferProcs) == 1196);
static_assert(offsetof(ParamBlock, flag1209) == 1209);
static_assert(offsetof(ParamBlock, flag1210) == 1210);
static_assert(offsetof(ParamBlock, handleProcs) == 1216);
static_assert(offsetof(ParamBlock, flag1220) == 1220);
static_assert(offsetof(ParamBlock, advanceStateProc) == 1228);
static_assert(offsetof(ParamBlock, scriptParams) == 1248);
static_assert(offsetof(ParamBlock, flag1256) == 1256);
static_assert(offsetof(ParamBlock, sampleMaximum) == 1260);
static_assert(offsetof(ParamBlock, host32BitCoords) == 1300);
static_assert(offsetof(ParamBlock, uses32BitCoords) == 1304);
static_assert(offsetof(ParamBlock, imageHeight32) == 1308);
static_assert(offsetof(ParamBlock, imageWidth32) == 1312);
static_assert(offsetof(ParamBlock, areaRect32) == 1316);
static_assert(offsetof(ScriptParams, recordMode) == 4);
static_assert(offsetof(ScriptParams, descriptor) == 8);
static_assert(offsetof(ScriptParams, writeProcs) == 12);
static_assert(offsetof(ScriptParams, readProcs) == 16);
static_assert(offsetof(ReadDescriptorProcs, open) == 4);
static_assert(offsetof(ReadDescriptorProcs, close) == 8);
static_assert(offsetof(ReadDescriptorProcs, nextKey) == 12);
static_assert(offsetof(ReadDescriptorProcs, getInteger) == 16);
static_assert(offsetof(ReadDescriptorProcs, getString) == 60);
static_assert(offsetof(ReadDescriptorProcs, getPinnedUnitFloat) == 72);
static_assert(offsetof(WriteDescriptorProcs, open) == 4);
static_assert(offsetof(WriteDescriptorProcs, close) == 8);
static_assert(offsetof(WriteDescriptorProcs, putInteger) == 12);
static_assert(offsetof(WriteDescriptorProcs, putUnitFloat) == 20);
static_assert(offsetof(WriteDescriptorProcs, putString) == 56);
#endif
