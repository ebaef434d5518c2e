// A folder of this test process's own under the system's temporary folder:
// test cases run as parallel processes, and each keeps its files apart.
#pragma once

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

// <temp>/<prefix>-<process id>, created if it is not there yet.
inline std::filesystem::path ProcessFolder(const std::string& prefix) {
#ifdef _WIN32
  const int id = _getpid();
#else
  const int id = static_cast<int>(getpid());
#endif
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(id));
  std::filesystem::create_directories(folder);
  return folder;
}
