// What the tool tells its caller: the plug-in's result codes in words, and
// the process exit statuses, one per kind of failure.
#pragma once

#include <cstdint>

namespace daubly_render {

enum ExitStatus : int {
  exitOk = 0,
  exitImportFailed = 1,     // any other non-zero result of the plug-in
  exitUsage = 2,            // bad option or value
  exitCannotOpen = 3,       // the document cannot be opened (-30000)
  exitNoResources = 4,      // out of memory (-108), size not possible or service missing (-30900)
  exitCannotWrite = 5,      // the output cannot be written
  exitNoPlugin = 6,         // the plug-in cannot be loaded
  exitNoEncoder = 7,        // the time-lapse's encoder is not in this system's libraries
  exitCancelled = 130,      // interrupted (SIGINT, SIGTERM) or the plug-in returned -128
};

// A short phrase for a host result code, e.g. "document cannot be opened".
const char* DescribeResult(int32_t code);

// The exit status for a non-zero host result code.
ExitStatus StatusForResult(int32_t code);

// Several documents: the status of the whole run. Cancelled wins; otherwise
// the first failing status in document order; 0 if all succeeded.
ExitStatus CombineStatus(ExitStatus sofar, ExitStatus next);

}  // namespace daubly_render
