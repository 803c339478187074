// Files that this module did not write as they are: truncated, or with headers that lie.

#include <filesystem>

#include "fixture.h"

namespace vyx::testkit {
namespace {

// Builds well-formed files through the library, damages or replaces them as plain bytes, and opens
// them again.
class StrangeFile : public PagedFile {
 protected:
  int64_t fileSize() const {
    return static_cast<int64_t>(std::filesystem::file_size(toPath(path)));
  }

  /// Blocks around the edges of 16-byte pages, each filled with its own letter.
  std::vector<std::pair<int64_t, std::string>> writeBlocks() {
    std::vector<std::pair<int64_t, std::string>> blocks;
    EXPECT_EQ(open(DOF_FREELIST, 1, kPage), 0);
    char letter = 'a';
    // The sizes lie on both sides of the 8-byte header and the 16-byte page, and the last spans
    // several pages.
    for (const uint32_t size : {1, 7, 8, 15, 16, 17, 33, 100}) {
      int64_t offset = 0;
      EXPECT_EQ(dof_AllocateBlock(file, size, &offset), 0);
      // The offset is that of the first data byte, behind the header. A distinct letter for each
      // block shows when a read strays into a neighbour.
      blocks.emplace_back(offset, std::string(size, letter++));
      EXPECT_EQ(write(offset, blocks.back().second), 0);
    }
    EXPECT_EQ(close(), 0);
    return blocks;
  }

  static constexpr int kPage = 16;
};

TEST_F(StrangeFile, EveryTruncationGivesBackTheWholeBlocksAndRefusesTheRest) {
  const auto blocks = writeBlocks();
  const std::string whole = readFile(path);
  // Both ends are included: the empty file and the untouched one.
  for (int64_t length = 0; length <= std::ssize(whole); ++length) {
    SCOPED_TRACE(length);
    for (const int flags : {DOF_UPDATE, DOF_READONLY}) {
      // Written afresh for each mode, because the update run before it has changed the file.
      writeFile(path, whole.substr(0, length));
      ASSERT_EQ(open(flags | DOF_FREELIST, 1, kPage), 0);
      for (const auto &[offset, bytes] : blocks) {
        // A 7-byte block at offset 24 counts as kept from length 31 on.
        const bool kept = offset + std::ssize(bytes) <= length;
        uint32_t size = 0;
        const int found = dof_GetBlockSize(file, offset, &size);
        if (kept) {
          EXPECT_EQ(found, 0);
          EXPECT_EQ(size, bytes.size());
          EXPECT_EQ(read(offset, bytes.size()), bytes);
        } else if (offset >= length) {
          EXPECT_EQ(found, DOF_BAD_OFFSET) << offset;
        }
        const int freed = dof_FreeBlock(file, offset);
        // This holds for a read-only file as well, where the comparison after closing shows that
        // nothing was stored.
        if (kept) {
          EXPECT_EQ(freed, 0) << offset;
        } else {
          EXPECT_NE(freed, 0) << offset;
        }
      }
      // What was found again is handed out anew, and nothing overlaps what is left of the rest.
      int64_t kept_end = 0;
      // The last match wins, which relies on the blocks being listed by rising offset.
      for (const auto &[offset, bytes] : blocks) {
        if (offset + std::ssize(bytes) <= length) kept_end = offset + std::ssize(bytes);
      }
      std::vector<std::pair<int64_t, int64_t>> taken;
      for (const auto &[offset, bytes] : blocks) {
        int64_t again = -1;
        const auto size = static_cast<uint32_t>(bytes.size());
        const int status = dof_AllocateBlock(file, size, &again);
        // The call is made in read-only mode too, so that the final comparison covers it, but its
        // result is not judged.
        if (flags == DOF_READONLY) continue;
        ASSERT_EQ(status, 0);
        // A new block either reuses room among the kept blocks or goes behind the cut with its
        // header: for length 50, at 58 or later.
        EXPECT_TRUE(again + size <= kept_end || again >= length + 8) << again;
        for (const auto &[start, stop] : taken) EXPECT_TRUE(again + size <= start || again >= stop);
        // The span starts at the header, so 7 bytes at offset 24 are noted as 16 to 31.
        taken.emplace_back(again - 8, again + size);
      }
      EXPECT_EQ(close(), 0);
      if (flags == DOF_READONLY) {
        EXPECT_EQ(readFile(path), whole.substr(0, length));
      }
      takeErrors();
    }
  }
}

TEST_F(StrangeFile, AHeaderThatLiesIsRefused) {
  // The file has 64 bytes, the block's data starts at 24 with its header at 16, and 40 bytes are
  // left up to the end.
  constexpr int64_t kSize = 4 * kPage;
  constexpr int64_t kBlock = kPage + 8;
  constexpr uint32_t kToEnd = kSize - kBlock;
  // A header is accepted when 1 <= size <= capacity and the capacity ends within the file: 40
  // passes and 41 does not. The huge capacities would wrap or turn negative in 32-bit sums.
  const struct {
    uint32_t size, capacity;
    int result;
  } cases[] = {
      {0, 0, DOF_BAD_OFFSET},
      {1, 0, DOF_BAD_OFFSET},
      {0, 10, DOF_BAD_OFFSET},
      {11, 10, DOF_BAD_OFFSET},
      {UINT32_MAX, UINT32_MAX, DOF_BAD_OFFSET},
      {1, UINT32_MAX, DOF_BAD_OFFSET},
      {1, 0x80000000, DOF_BAD_OFFSET},
      {1, kToEnd + 1, DOF_BAD_OFFSET},
      {1, kToEnd, 0},
      {10, 10, 0},
      {1, 1, 0},
  };
  for (const auto &[size, capacity, result] : cases) {
    SCOPED_TRACE(testing::Message() << size << " " << capacity);
    std::string bytes(kSize, '\xFF');
    // Both fields are stored with the low byte first, so a size of 10 becomes 0A 00 00 00.
    for (int i = 0; i < 4; ++i) {
      bytes[kBlock - 8 + i] = static_cast<char>(size >> (8 * i));
      bytes[kBlock - 4 + i] = static_cast<char>(capacity >> (8 * i));
    }
    writeFile(path, bytes);
    ASSERT_EQ(open(DOF_UPDATE | DOF_FREELIST, 1, kPage), 0);
    EXPECT_EQ(dof_FreeBlock(file, kBlock), result);
    if (result == 0) {
      // Freed once, the region is free: freeing it again, or a block around it, is refused.
      EXPECT_EQ(dof_FreeBlock(file, kBlock), DOF_BAD_OFFSET);
      EXPECT_EQ(dof_FreeBlock(file, kBlock + 8), DOF_BAD_OFFSET);
      int64_t offset = -1;
      // Asking for the full capacity shows that freeing returned all of it and not just the size
      // in use. It also uses the region up, so the next block must go behind the old end, at 64 +
      // 8 = 72.
      ASSERT_EQ(dof_AllocateBlock(file, capacity, &offset), 0);
      EXPECT_EQ(offset, kBlock);
      ASSERT_EQ(dof_AllocateBlock(file, 1, &offset), 0);
      EXPECT_EQ(offset, kSize + 8);
    }
    EXPECT_EQ(close(), 0);
    takeErrors();
  }
}

TEST_F(StrangeFile, AnOffsetOutsideTheBlocksIsRefusedAndTheFileStaysAsItWas) {
  writeBlocks();
  const int64_t size = fileSize();
  for (const int flags : {DOF_UPDATE, DOF_UPDATE | DOF_FREELIST}) {
    ASSERT_EQ(open(flags, 1, kPage), 0);
    // Offsets 0 and 7 leave no room for a header in front of them, and the extremes would overflow
    // if a size were added or subtracted carelessly.
    for (const int64_t offset : {INT64_MIN, int64_t{-1}, int64_t{0}, int64_t{7}, size, size + 8,
                                 size + 1000, int64_t{1} << 40, INT64_MAX}) {
      uint32_t found = 12345;
      EXPECT_EQ(dof_GetBlockSize(file, offset, &found), DOF_BAD_OFFSET) << offset;
      // A refused query must leave the output as it was.
      EXPECT_EQ(found, 12345u);
      // Without a free list, freeing checks nothing but the range, so 0 and 7 pass there although
      // the size query refuses them.
      const bool outside = offset < 0 || offset >= size || (flags & DOF_FREELIST);
      EXPECT_EQ(dof_FreeBlock(file, offset), outside ? DOF_BAD_OFFSET : 0) << offset;
    }
    EXPECT_EQ(close(), 0);
    EXPECT_EQ(fileSize(), size);
    takeErrors();
  }
}

}  // namespace
}  // namespace vyx::testkit
