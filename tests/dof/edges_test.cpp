// Blocks of the least and largest sizes, and a disk that fills up.

#include <csignal>
#include <map>
#include <random>

#include "fixture.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace vyx::testkit {
namespace {

class Edges : public PagedFile {
 protected:
  int64_t allocate(uint32_t size) {
    int64_t offset = -1;
    EXPECT_EQ(dof_AllocateBlock(file, size, &offset), 0) << size;
    return offset;
  }

  uint32_t sizeOf(int64_t offset) {
    uint32_t size = 0;
    EXPECT_EQ(dof_GetBlockSize(file, offset, &size), 0);
    return size;
  }
};

TEST_F(Edges, BlocksOfEveryEdgeSizeKeepTheirFirstAndLastBytes) {
  // With pages of one byte, even a header is spread over eight pages.
  for (const int page : {1, 64}) {
    SCOPED_TRACE(page);
    ASSERT_EQ(open(DOF_FREELIST, 1, page), 0);
    std::vector<std::pair<int64_t, uint32_t>> blocks;
    // UINT32_MAX is not the last size, so the block of 2 behind it lies at an offset beyond 32
    // bits.
    for (const uint32_t size :
         {1u, uint32_t(page), uint32_t(page) + 1, 7u, 8u, 9u, UINT32_MAX, 2u}) {
      blocks.emplace_back(allocate(size), size);
      EXPECT_EQ(write(blocks.back().first, "F"), 0);
      // In a block of one byte this overwrites the "F", which is why the check below expects "L"
      // there.
      EXPECT_EQ(write(blocks.back().first + size - 1, "L"), 0);
    }
    for (const auto &[offset, size] : blocks) {
      EXPECT_EQ(sizeOf(offset), size);
      EXPECT_EQ(read(offset, 1), size == 1 ? "L" : "F");
      EXPECT_EQ(read(offset + size - 1, 1), "L");
    }
    ASSERT_EQ(close(), 0);
    ASSERT_EQ(open(DOF_FREELIST | DOF_UPDATE, 1, page), 0);
    for (const auto &[offset, size] : blocks) EXPECT_EQ(read(offset + size - 1, 1), "L");
  }
}

TEST_F(Edges, TheLargestBlockIsFoundAgainWhereItWasSplitAndMerged) {
  ASSERT_EQ(open(DOF_FREELIST, 2, 64), 0);
  EXPECT_EQ(allocate(UINT32_MAX), 8);
  EXPECT_EQ(dof_FreeBlock(file, 8), 0);
  EXPECT_EQ(allocate(1), 8);
  // The block of 1 took 9 bytes from the large slot, so the rest is too small and this one goes to
  // the end: 4294967295 + 8 for the first extent, and 8 for its own header.
  const int64_t beyond = allocate(UINT32_MAX);
  EXPECT_EQ(beyond, int64_t{UINT32_MAX} + 16);
  EXPECT_EQ(dof_FreeBlock(file, 8), 0);
  // Freeing the small block has merged it with the rest of the slot, which has its full size
  // again.
  EXPECT_EQ(allocate(UINT32_MAX), 8);
  EXPECT_EQ(sizeOf(8), UINT32_MAX);
  // Touching, the two would outgrow a slot, so both are found again as they were.
  EXPECT_EQ(dof_FreeBlock(file, beyond), 0);
  EXPECT_EQ(dof_FreeBlock(file, 8), 0);
  EXPECT_EQ(allocate(UINT32_MAX), 8);
  EXPECT_EQ(allocate(UINT32_MAX), beyond);
}

TEST_F(Edges, AFileOpenedAgainPlacesNewBlocksBehindOnesThatWereNeverWrittenToTheirEnd) {
  for (const int flags : {0, DOF_FREELIST}) {
    SCOPED_TRACE(flags);
    const int64_t header = flags ? 8 : 0;
    ASSERT_EQ(open(flags, 2, 64), 0);
    const int64_t old = allocate(1000);
    EXPECT_EQ(write(old, "first"), 0);
    ASSERT_EQ(close(), 0);
    // Only five bytes were written, but the file covers the whole block, rounded up to pages of
    // 64: both 1000 and 1008 bytes need 16 pages.
    EXPECT_EQ(readFile(path).size(), 1024u);
    ASSERT_EQ(open(flags | DOF_UPDATE, 2, 64), 0);
    // The new block starts at the end of the file as found on opening, so the write to the old
    // block's last byte cannot touch it.
    EXPECT_EQ(allocate(10), 1024 + header);
    EXPECT_EQ(write(old + 999, "L"), 0);
    EXPECT_EQ(read(old, 5), "first");
  }
}

#ifndef _WIN32
/// Limits the size of the process's files, as a full disk would, for the life of the scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t size) {
    // By default this signal ends the process; ignored, it lets the write past the limit fail with
    // an error. It stays ignored after the scope ends.
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    // Only the soft limit is lowered, so the destructor may raise it again. It must not exceed the
    // hard limit.
    limit.rlim_cur = std::min(size, saved_.rlim_max);
    works_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
  // A copy would set the limit back when it is destroyed, while the first object still needs it.
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

  bool works() const { return works_; }

 private:
  rlimit saved_ = {};
  bool works_ = false;
};

TEST_F(Edges, AFullDiskFailsOnlyWhatNeedsRoomAndLosesNothingThatSucceeded) {
  std::mt19937 random(11);
  std::map<int64_t, std::string> kept;
  // Allocates and fills one block, and records it in kept only if both calls succeed. If only the
  // write fails, the block is given back.
  const auto add = [&](bool may_fail) {
    std::string bytes(1 + random() % 200, static_cast<char>('a' + random() % 26));
    int64_t offset = -1;
    const int allocated = dof_AllocateBlock(file, static_cast<uint32_t>(bytes.size()), &offset);
    if (allocated == 0 && write(offset, bytes) == 0) {
      // An offset already in kept would mean that two live blocks share the same place.
      EXPECT_TRUE(kept.emplace(offset, bytes).second) << offset;
    } else {
      ASSERT_TRUE(may_fail);
      if (allocated == 0) dof_FreeBlock(file, offset);
    }
  };
  ASSERT_EQ(open(DOF_FREELIST, 2, 64), 0);
  while (kept.size() < 30) add(false);
  ASSERT_EQ(close(), 0);
  ASSERT_EQ(open(DOF_FREELIST | DOF_UPDATE, 2, 64), 0);
  {
    // The limit is the file's present size, so existing bytes can be rewritten but the file cannot
    // grow.
    const FileSizeLimit full(readFile(path).size());
    if (!full.works()) GTEST_SKIP() << "The size of files cannot be limited here.";
    // The ASSERT in add leaves only the lambda, so the loop has to look for a fatal failure
    // itself.
    for (int i = 0; i < 300 && !HasFatalFailure(); ++i) {
      if (random() % 3) {
        add(true);
      } else {
        const auto each = std::next(kept.begin(), static_cast<int64_t>(random() % kept.size()));
        std::string bytes(each->second.size(), '?');
        // Called directly because a read may fail here, but one that succeeds must return the
        // right bytes.
        if (dof_ReadWrite(DOF_READ, file, std::ssize(bytes), each->first, bytes.data()) == 0) {
          EXPECT_EQ(bytes, each->second) << each->first;
        }
        // A block whose release fails stays in kept and must still be readable at the end.
        if (random() % 2 && dof_FreeBlock(file, each->first) == 0) kept.erase(each);
      }
    }
  }
  // Once there is room again, what each call that succeeded wrote reaches the file.
  ASSERT_EQ(close(), 0);
  ASSERT_EQ(open(DOF_FREELIST | DOF_UPDATE, 2, 64), 0);
  for (const auto &[offset, bytes] : kept) {
    EXPECT_EQ(read(offset, bytes.size()), bytes) << offset;
  }
  // Takes away the errors that the failed calls left behind, which are expected here.
  takeErrors();
}
#endif

}  // namespace
}  // namespace vyx::testkit
