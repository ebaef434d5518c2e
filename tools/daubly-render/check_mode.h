// --check: each document is read by the plug-in's own readers, linked into
// the tool, on a painter that draws into a one-pixel image; what the
// readers skip, cut short, complete or clamp is printed, nothing is written.
#pragma once

#include <string>
#include <vector>

namespace daubly_render {

// "-" as a document reads standard input, named "<stdin>" in the findings.
// Prints one line per finding on standard output — "FILE:LINE: warning: …"
// for text documents, "FILE:@OFFSET: warning: …" for binary ones — and a
// summary line per document unless quiet. Returns the exit status: 0 when no
// document has a finding, 1 when one has, 3 when one cannot be opened (the
// others are still checked), 130 when interrupted.
int CheckDocuments(const std::vector<std::string>& documents, bool quiet);

}  // namespace daubly_render
