#include "tests/render/plugin_under_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

std::string WriteDocument(const std::string& name, const std::string& bytes) {
  // One folder per process: the test cases run as parallel processes.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("daubly-render-tests-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}
