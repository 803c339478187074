// Blocks and pages driven at random against a plain reference: the bytes of every live block, the
// pages that each call asks for, and the replacement rule's counts.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "fixture.h"

namespace vyx::testkit {
namespace {

/// A block as its owner sees it. Bytes that were never written have no known value.
struct LiveBlock {
  std::string bytes;
  std::vector<bool> known;
};

// Runs the file under test next to a reference: live holds the expected bytes, cache replays the
// page requests and counted tallies the calls. Each helper makes the library call first and then
// tells the model, and the page requests must be replayed in the order the file makes them, since
// hits and replacements depend on that order.
class ReferenceRun : public PagedFile {
 protected:
  struct Setup {
    int flags, buffers, page_size;
  };

  void start(Setup chosen) {
    setup = chosen;
    ASSERT_EQ(open(setup.flags, setup.buffers, setup.page_size), 0);
    // The model restarts with the file, because a newly opened file counts from zero. The live
    // blocks are left alone, so that reopen can go on using them.
    cache = {std::vector<ModelCache::Buffer>(setup.buffers)};
    counted = {};
  }

  bool freeList() const { return setup.flags & DOF_FREELIST; }

  /// What a transfer asks of the cache.
  void transfer(bool writing, int64_t offset, int64_t count) {
    ++(writing ? counted.write_requests : counted.read_requests);
    // With 16-byte pages, 10 bytes at offset 24 touch pages 1 and 2, as 24 / 16 = 1 and 33 / 16 =
    // 2. A count of zero is still tallied as a request but touches no page.
    for (int64_t page = offset / setup.page_size;
         count > 0 && page <= (offset + count - 1) / setup.page_size; ++page) {
      cache.request(page, writing);
    }
  }

  void allocate(uint32_t size) {
    int64_t offset = -1;
    ASSERT_EQ(dof_AllocateBlock(file, size, &offset), 0) << size;
    const int64_t header = freeList() ? 8 : 0;
    if (freeList()) {
      // The header fills the 8 bytes just before the block, and allocating counts as one write of
      // it. With 1-byte pages that write alone asks for eight pages.
      transfer(true, offset - 8, 8);
      ++counted.allocations;
    }
    // The block and its header overlap no live block.
    ASSERT_GE(offset, header);
    // The map is sorted by offset and its blocks are already disjoint, so comparing with the
    // nearest neighbour on either side is enough. A second block at an offset in use fails the
    // first comparison, as the new size is at least 1.
    const auto after = live.lower_bound(offset);
    if (after != live.end()) {
      ASSERT_LE(offset + int64_t{size} + header, after->first) << offset;
    }
    if (after != live.begin()) {
      const auto &[before, block] = *std::prev(after);
      ASSERT_LE(before + std::ssize(block.bytes) + header, offset) << offset;
    }
    // Freeing does not lower end: it is the furthest byte that a block has reached, and reopen
    // expects the file to be at least that long.
    end = std::max(end, offset + size);
    peak = std::max(peak, used += size + header);

    // The reference into the map lets fill update the stored bytes in place.
    LiveBlock &block = live[offset] = {std::string(size, '\0'), std::vector<bool>(size)};
    // Some blocks are filled only in part, or not at all, so that their ends lie beyond the file.
    const uint32_t filled = random() % 4 ? size : static_cast<uint32_t>(random() % (size + 1));
    // A filled count of 0 still goes through write and is tallied as a write request.
    fill(offset, block, 0, filled);
  }

  // The range must lie within the block. The model takes the random bytes first, and the same
  // bytes are then written to the file.
  void fill(int64_t offset, LiveBlock &block, int64_t from, int64_t count) {
    for (int64_t i = from; i < from + count; ++i) {
      block.bytes[i] = static_cast<char>(random());
      block.known[i] = true;
    }
    const std::string bytes = block.bytes.substr(from, count);
    ASSERT_EQ(write(offset + from, bytes), 0);
    transfer(true, offset + from, count);
  }

  // Reads the whole range, unknown bytes included, because the request counts depend on what is
  // read and not on what can be compared.
  void check(int64_t offset, const LiveBlock &block, int64_t from, int64_t count) {
    const std::string bytes = read(offset + from, count);
    transfer(false, offset + from, count);
    for (int64_t i = from; i < from + count; ++i) {
      if (block.known[i]) {
        ASSERT_EQ(bytes[i - from], block.bytes[i]) << offset << "+" << i;
      }
    }
  }

  /// Any live block, or none.
  std::map<int64_t, LiveBlock>::iterator anyBlock() {
    // The early return also keeps the remainder below from dividing by zero.
    if (live.empty()) return live.end();
    return std::next(live.begin(), static_cast<int64_t>(random() % live.size()));
  }

  // Checks the header and the contents before giving the block up. The iterator must point at a
  // block, since offset and block refer into its map entry, so erasing has to come last.
  void free(std::map<int64_t, LiveBlock>::iterator at) {
    auto &[offset, block] = *at;
    if (freeList()) {
      uint32_t size = 0;
      ASSERT_EQ(dof_GetBlockSize(file, offset, &size), 0);
      transfer(false, offset - 8, 8);
      ASSERT_EQ(size, block.bytes.size());
    }
    check(offset, block, 0, std::ssize(block.bytes));
    ASSERT_EQ(dof_FreeBlock(file, offset), 0) << offset;
    if (freeList()) {
      // Freeing reads the header a second time, after the size query above. Without a free list
      // neither read happens, and nothing is tallied.
      transfer(false, offset - 8, 8);
      ++counted.frees;
    }
    used -= std::ssize(block.bytes) + (freeList() ? 8 : 0);
    live.erase(at);
  }

  /// Changes or checks one byte of a block in its page's buffer, and sometimes flushes the page.
  void touchPage(int64_t offset, LiveBlock &block) {
    const int64_t i = random() % block.bytes.size();
    // With 100-byte pages, position 250 is byte 50 of page 2.
    const int64_t number = (offset + i) / setup.page_size;
    DofPage *page = nullptr;
    ASSERT_EQ(dof_GetPage(file, number, &page), 0);
    // A page fetched directly is a request to the cache but not a read request, so counted stays
    // as it is.
    cache.request(number, false);
    ASSERT_EQ(page->number, number);
    char *byte = static_cast<char *>(page->data) + (offset + i) % setup.page_size;
    if (block.known[i]) {
      ASSERT_EQ(*byte, block.bytes[i]);
    }
    if (random() % 2) {
      *byte = block.bytes[i] = static_cast<char>(random());
      block.known[i] = true;
      // The byte was changed straight in the buffer, past any write call, so the page has to be
      // marked dirty by hand and the model told as well.
      page->dirty = 1;
      cache.change(number);
    }
    // Drawn apart from the change above, so pages that are already clean get flushed too.
    if (random() % 4 == 0) {
      ASSERT_EQ(dof_FlushPage(file, page), 0);
      cache.flush(number);
      ASSERT_EQ(page->dirty, 0u);
    }
  }

  void compareStatistics() {
    const Statistics stats = statistics();
    EXPECT_EQ(stats.read_requests, counted.read_requests);
    EXPECT_EQ(stats.write_requests, counted.write_requests);
    EXPECT_EQ(stats.requests, cache.clock);
    EXPECT_EQ(stats.hits, cache.hits);
    EXPECT_EQ(stats.physical_reads, cache.reads);
    EXPECT_EQ(stats.physical_writes, cache.writes);
    // The size is reported in whole pages, even where the stored file ends within one.
    EXPECT_EQ(stats.size, cache.pages * setup.page_size);
    if (freeList()) {
      EXPECT_EQ(stats.allocations, counted.allocations);
      EXPECT_EQ(stats.frees, counted.frees);
    }
  }

  /// Closes the file, checks what it holds, and opens it again for update.
  void reopen() {
    ASSERT_EQ(close(), 0);
    const std::string stored = readFile(path);
    ASSERT_GE(std::ssize(stored), end) << "the file ends within a block";
    for (const auto &[offset, block] : live) {
      for (size_t i = 0; i < block.bytes.size(); ++i) {
        if (block.known[i]) {
          ASSERT_EQ(stored[offset + i], block.bytes[i]) << offset << "+" << i;
        }
      }
    }
    // The update flag becomes part of setup and so stays on for later reopenings.
    start({setup.flags | DOF_UPDATE, setup.buffers, setup.page_size});
    // Must follow start, which builds an empty cache model. The division rounds up: 33 stored
    // bytes with 16-byte pages make 3 pages.
    cache.pages = (std::ssize(stored) + setup.page_size - 1) / setup.page_size;
    // Growth is measured from here on, so the peak restarts at what is live now.
    size_at_open = std::ssize(stored);
    peak = used;
  }

  /// One step of a mix whose live bytes stay within a bound, so that a file that keeps finding
  /// what was freed stays within a bound too.
  void step(int64_t most_used) {
    const int64_t page = setup.page_size;
    // For 16-byte pages these are 1, 16, 17, 8, 1 to 48 and 1 to 300. With pages under 9 bytes the
    // fourth falls back to 1. No size is 0, which the remainders by block size rely on.
    const uint32_t sizes[] = {1,
                              static_cast<uint32_t>(page),
                              static_cast<uint32_t>(page + 1),
                              static_cast<uint32_t>(std::max<int64_t>(1, page - 8)),
                              static_cast<uint32_t>(1 + random() % (3 * page)),
                              static_cast<uint32_t>(1 + random() % 300)};
    // With no live block, used is 0 and the choice falls on allocating, so the branches below find
    // a block to work on.
    const auto chosen = live.empty() ? 0 : random() % 100;
    // At the bound these draws fall through to freeing, which then takes 55 draws in 100 instead
    // of 25. The last block allocated may overshoot the bound.
    if (chosen < 30 && used < most_used) {
      allocate(sizes[random() % std::size(sizes)]);
    } else if (chosen < 55) {
      free(anyBlock());
    } else if (chosen < 70) {
      auto &[offset, block] = *anyBlock();
      const int64_t from = random() % block.bytes.size();
      fill(offset, block, from, 1 + random() % (std::ssize(block.bytes) - from));
    } else if (chosen < 85) {
      const auto &[offset, block] = *anyBlock();
      const int64_t from = random() % block.bytes.size();
      check(offset, block, from, 1 + random() % (std::ssize(block.bytes) - from));
    } else if (chosen < 97) {
      auto &[offset, block] = *anyBlock();
      touchPage(offset, block);
    } else if (chosen < 99) {
      compareStatistics();
    } else {
      reopen();
    }
  }

  Setup setup = {};
  ModelCache cache;
  // Of these fields, the request, allocation and free counters are the ones kept up.
  Statistics counted = {};
  std::map<int64_t, LiveBlock> live;
  // Both used and peak include the 8-byte headers when there is a free list.
  int64_t end = 0, used = 0, peak = 0, size_at_open = 0;
  std::mt19937 random;
};

TEST_F(ReferenceRun, EveryBlockKeepsItsBytesAndEveryCountAgrees) {
  const auto steps = static_cast<int64_t>(fromEnvironment("VYX_RANDOM_STEPS", 3000));
  const auto seed = static_cast<unsigned>(fromEnvironment("VYX_RANDOM_SEED", 0));
  const Setup setups[] = {{DOF_FREELIST, 1, 1},
                          {DOF_FREELIST, 1, 16},
                          {DOF_FREELIST, 2, 9},
                          {DOF_FREELIST, 3, 64},
                          {DOF_FREELIST, 8, 512},
                          {0, 1, 16},
                          {0, 4, 100}};
  for (const Setup &each : setups) {
    SCOPED_TRACE(testing::Message() << each.flags << " " << each.buffers << " " << each.page_size);
    live.clear();
    end = used = peak = size_at_open = 0;
    // Repeatable for a given seed: with seed 0, one buffer of 16 bytes gives 1601, with or without
    // the free list.
    random.seed(seed * 100003 + each.page_size * 100 + each.buffers);
    start(each);
    const int64_t most_used = 40 * int64_t{each.page_size} + 2000;
    // A failed assertion in a helper returns from that helper alone, so the loop has to look for
    // it.
    for (int64_t i = 0; i < steps && !HasFatalFailure(); ++i) {
      step(most_used);
      if (freeList()) {
        // First fit with merging wastes at most a bounded share of the file.
        ASSERT_LE(end - size_at_open, 3 * peak + 4 * each.page_size + 4000) << i;
      }
    }
    if (HasFatalFailure()) return;
    compareStatistics();
    // The blocks that are left must survive one more closing, and freeing them below reads their
    // bytes once more.
    reopen();
    while (!live.empty() && !HasFatalFailure()) free(live.begin());
    ASSERT_EQ(close(), 0);
    if (HasFatalFailure()) return;
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

}  // namespace
}  // namespace vyx::testkit
