/*
 * Zeroes the globals first, then sets 512 by 512 pixels and depth 8.
 */
#include "src/host/plugin_globals.h"

ImportGlobals DefaultGlobals() {
  ImportGlobals globals{};
  globals.result = resultNoError;
  globals.paramBlock = nullptr;
  globals.rows = 512;
  globals.columns = 512;
  globals.depth = 8;
  globals.fileName[0] = '\0';
  return globals;
}
