#include <algorithm>
#include <random>

#include "fixture.h"

namespace vyx::testkit {
namespace {

namespace fs = std::filesystem;

TEST_F(PagedFile, AgreesWithAByteStringAndWithAPlainCache) {
  for (const auto &[buffers, page_size] : {std::pair{1, 7}, {5, 64}, {32, 100}}) {
    ASSERT_EQ(open(0, buffers, page_size), 0);
    ModelCache cache{std::vector<ModelCache::Buffer>(buffers)};
    std::string model;
    std::mt19937 random(buffers);
    for (int step = 0; step < 10000; ++step) {
      const int64_t offset = random() % (step % 3 ? 300 : 300 + step);
      std::string bytes(1 + random() % (3 * page_size), 0);
      const bool writing = random() % 2;
      const int64_t last_page = (offset + std::ssize(bytes) - 1) / page_size;
      for (int64_t page = offset / page_size; page <= last_page; ++page) {
        cache.request(page, writing);
      }
      model.resize(cache.pages * page_size);
      if (writing) {
        for (char &byte : bytes) byte = static_cast<char>(random());
        ASSERT_EQ(write(offset, bytes), 0);
        model.replace(offset, bytes.size(), bytes);
      } else {
        ASSERT_EQ(read(offset, bytes.size()), model.substr(offset, bytes.size())) << step;
      }
    }
    const Statistics counted = statistics();
    EXPECT_EQ(counted.requests, cache.clock);
    EXPECT_EQ(counted.hits, cache.hits);
    EXPECT_EQ(counted.physical_reads, cache.reads);
    EXPECT_EQ(counted.physical_writes, cache.writes);
    EXPECT_EQ(close(), 0);
    EXPECT_EQ(readFile(path), model);
  }
}

TEST_F(PagedFile, FillsItsBuffersInOrderAndSparesOneThatWasHit) {
  ASSERT_EQ(open(0), 0);
  const auto buffer_of = [&](int64_t number) {
    DofPage *page = nullptr;
    EXPECT_EQ(dof_GetPage(file, number, &page), 0);
    return page;
  };
  const DofPage *first = buffer_of(0);
  for (int number = 1; number < 16; ++number) EXPECT_EQ(buffer_of(number) - first, number);
  for (const auto &[number, buffer] : {std::pair{16, 0}, {3, 3}, {0, 1}, {20, 2}, {21, 4}}) {
    EXPECT_EQ(buffer_of(number) - first, buffer) << number;
  }
}

TEST_F(PagedFile, KeepsAPartialLastPage) {
  writeFile(path, "0123456789");
  for (const int flags : {DOF_READONLY, DOF_UPDATE}) {
    ASSERT_EQ(open(flags, 1, 8), 0);
    EXPECT_EQ(read(0, 10), "0123456789");
    EXPECT_EQ(read(0, 1), "0");
    EXPECT_EQ(close(), 0);
    EXPECT_EQ(readFile(path), "0123456789");
  }
  ASSERT_EQ(open(DOF_UPDATE, 1, 8), 0);
  EXPECT_EQ(read(6, 6), std::string("6789\0\0", 6));
  EXPECT_EQ(write(11, "x"), 0);
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(readFile(path), std::string("0123456789\0x\0\0\0\0", 16));
}

TEST_F(PagedFile, NeverChangesAReadOnlyFileNorDropsAPageThatItCannotWrite) {
  writeFile(path, "0123456789");
  ASSERT_EQ(open(DOF_READONLY | DOF_UPDATE, 1, 4), 0);
  char byte = 0;
  for (const int64_t beyond : {10, 12, 1000, 12}) {
    EXPECT_EQ(dof_ReadWrite(DOF_READ, file, 1, beyond, &byte), DOF_WRITE_ERR) << beyond;
  }
  EXPECT_EQ(read(8, 2), "89");
  EXPECT_EQ(statistics().size, 12);

  EXPECT_EQ(write(1, "x"), 0);
  EXPECT_EQ(write(5, "y"), DOF_WRITE_ERR);
  EXPECT_EQ(write(5, "y"), DOF_WRITE_ERR);
  EXPECT_EQ(read(0, 4), "0x23");
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(readFile(path), "0123456789");
}

TEST_F(PagedFile, LeavesABufferEmptyWhenItsPageCannotBeRead) {
  writeFile(path, "01234567");
  ASSERT_EQ(open(DOF_READONLY, 1, 4), 0);
  EXPECT_EQ(read(0, 4), "0123");
  writeFile(path, "abcdef");
  DofPage *page = nullptr;
  EXPECT_EQ(dof_GetPage(file, 1, &page), DOF_READ_ERR);
  EXPECT_EQ(read(0, 4), "abcd");
}

TEST_F(PagedFile, RefusesImpossibleRanges) {
  ASSERT_EQ(open(0), 0);
  char bytes[2] = {};
  DofPage *page = nullptr;
  EXPECT_EQ(dof_ReadWrite(DOF_WRITE, file, -1, 0, bytes), DOF_BAD_SIZE);
  EXPECT_EQ(dof_ReadWrite(DOF_WRITE, file, 1, -1, bytes), DOF_BAD_OFFSET);
  EXPECT_EQ(dof_ReadWrite(DOF_WRITE, file, 2, INT64_MAX, bytes), DOF_SEEK_ERR);
  EXPECT_EQ(dof_GetPage(file, -1, &page), DOF_SEEK_ERR);
  EXPECT_EQ(dof_GetPage(file, int64_t{1} << 52, &page), DOF_SEEK_ERR);
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(readFile(path), "");
}

TEST_F(PagedFile, GivesNoHandleForAFileThatDoesNotOpen) {
  for (const int flags : {DOF_UPDATE, DOF_READONLY | DOF_FREELIST}) {
    EXPECT_EQ(open(flags), DOF_OPEN_ERR);
    EXPECT_EQ(file, nullptr);
    EXPECT_THAT(takeErrorText(), HasSubstr("Error opening file " + path + ".\n"));
  }
}

TEST_F(PagedFile, TemporaryFileStepsAroundAFileInTheWayAndGoesAtClose) {
  ugn_SetEnv(0, "RAVIRA_TMP", dir.path().c_str());
  char name[32];
  mpm_Sprintf(name, "t%4.4x000.000", ugn_GetPID());
  const std::string strangers = dir.write(name, "mine");
  const auto files = [&] { return std::distance(fs::directory_iterator(toPath(dir.path())), {}); };

  EXPECT_EQ(dof_Open(DOF_TEMP | DOF_UPDATE, nullptr, 1, 4, &file), DOF_OPEN_ERR);
  ASSERT_EQ(dof_Open(DOF_TEMP, nullptr, 1, 4, &file), 0);
  EXPECT_EQ(write(0, "swapped out"), 0);
  EXPECT_EQ(read(0, 11), "swapped out");
  EXPECT_EQ(files(), 2);
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(files(), 1);

  vyx_Terminate(0);
  EXPECT_EQ(readFile(strangers), "mine");
  vyx_Initialize(0);
}

TEST_F(PagedFile, PrintsItsStatistics) {
  const std::string heavy = std::string(64, '=') + "\n";
  const std::string light = std::string(64, '-') + "\n";
  const std::string wide = std::string(79, '-') + "\n";
  const std::string pages = "\n\nStatistics for file " + path + ":\n" + heavy +
                            "Page Buffer Stats:\n"
                            "  buffer  buffer    read   write   total    phsy    phsy   total\n"
                            "   count    size   rqsts   rqsts   rqsts   reads  writes     r/w\n" +
                            light;
  const std::string hits =
      heavy + "    page    page     hit    file\n   rqsts    hits   ratio    size\n" + light;

  ASSERT_EQ(open(DOF_STATS), 0);
  EXPECT_EQ(write(10000, "x"), 0);
  read(8191, 2);
  read(0, 0);
  EXPECT_EQ(stdoutOf([&] { close(); }),
            pages + "      16    4096       2       1       3       1       3       4\n" + hits +
                "       3       1   33.33   12288\n");

  ASSERT_EQ(open(DOF_STATS | DOF_FREELIST, 2, 512), 0);
  int64_t offset = 0;
  dof_AllocateBlock(file, 100, &offset);
  dof_AllocateBlock(file, 51, &offset);
  dof_FreeBlock(file, offset);
  EXPECT_EQ(stdoutOf([&] { close(); }),
            pages + "       2     512       1       2       3       0       1       1\n" + hits +
                "       3       2   66.67     512\n" + heavy +
                "Free List Stats:\n   alloc    free     avg  free\n"
                "   rqsts   rqsts    size  blocks\n" +
                wide + wide + "Totals:        2       1    75.5         1\n");
}

}  // namespace
}  // namespace vyx::testkit
