/*
 * Checks how blocks are allocated, freed, split and merged in a paged file, with and without a
 * free list. A long random run compares each offset and capacity with a simple heap kept in
 * memory, and the other tests work out single cases by hand. With a free list each block has an
 * 8-byte header in front of it, so the first block of an empty file lies at offset 8. Offsets
 * handed to callers point behind the header, while the model's maps are keyed by the header's
 * start.
 */
#include <algorithm>
#include <map>
#include <random>

#include "fixture.h"

namespace vyx::testkit {
namespace {

class Blocks : public PagedFile {
 protected:
  int64_t allocate(uint32_t size) {
    // Starts at an offset that no block can have, so a call that leaves it unset shows up in the
    // caller's comparison.
    int64_t offset = -1;
    EXPECT_EQ(dof_AllocateBlock(file, size, &offset), 0);
    return offset;
  }

  void free(int64_t offset) { EXPECT_EQ(dof_FreeBlock(file, offset), 0); }

  /// The requested size and the capacity.
  std::vector<uint32_t> header(int64_t offset) {
    std::vector<uint32_t> words(2);
    EXPECT_EQ(dof_ReadWrite(DOF_READ, file, 8, offset - 8, words.data()), 0);
    return words;
  }
};

/// First fit over a plain map, with extents that include the header.
struct ModelHeap {
  // The map is ordered by offset, so the first slot large enough is also the lowest one. Without a
  // fit the heap grows at its end.
  int64_t allocate(int64_t size) {
    int64_t start = end;
    int64_t extent = size + 8;
    const auto slot = std::ranges::find_if(free, [&](auto each) { return each.second >= extent; });
    if (slot == free.end()) {
      end += extent;
    } else {
      start = slot->first;
      // A remainder under 137 bytes stays with the block. From a slot of 1008, a request for 864
      // takes 872 and would leave 136, so it gets all 1008; a request for 863 leaves exactly 137,
      // which becomes a slot of its own.
      if (slot->second - extent < 137) extent = slot->second;
      if (slot->second > extent) free[start + extent] = slot->second - extent;
      free.erase(start);
    }
    // Keeps the whole extent, unsplit remainder included, so that release gives all of it back.
    used[start] = extent;
    return start + 8;
  }

  // Moves the block's entry to the free map, then joins it with the slot above and the slot below
  // where they touch. With 0 to 108 and 216 to 324 free, releasing 108 to 216 first gives 108 to
  // 324 and then 0 to 324.
  void release(int64_t offset) {
    auto slot = free.insert(used.extract(offset - 8)).position;
    for (auto high : {std::next(slot), slot}) {
      // There is no slot above the last one and none below the first.
      if (high == free.end() || high == free.begin()) continue;
      const auto low = std::prev(high);
      if (low->first + low->second != high->first) continue;
      low->second += high->second;
      free.erase(high);
    }
  }

  std::map<int64_t, int64_t> free, used;
  int64_t end = 0;
};

TEST_F(Blocks, AgreeWithAPlainFirstFitHeapAndKeepTheirBytes) {
  ASSERT_EQ(open(DOF_FREELIST, 4, 500), 0);
  ModelHeap model;
  std::vector<std::pair<int64_t, std::string>> live;
  std::mt19937 random(7);
  for (int step = 0; step < 40000; ++step) {
    // The heap fills and drains in turn, so that the free list is now long and now short.
    const unsigned allocating = step / 5000 % 2 ? 30 : 70;
    if (live.empty() || random() % 100 < allocating) {
      // Sizes run from 1 to 200, and on every tenth step up to 1500. The fill byte changes with
      // the step, so overlapping blocks would show in the later read.
      const std::string bytes(1 + random() % (step % 10 ? 200 : 1500), static_cast<char>(step));
      const int64_t offset = allocate(static_cast<uint32_t>(bytes.size()));
      ASSERT_EQ(offset, model.allocate(std::ssize(bytes))) << step;
      ASSERT_EQ(header(offset)[1], model.used[offset - 8] - 8);
      ASSERT_EQ(write(offset, bytes), 0);
      live.emplace_back(offset, bytes);
    } else {
      std::swap(live[random() % live.size()], live.back());
      // These refer into the last element, so it is popped only after their last use.
      const auto &[offset, bytes] = live.back();
      uint32_t size = 0;
      // This must be the requested size, not the capacity, or the bytes read would be longer than
      // those written.
      ASSERT_EQ(dof_GetBlockSize(file, offset, &size), 0);
      ASSERT_EQ(read(offset, size), bytes) << step;
      free(offset);
      model.release(offset);
      live.pop_back();
    }
    if (step % 2000 == 0) {
      ASSERT_EQ(statistics().free_slots, std::ssize(model.free));
    }
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(Blocks, SplitASlotOnlyIfEnoughIsLeft) {
  ASSERT_EQ(open(DOF_FREELIST), 0);
  EXPECT_EQ(allocate(1000), 8);
  EXPECT_EQ(allocate(50), 1016);
  free(8);
  EXPECT_EQ(allocate(864), 8);
  EXPECT_THAT(header(8), ElementsAre(864, 1000));
  free(8);
  EXPECT_EQ(allocate(863), 8);
  EXPECT_THAT(header(8), ElementsAre(863, 863));
  // The slot left at 871 has 137 bytes, header included. A block of 130 needs 138 and goes to the
  // end, while one of 129 fits exactly.
  EXPECT_EQ(allocate(130), 1074);
  EXPECT_EQ(allocate(129), 879);
}

TEST_F(Blocks, LieEndToEndWithoutAFreeList) {
  writeFile(path, "abc");
  ASSERT_EQ(open(DOF_UPDATE), 0);
  EXPECT_EQ(allocate(100), 3);
  // Without a free list the freed space is not used again: the next block starts at 103, behind
  // the first.
  free(3);
  EXPECT_EQ(allocate(UINT32_MAX), 103);
  EXPECT_EQ(allocate(1), int64_t{103} + UINT32_MAX);

  int64_t offset = 0;
  EXPECT_EQ(dof_AllocateBlock(file, 0, &offset), DOF_BAD_SIZE);
  EXPECT_EQ(dof_FreeBlock(file, int64_t{104} + UINT32_MAX), DOF_BAD_OFFSET);
  EXPECT_EQ(dof_FreeBlock(file, -1), DOF_BAD_OFFSET);
  EXPECT_THAT(takeErrors(), ElementsAre(DOF_BAD_SIZE, DOF_BAD_OFFSET, DOF_BAD_OFFSET));
}

TEST_F(Blocks, RefuseToBeFreedTwiceOrAtAFalseOffset) {
  ASSERT_EQ(open(DOF_FREELIST), 0);
  const int64_t blocks[] = {allocate(100), allocate(100), allocate(100)};
  // The bytes 8 further on now look like a header filled with 0x7F, which the free at blocks[2] +
  // 8 must refuse.
  ASSERT_EQ(write(blocks[2], std::string(8, '\x7F')), 0);
  free(blocks[0]);
  free(blocks[1]);
  for (const int64_t offset : {blocks[0], blocks[1], blocks[2] + 8, blocks[2] + 50, int64_t{4}}) {
    EXPECT_EQ(dof_FreeBlock(file, offset), DOF_BAD_OFFSET) << offset;
  }
  // The two freed blocks of 108 bytes have merged into 216, just enough for 208 and a header, and
  // the refused calls have not changed that.
  EXPECT_EQ(allocate(208), blocks[0]);
  EXPECT_EQ(allocate(1), blocks[2] + 108);
}

TEST_F(Blocks, DoNotMergeBeyondThirtyTwoBits) {
  constexpr uint32_t kHalf = 0x80000000;
  ASSERT_EQ(open(DOF_FREELIST), 0);
  const int64_t blocks[] = {allocate(kHalf), allocate(kHalf), allocate(100)};
  // The middle block goes last, with a free neighbour on both sides. Joined with the first it
  // would need more than 32 bits, so it merges only with the third, which gives the capacity kHalf
  // + 108.
  for (const int64_t offset : {blocks[0], blocks[2], blocks[1]}) free(offset);
  EXPECT_EQ(allocate(kHalf), blocks[0]);
  EXPECT_EQ(allocate(kHalf + 108), blocks[1]);
  EXPECT_EQ(statistics().free_slots, 0);
}

TEST_F(Blocks, StayConsistentWhenAHeaderCannotBeReached) {
  ASSERT_EQ(open(DOF_FREELIST, 1, 64), 0);
  // Each block and its header fill one page of 64 bytes, and only one page is held at a time.
  // Reaching another block's header therefore means evicting the page in memory.
  const int64_t blocks[] = {allocate(56), allocate(56), allocate(56)};

  // A changed page of a read-only file cannot be evicted.
  ASSERT_EQ(open(DOF_FREELIST | DOF_READONLY, 1, 64), 0);
  free(blocks[0]);
  DofPage *page = nullptr;
  ASSERT_EQ(dof_GetPage(file, 1, &page), 0);
  page->dirty = 1;
  int64_t offset = -1;
  EXPECT_EQ(dof_AllocateBlock(file, 56, &offset), DOF_WRITE_ERR);
  EXPECT_EQ(offset, -1);
  EXPECT_EQ(dof_FreeBlock(file, blocks[2]), DOF_WRITE_ERR);

  page->dirty = 0;
  free(blocks[2]);
  // The failed calls changed nothing: the slot of blocks[0] is still listed, and blocks[2] could
  // still be freed.
  EXPECT_EQ(statistics().free_slots, 2);
  EXPECT_EQ(allocate(56), blocks[0]);
}

TEST_F(Blocks, ComparisonRemembersTheNeighbourOfTheKey) {
  DofFreeSlot slots[] = {{10, 1, nullptr}, {20, 1, nullptr}, {30, 1, nullptr}, {40, 1, nullptr}};
  const struct {
    int slot, order, remembered;
  } path_to_25[] = {{3, -1, 3}, {2, -1, 2}, {0, 1, 0}, {1, 1, 1}, {2, -1, 1}};
  // The search for 25 meets 40, 30, 10, 20 and 30 again. Higher slots are remembered only until a
  // lower one is met, so it ends with 20, the slot just below the key.
  const int64_t key = 25;
  dof__LastCompared = nullptr;
  for (const auto &[slot, order, remembered] : path_to_25) {
    EXPECT_EQ(dof__CompareFreeSlot(&key, &slots[slot]), order);
    EXPECT_EQ(dof__LastCompared, &slots[remembered]);
  }
  // A match returns 0 and leaves the remembered neighbour as it was.
  EXPECT_EQ(dof__CompareFreeSlot(&slots[3].offset, &slots[3]), 0);
  EXPECT_EQ(dof__LastCompared, &slots[1]);
  dof__LastCompared = nullptr;
}

}  // namespace
}  // namespace vyx::testkit
