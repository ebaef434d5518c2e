/*
 * Writes a test document and returns its path; the stream has closed by then, so a reader finds
 * all the bytes.
 */
#include "tests/render/plugin_under_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/process_folder.h"

std::string WriteDocument(const std::string& name, const std::string& bytes) {
  const std::filesystem::path path = ProcessFolder("daubly-render-tests") / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}
