// Compares two raw 8-bit images of the same size (as bench_import_run writes
// them): prints the mean and the largest absolute difference of the samples,
// in 1/255 units, and the share of samples that differ by at most 8/255.
//
//   bench_image_diff A B
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

bool Load(const char* path, std::vector<unsigned char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_image_diff A B\n");
    return 2;
  }
  std::vector<unsigned char> a, b;
  if (!Load(argv[1], a) || !Load(argv[2], b)) {
    std::fprintf(stderr, "bench_image_diff: cannot read the images\n");
    return 2;
  }
  if (a.size() != b.size() || a.empty()) {
    std::fprintf(stderr, "bench_image_diff: the images differ in size\n");
    return 2;
  }
  unsigned long long sum = 0, within = 0;
  int largest = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(int(a[i]) - int(b[i]));
    sum += static_cast<unsigned>(d);
    within += d <= 8;
    if (d > largest) largest = d;
  }
  std::printf("{\"mean\": %.6f, \"max\": %d, \"within8\": %.6f, \"identical\": %s}\n",
              double(sum) / double(a.size()), largest, double(within) / double(a.size()),
              sum == 0 ? "true" : "false");
  return 0;
}
