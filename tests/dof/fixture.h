// What the tests of paged files share.
#pragma once

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "testkit/library_test.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace vyx::testkit {

/// The replacement rule and its counts, with no bytes and no short cuts.
struct ModelCache {
  struct Buffer {
    int64_t page = -1, score = 0, last_use = 0;
    bool dirty = false;
  };

  void request(int64_t page, bool write) {
    if (++clock % 16 == 0) {
      for (Buffer &each : buffers) each.score /= 2;
    }
    if (const auto hit = std::ranges::find(buffers, page, &Buffer::page); hit != buffers.end()) {
      *hit = {page, hit->score + 128, clock, hit->dirty || write};
      ++hits;
      return;
    }
    Buffer best = {.score = 0x7FFF, .last_use = clock};
    Buffer *victim = nullptr;
    for (Buffer &each : buffers) {
      if (each.score <= best.score && each.last_use < best.last_use) best = *(victim = &each);
    }
    writes += best.dirty;
    reads += page < pages;
    for (; pages <= page; ++pages) ++writes;
    *victim = {page, 128, clock, write};
  }

  /// dof_FlushPage() of a resident page.
  void flush(int64_t page) {
    const auto buffer = std::ranges::find(buffers, page, &Buffer::page);
    ASSERT_NE(buffer, buffers.end());
    buffer->dirty = false;
    ++writes;
  }

  /// The caller changed a resident page.
  void change(int64_t page) {
    const auto buffer = std::ranges::find(buffers, page, &Buffer::page);
    ASSERT_NE(buffer, buffers.end());
    buffer->dirty = true;
  }

  std::vector<Buffer> buffers;
  int64_t clock = 0, hits = 0, reads = 0, writes = 0, pages = 0;
};

#ifndef _WIN32
/// Limits the size of the process's files, as a disk that fills up would, for the life of the
/// object.
class DiskRoom {
 public:
  DiskRoom() {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
  }
  ~DiskRoom() { setrlimit(RLIMIT_FSIZE, &saved_); }
  DiskRoom(const DiskRoom &) = delete;
  DiskRoom &operator=(const DiskRoom &) = delete;

  /// Lets no file grow beyond `size` bytes; false if that cannot be had here.
  bool set(int64_t size) {
    rlimit limit = saved_;
    limit.rlim_cur = std::min(static_cast<rlim_t>(size), saved_.rlim_max);
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }

 private:
  rlimit saved_ = {};
};
#endif

class PagedFile : public LibraryTest {
 protected:
  /// The figures of dof_DbgDumpStats().
  struct Statistics {
    int64_t physical_reads, physical_writes, requests, hits, size, free_slots;
    int64_t read_requests, write_requests, allocations, frees;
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
    return {figures[5],  figures[6], figures[8], figures[9],  figures[11],
            figures[15], figures[2], figures[3], figures[12], figures[13]};
  }

  std::string path = dir.path("paged.bin");
  DofFile *file = nullptr;
};

/// A number from the environment, for longer runs of the random harnesses, or the fallback.
inline unsigned long long fromEnvironment(const char *name, unsigned long long fallback) {
  const char *text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

/// The length of each run of a random harness and the shift of its seeds: VYX_RANDOM_STEPS and
/// VYX_RANDOM_SEED.
inline const auto kRandomSteps = static_cast<int64_t>(fromEnvironment("VYX_RANDOM_STEPS", 1000));
inline const auto kRandomSeed = static_cast<unsigned>(fromEnvironment("VYX_RANDOM_SEED", 0));

}  // namespace vyx::testkit
