// Stands in for libFuzzer where there is none: runs a target once on each file of a folder.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include "testkit/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::set<std::filesystem::path> files(std::filesystem::directory_iterator(argv[1]), {});
  for (const std::filesystem::path &file : files) {
    std::fprintf(stderr, "%s\n", file.c_str());
    const std::string bytes = vyx::testkit::readFile(file.native());
    // A block of the exact size, so that a read beyond the input is caught.
    const std::vector<uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  return files.empty();
}
