// The built plug-in module, loaded once for the whole test program as a host
// loads it, and small documents written to temporary files.
#pragma once

#include <string>

#include "platform/host/host_driver.h"
#include "tests/support/module_under_test.h"

// Writes `bytes` to a fresh file in the temporary folder and returns its path.
std::string WriteDocument(const std::string& name, const std::string& bytes);
