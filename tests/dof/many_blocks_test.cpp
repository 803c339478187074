// Blocks driven at random in several files at once, each against a map of its live blocks: files
// that held bytes of their own to begin with, closing and opening again, and a disk that keeps
// filling up.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "fixture.h"

namespace vyx::testkit {
namespace {

constexpr int64_t kHeader = 8;

/// A block as its owner sees it. A write that failed leaves its bytes unknown.
struct LiveBlock {
  std::string bytes;
  std::vector<bool> known;
};

/// One file and what it must hold.
struct Blocks {
  int buffers = 1, page_size = 1;
  std::string path;
  DofFile *file = nullptr;
  std::string foreign;  // The bytes that the file held before it had blocks, which none may touch.
  std::map<int64_t, LiveBlock> live;

  void open() {
    ASSERT_EQ(dof_Open(DOF_FREELIST | DOF_UPDATE, path.c_str(), buffers, page_size, &file), 0);
  }

  /// Closes the file and finds in it every byte that is known.
  void close() {
    ASSERT_EQ(dof_Close(0, std::exchange(file, nullptr)), 0);
    const std::string stored = readFile(path);
    ASSERT_EQ(stored.substr(0, foreign.size()), foreign);
    for (const auto &[offset, block] : live) {
      ASSERT_LE(offset + std::ssize(block.bytes), std::ssize(stored)) << offset;
      for (size_t i = 0; i < block.bytes.size(); ++i) {
        if (block.known[i]) {
          ASSERT_EQ(stored[offset + i], block.bytes[i]) << offset << "+" << i;
        }
      }
    }
  }
};

class ManyBlocks : public LibraryTest {
 protected:
  /// Whether a call that may fail for want of room succeeded. That it failed otherwise fails the
  /// test.
  bool succeeded(int status) {
    if (status == 0) return true;
    EXPECT_TRUE(full_disk) << status;
    EXPECT_EQ(status, DOF_WRITE_ERR);
    takeErrors();
    return false;
  }

  void fill(Blocks &each, int64_t offset, LiveBlock &block, int64_t from, int64_t count) {
    const auto pattern = static_cast<char>(random());
    for (int64_t i = from; i < from + count; ++i) {
      block.bytes[i] = static_cast<char>(pattern + i * 7);
    }
    const bool written = succeeded(dof_ReadWrite(DOF_WRITE, each.file, static_cast<int>(count),
                                                 offset + from, block.bytes.data() + from));
    std::fill_n(block.known.begin() + from, count, written);
  }

  void check(Blocks &each, int64_t offset, const LiveBlock &block) {
    std::string got(block.bytes.size(), '?');
    if (!succeeded(dof_ReadWrite(DOF_READ, each.file, std::ssize(got), offset, got.data()))) {
      return;
    }
    for (size_t i = 0; i < got.size(); ++i) {
      if (block.known[i]) {
        ASSERT_EQ(got[i], block.bytes[i]) << offset << "+" << i;
      }
    }
  }

  /// The block and its header overlap no live block, and none of the bytes that were there first.
  void expectAlone(const Blocks &each, int64_t offset, uint32_t size) {
    ASSERT_GE(offset - kHeader, std::ssize(each.foreign)) << offset;
    const auto after = each.live.lower_bound(offset);
    if (after != each.live.end()) {
      ASSERT_LE(offset + int64_t{size}, after->first - kHeader) << offset;
    }
    if (after != each.live.begin()) {
      const auto &[before, block] = *std::prev(after);
      ASSERT_LE(before + std::ssize(block.bytes), offset - kHeader) << offset;
    }
  }

  void allocate(Blocks &each) {
    const auto page = static_cast<uint32_t>(each.page_size);
    const uint32_t sizes[] = {1,        7,
                              8,        129,
                              137,      page,
                              page + 1, static_cast<uint32_t>(std::max<int64_t>(1, page - kHeader)),
                              3 * page, static_cast<uint32_t>(1 + random() % (3 * page))};
    const uint32_t size = sizes[random() % std::size(sizes)];
    int64_t offset = -1;
    if (!succeeded(dof_AllocateBlock(each.file, size, &offset))) {
      EXPECT_EQ(offset, -1);
      return;
    }
    expectAlone(each, offset, size);
    if (HasFatalFailure()) return;
    LiveBlock &block = each.live[offset] = {std::string(size, '\0'), std::vector<bool>(size)};
    fill(each, offset, block, 0, random() % 4 ? size : random() % (size + 1));
  }

  void free(Blocks &each) {
    const auto at = std::next(each.live.begin(), static_cast<int64_t>(random() % each.live.size()));
    const int64_t offset = at->first;
    uint32_t size = 0;
    if (succeeded(dof_GetBlockSize(each.file, offset, &size))) {
      ASSERT_EQ(size, at->second.bytes.size()) << offset;
    }
    // A block that cannot be freed stays allocated, with its bytes.
    if (!succeeded(dof_FreeBlock(each.file, offset))) return check(each, offset, at->second);
    each.live.erase(at);
    const int again = dof_FreeBlock(each.file, offset);
    EXPECT_TRUE(again == DOF_BAD_OFFSET || (full_disk && again == DOF_WRITE_ERR)) << again;
    takeErrors();
  }

  void step(Blocks &each) {
    const auto chosen = each.live.empty() ? 0 : random() % 100;
    if (chosen < 35) {
      allocate(each);
    } else if (chosen < 65) {
      free(each);
    } else if (chosen < 80) {
      auto &[offset, block] =
          *std::next(each.live.begin(), static_cast<int64_t>(random() % each.live.size()));
      const int64_t from = random() % block.bytes.size();
      fill(each, offset, block, from, 1 + random() % (std::ssize(block.bytes) - from));
    } else if (chosen < 98 || full_disk) {
      // A close that fails drops the changed pages with the handle.
      const auto &[offset, block] =
          *std::next(each.live.begin(), static_cast<int64_t>(random() % each.live.size()));
      check(each, offset, block);
    } else {
      each.close();
      if (!HasFatalFailure()) each.open();
    }
  }

  /// Several files, some of which held bytes of their own, a partial page or none at their end.
  void start() {
    const struct {
      int buffers, page_size;
    } setups[] = {{1, 1}, {2, 16}, {1, 100}, {4, 512}, {16, 4096}};
    files.clear();
    for (const auto &[buffers, page_size] : setups) {
      Blocks &each = files.emplace_back();
      each.buffers = buffers;
      each.page_size = page_size;
      each.path = dir.path(std::to_string(files.size()));
      const int64_t length = random() % 2 ? 0 : random() % (3 * page_size + 2);
      for (int64_t i = 0; i < length; ++i) each.foreign += static_cast<char>(random());
      writeFile(each.path, each.foreign);
      each.open();
    }
  }

  /// Closes every file, and opens each again to read every block and free it.
  void end() {
    for (Blocks &each : files) {
      SCOPED_TRACE(testing::Message() << each.buffers << "x" << each.page_size);
      if (!HasFatalFailure()) each.close();
      if (!HasFatalFailure()) each.open();
      while (!HasFatalFailure() && !each.live.empty()) {
        const auto &[offset, block] = *each.live.begin();
        check(each, offset, block);
        uint32_t size = 0;
        EXPECT_EQ(dof_GetBlockSize(each.file, offset, &size), 0);
        EXPECT_EQ(size, block.bytes.size());
        EXPECT_EQ(dof_FreeBlock(each.file, offset), 0) << offset;
        each.live.erase(each.live.begin());
      }
      if (!HasFatalFailure()) each.close();
      if (each.file) dof_Close(0, each.file);
    }
  }

  std::mt19937 random;
  std::vector<Blocks> files;
  bool full_disk = false;
};

TEST_F(ManyBlocks, NeverOverlapAndKeepTheirBytesInEveryFileAtOnce) {
  for (unsigned round = 0; round < 3 && !HasFatalFailure(); ++round) {
    SCOPED_TRACE(round);
    random.seed(kRandomSeed * 1000 + round);
    start();
    for (int64_t i = 0; i < kRandomSteps && !HasFatalFailure(); ++i) {
      Blocks &each = files[random() % files.size()];
      SCOPED_TRACE(testing::Message() << i << " " << each.buffers << "x" << each.page_size);
      step(each);
    }
    end();
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

#ifndef _WIN32
TEST_F(ManyBlocks, AFullDiskFailsOnlyWhatNeedsRoomAndLosesNoBlock) {
  for (unsigned round = 0; round < 3 && !HasFatalFailure(); ++round) {
    SCOPED_TRACE(round);
    random.seed(kRandomSeed * 1000 + round + 500);
    start();
    {
      DiskRoom limit;
      full_disk = true;
      for (int64_t i = 0; i < kRandomSteps && !HasFatalFailure(); ++i) {
        Blocks &each = files[random() % files.size()];
        SCOPED_TRACE(testing::Message() << i << " " << each.buffers << "x" << each.page_size);
        // Room for a few pages more, or less than a page, so that some writes are torn.
        const auto stored = static_cast<int64_t>(std::filesystem::file_size(toPath(each.path)));
        if (!limit.set(stored + random() % (3 * each.page_size + 1))) {
          GTEST_SKIP() << "The size of files cannot be limited here.";
        }
        step(each);
      }
      full_disk = false;
    }
    // Once there is room again, every block that was allocated is there with what was written.
    end();
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}
#endif

}  // namespace
}  // namespace vyx::testkit
