// Whole imports through the built plug-in module, as a host runs them, and
// the check that an import left nothing behind: every graphics-library
// object, string atom and memory block that the binding stand-in counts is
// back at its resting value once a following import has succeeded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/host_driver.h"
#include "platform/quor/quor_testing.h"
#include "tests/support/module_under_test.h"

// A file of the given bytes in this process's own temporary folder.
std::string WriteDocument(const std::string& name, const std::string& bytes);
std::string TemporaryFolder();

// A request for a small image: 48 rows, 64 columns, depth 8.
host::ImportRequest SmallRequest(const std::string& documentPath);

// True when some delivered sample is not 0.
bool Painted(const host::DeliveredImage& image);

// Expects no graphics object alive, then runs an empty import (which also
// shuts down a binding that a failed import left started) and expects it to
// succeed, every counter back at rest and no release of anything that held
// no reference. Clears the stand-in's faults.
void ExpectNothingLeftBehind(const std::string& context);

// Resets the stand-in's faults after each test.
class ImportTest : public ::testing::Test {
 protected:
  void TearDown() override { QuorTestingReset(); }
};
