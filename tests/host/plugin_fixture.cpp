/*
 * Gives the tests a copy of a host's globals, a file name bounded by its array and a request that
 * opens no document.
 */
#include "tests/host/plugin_fixture.h"

#include <cstring>

ImportGlobals GlobalsOf(host::Host& h) { return h.Outcome().globalsAfter; }

host::ImportRequest RequestWithoutDocument() {
  host::ImportRequest request;
  request.documentPath = "no such document.daubly";
  return request;
}

std::string FileNameOf(const ImportGlobals& globals) {
  return std::string(globals.fileName, strnlen(globals.fileName, sizeof globals.fileName));
}
