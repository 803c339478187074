// What the tests of paged files share.
#pragma once

#include <sstream>
#include <utility>

#include "testkit/library_test.h"

namespace vyx::testkit {

class PagedFile : public LibraryTest {
 protected:
  /// The figures of dof_DbgDumpStats().
  struct Statistics {
    int64_t physical_reads, physical_writes, requests, hits, size, free_slots;
  };

  ~PagedFile() override { close(); }

  int open(int flags, int buffers = 0, int page_size = 0) {
    close();
    return dof_Open(flags, path.c_str(), buffers, page_size, &file);
  }

  int close() { return file ? dof_Close(0, std::exchange(file, nullptr)) : 0; }

  int write(int64_t offset, std::string bytes) {
    return dof_ReadWrite(DOF_WRITE, file, static_cast<int>(bytes.size()), offset, bytes.data());
  }

  std::string read(int64_t offset, size_t count) {
    std::string bytes(count, '?');
    EXPECT_EQ(dof_ReadWrite(DOF_READ, file, static_cast<int>(count), offset, bytes.data()), 0);
    return bytes;
  }

  Statistics statistics() {
    std::istringstream report(stdoutOf([&] { dof_DbgDumpStats(file); }));
    std::vector<int64_t> figures;
    for (std::string word; report >> word;) {
      if (word.find_first_not_of("0123456789.") == word.npos) figures.push_back(std::stoll(word));
    }
    figures.resize(16);
    return {figures[5], figures[6], figures[8], figures[9], figures[11], figures[15]};
  }

  std::string path = dir.path("paged.bin");
  DofFile *file = nullptr;
};

}  // namespace vyx::testkit
