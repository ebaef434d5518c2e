// Runs a test once per span-blend path this build and processor have, so
// that the vector loops a machine would not pick by itself are tested too.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/vexil/raster/rasterizer.h"

namespace vexil::raster {

// Test names and messages show the path's name.
inline void PrintTo(SpanPath path, std::ostream* out) { *out << SpanPathName(path); }

}  // namespace vexil::raster

namespace raster_test {

inline std::vector<vexil::raster::SpanPath> AvailableSpanPaths() {
  std::vector<vexil::raster::SpanPath> paths;
  for (vexil::raster::SpanPath path : vexil::raster::kSpanPaths) {
    if (vexil::raster::SpanPathAvailable(path)) paths.push_back(path);
  }
  return paths;
}

inline std::string SpanPathParamName(const ::testing::TestParamInfo<vexil::raster::SpanPath>& info) {
  return vexil::raster::SpanPathName(info.param);
}

// The fixture of such a test: the path is chosen before and the fastest one
// given back after.
class EverySpanPath : public ::testing::TestWithParam<vexil::raster::SpanPath> {
 protected:
  void SetUp() override { ASSERT_TRUE(vexil::raster::SelectSpanPath(GetParam())); }
  void TearDown() override { vexil::raster::SelectSpanPath(vexil::raster::BestSpanPath()); }
};

}  // namespace raster_test

// Instantiates the TEST_P tests of `suite` (a class derived from
// EverySpanPath) once per available path.
#define RASTER_TEST_EVERY_SPAN_PATH(suite)                                              \
  INSTANTIATE_TEST_SUITE_P(SpanPath, suite,                                             \
                           ::testing::ValuesIn(::raster_test::AvailableSpanPaths()),    \
                           ::raster_test::SpanPathParamName)
