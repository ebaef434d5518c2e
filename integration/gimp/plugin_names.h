// The names the plug-in is known by in GIMP: its procedures, its folder and
// executable, and the document types it registers.
#pragma once

namespace daubly_gimp {

constexpr const char* kLoadProcedure = "file-daubly-load";
constexpr const char* kThumbnailProcedure = "file-daubly-load-thumb";
constexpr const char* kPluginBinary = "file-daubly";

// The binary document starts with "BUAD"; the text document has no magic and
// is known by its extension only.
constexpr const char* kExtensions = "daub,daubtxt";
constexpr const char* kMagics = "0,string,BUAD";
constexpr const char* kMimeTypes = "application/x-daubly,text/x-daubly";

}  // namespace daubly_gimp
