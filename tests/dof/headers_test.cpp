// Files of bytes that only look like blocks, freed at random offsets and held to a plain account of
// the free regions that reads each header from the bytes themselves.

#include <array>
#include <map>
#include <random>

#include "fixture.h"

namespace vyx::testkit {
namespace {

using StrangeHeaders = PagedFile;

uint32_t wordAt(const std::string &bytes, int64_t at) {
  uint32_t word = 0;
  for (int i = 3; i >= 0; --i) word = word << 8 | static_cast<uint8_t>(bytes[at + i]);
  return word;
}

TEST_F(StrangeHeaders, AreReadAsTheyAreAndFreedOnlyWhereTheyFitBesideTheFreeRegions) {
  for (unsigned seed = 0; seed < 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // Blocks end to end, a few of whose header words are anything, and a file that may end
    // within the last one.
    const int64_t length = random() % 700;
    std::string bytes;
    std::vector<int64_t> blocks;
    const auto put = [&](uint32_t word) {
      if (random() % 8 == 0) word = static_cast<uint32_t>(random());
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>(word >> (8 * i));
    };
    while (std::ssize(bytes) < length) {
      const uint32_t capacity = 1 + random() % 60;
      put(random() % 10 ? 1 + random() % capacity : random() % 2 * (capacity + 1));
      put(capacity);
      blocks.push_back(std::ssize(bytes));
      bytes.append(capacity, static_cast<char>(random()));
    }
    bytes.resize(length);
    writeFile(path, bytes);
    const int page_size = std::array{1, 16, 64}[seed % 3];
    const int flags = DOF_FREELIST | (seed % 2 ? DOF_READONLY : DOF_UPDATE);
    ASSERT_EQ(open(flags, 1 + seed % 3, page_size), 0);

    std::map<int64_t, int64_t> free;  // From the header's position to the region's end.
    int64_t frees = 0;
    for (int i = 0; i < 300; ++i) {
      const int64_t offset = !blocks.empty() && random() % 3
                                 ? blocks[random() % blocks.size()]
                                 : static_cast<int64_t>(random() % (length + 20)) - 4;
      const bool has_header = offset >= 8 && offset < length;
      uint32_t size = 12345;
      const int found = dof_GetBlockSize(file, offset, &size);
      if (has_header) {
        ASSERT_EQ(found, 0) << offset;
        ASSERT_EQ(size, wordAt(bytes, offset - 8)) << offset;
      } else {
        ASSERT_EQ(found, DOF_BAD_OFFSET) << offset;
        ASSERT_EQ(size, 12345u);
      }

      // The region of a header that holds must lie within the file and beside every free one.
      bool fits = false;
      if (has_header) {
        const uint32_t asked = wordAt(bytes, offset - 8);
        const uint32_t capacity = wordAt(bytes, offset - 4);
        const int64_t start = offset - 8;
        const int64_t end = offset + capacity;
        fits = asked != 0 && asked <= capacity && end <= length;
        const auto after = free.upper_bound(start);
        if (after != free.end() && after->first < end) fits = false;
        if (after != free.begin() && std::prev(after)->second > start) fits = false;
        if (fits) free[start] = end;
        frees += 1;
      }
      ASSERT_EQ(dof_FreeBlock(file, offset), fits ? 0 : DOF_BAD_OFFSET) << offset;
      takeErrors();
    }
    // Regions that touch are one slot.
    int64_t slots = 0, last_end = -1;
    for (const auto &[start, end] : free) slots += std::exchange(last_end, end) != start;
    const Statistics counted = statistics();
    EXPECT_EQ(counted.frees, frees);
    EXPECT_EQ(counted.free_slots, slots);
    ASSERT_EQ(close(), 0);
    EXPECT_EQ(readFile(path), bytes);
  }
}

}  // namespace
}  // namespace vyx::testkit
