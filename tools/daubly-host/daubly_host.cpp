// daubly-host: a Windows host for the plug-in, run from the command line.
//
//   daubly-host.exe [--plugin DLL] DOC ROWS COLUMNS DEPTH OUT.pam
//
// Does what a host does with an import module: loads the DLL (by default
// DaublyAcquire.dll beside this program), reads its property list from the
// "PIPL" resource, checks that it is an import module, takes the entry
// point's name from 'wx86', and runs Prepare, Start, Continue and Finish
// with a scripting descriptor carrying 'Vrtc' (ROWS), 'Hrzn' (COLUMNS),
// 'Dpth' (DEPTH) and 'File' (DOC). The delivered image is written as PAM.
//
// Exit status: 0 written; 1 the import failed (the result code is in the
// message); 2 bad arguments; 3 the DLL cannot be loaded or is no usable
// import module; 4 the output cannot be written.
#include <windows.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "platform/host/host_driver.h"
#include "tools/daubly-host/pam_writer.h"
#include "tools/daubly-host/property_list.h"

namespace {

constexpr int kExitImportFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitPlugin = 3;
constexpr int kExitOutput = 4;

// The 'File' parameter is a length-prefixed string: a longer path would reach
// the plug-in cut short and name another file.
constexpr size_t kMaxDocumentPath = 255;

constexpr uint32_t kImportModuleKind = FourCC("VRNA");
const WORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

int Usage() {
  std::fprintf(stderr,
               "usage: daubly-host [--plugin DLL] DOC ROWS COLUMNS DEPTH OUT.pam\n"
               "  DOC      the painting document\n"
               "  ROWS     image height in pixels, COLUMNS its width\n"
               "  DEPTH    bits per channel: 8, 16 or 32\n"
               "  OUT.pam  the image as delivered (RGB_ALPHA, premultiplied)\n");
  return kExitUsage;
}

bool ParseFiniteDouble(const char* text, double* value) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool ParseInt32(const char* text, int32_t* value) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *value = int32_t(v);
  return true;
}

std::string DefaultPluginPath() {
  char buffer[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  std::string path = length > 0 && length < MAX_PATH ? std::string(buffer, length) : std::string();
  size_t slash = path.find_last_of("\\/");
  path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return path + "DaublyAcquire.dll";
}

BOOL CALLBACK TakeFirstName(HMODULE, LPCSTR, LPSTR name, LONG_PTR found) {
  // Only numeric ids are kept: a string name would need copying out.
  if (IS_INTRESOURCE(name)) {
    *reinterpret_cast<LPCSTR*>(found) = name;
    return FALSE;
  }
  return TRUE;
}

// The module's property list: the first "PIPL" resource in US English.
bool ReadPropertyList(HMODULE module, registration::PropertyList* list, std::string* error) {
  LPCSTR name = nullptr;
  EnumResourceNamesA(module, "PIPL", TakeFirstName, reinterpret_cast<LONG_PTR>(&name));
  HRSRC resource = name ? FindResourceExA(module, "PIPL", name, kUsEnglish) : nullptr;
  if (resource == nullptr) {
    *error = "it carries no \"PIPL\" resource in US English";
    return false;
  }
  HGLOBAL loaded = LoadResource(module, resource);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  DWORD size = SizeofResource(module, resource);
  if (bytes == nullptr) {
    *error = "its \"PIPL\" resource cannot be loaded (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  std::string why;
  std::optional<registration::PropertyList> parsed =
      registration::ParsePropertyList(static_cast<const uint8_t*>(bytes), size, &why);
  if (!parsed) {
    *error = "its property list is malformed: " + why;
    return false;
  }
  *list = std::move(*parsed);
  return true;
}

const char* SelectorName(int16_t selector) {
  switch (selector) {
    case selectorPrepare: return "Prepare";
    case selectorStart: return "Start";
    case selectorContinue: return "Continue";
    case selectorFinish: return "Finish";
    default: return "a selector";
  }
}

int Run(int argc, char** argv) {
  std::string pluginPath;
  int first = 1;
  if (argc > 1 && std::string(argv[1]) == "--plugin") {
    if (argc < 3) return Usage();
    pluginPath = argv[2];
    first = 3;
  }
  if (argc - first != 5) return Usage();
  if (pluginPath.empty()) pluginPath = DefaultPluginPath();

  host::ImportRequest request;
  request.documentPath = argv[first];
  const char* outPath = argv[first + 4];
  if (request.documentPath.size() > kMaxDocumentPath) {
    std::fprintf(stderr, "daubly-host: the document path is longer than %zu bytes\n", kMaxDocumentPath);
    return kExitUsage;
  }
  if (!ParseFiniteDouble(argv[first + 1], &request.rows) ||
      !ParseFiniteDouble(argv[first + 2], &request.columns)) {
    std::fprintf(stderr, "daubly-host: ROWS and COLUMNS must be numbers\n");
    return kExitUsage;
  }
  if (!ParseInt32(argv[first + 3], &request.depth)) {
    std::fprintf(stderr, "daubly-host: DEPTH must be an integer\n");
    return kExitUsage;
  }

  HMODULE module = LoadLibraryA(pluginPath.c_str());
  if (module == nullptr) {
    std::fprintf(stderr, "daubly-host: cannot load %s (error %lu)\n", pluginPath.c_str(),
                 static_cast<unsigned long>(GetLastError()));
    return kExitPlugin;
  }
  // Freed on every way out: FreeLibrary when this goes.
  struct ModuleGuard {
    HMODULE module;
    ~ModuleGuard() { FreeLibrary(module); }
  } guard{module};

  auto unusable = [&](const std::string& why) {
    std::fprintf(stderr, "daubly-host: %s is no usable import module: %s\n", pluginPath.c_str(), why.c_str());
    return kExitPlugin;
  };
  registration::PropertyList list;
  std::string error;
  if (!ReadPropertyList(module, &list, &error)) return unusable(error);

  const registration::Property* kind = list.Find(FourCC("kind"));
  std::optional<uint32_t> kindCode = kind ? registration::CodeData(*kind) : std::nullopt;
  if (!kindCode) return unusable("its property list has no 'kind'");
  if (*kindCode != kImportModuleKind) {
    return unusable("its kind is " + registration::CodeText(*kindCode) + ", not " +
                    registration::CodeText(kImportModuleKind));
  }
  const registration::Property* category = list.Find(FourCC("catg"));
  std::optional<std::string> categoryText = category ? registration::PascalStringData(*category) : std::nullopt;
  if (!categoryText) return unusable("its property list has no readable 'catg'");
  const registration::Property* entryProperty = list.Find(FourCC("wx86"));
  std::optional<std::string> entryName = entryProperty ? registration::CStringData(*entryProperty) : std::nullopt;
  if (!entryName || entryName->empty()) return unusable("its property list names no entry point in 'wx86'");

  FARPROC proc = GetProcAddress(module, entryName->c_str());
  if (proc == nullptr) return unusable("it exports no " + *entryName);
  auto entry = reinterpret_cast<EntryPointProc>(reinterpret_cast<void*>(proc));

  host::ImportOutcome outcome = host::RunImport(entry, request);
  for (const host::SelectorCall& call : outcome.calls) {
    if (call.result != 0) {
      std::fprintf(stderr, "daubly-host: the import of %s failed: %s returned result %d\n",
                   request.documentPath.c_str(), SelectorName(call.selector), int(call.result));
      return kExitImportFailed;
    }
  }
  if (!outcome.delivered) {
    std::fprintf(stderr, "daubly-host: the import of %s reported success but delivered no image\n",
                 request.documentPath.c_str());
    return kExitImportFailed;
  }
  if (!WritePam(outPath, outcome.image)) {
    std::fprintf(stderr, "daubly-host: cannot write %s\n", outPath);
    return kExitOutput;
  }
  std::printf("daubly-host: wrote %s, %d x %d at depth %d (category %s)\n", outPath,
              int(outcome.image.columns), int(outcome.image.rows), int(outcome.image.depth),
              categoryText->c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "daubly-host: %s\n", e.what());
    return kExitImportFailed;
  }
}
