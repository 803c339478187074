// Pages driven at random in several files at once, each against a plain byte string: files of any
// length to begin with, pages from the least size up, reads, writes, changes made in a page's
// buffer, flushes, closing and opening again, and a disk that keeps filling up.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "fixture.h"

namespace vyx::testkit {
namespace {

/// The figures of dof_DbgDumpStats() that a plain cache can be held to.
struct Counts {
  int64_t reads, writes, requests, hits, size;
};

Counts countsOf(DofFile *file) {
  std::istringstream report(stdoutOf([&] { dof_DbgDumpStats(file); }));
  std::vector<int64_t> figures;
  for (std::string word; report >> word;) {
    if (word.find_first_not_of("0123456789.") == word.npos) figures.push_back(std::stoll(word));
  }
  figures.resize(12);
  return {figures[5], figures[6], figures[8], figures[9], figures[11]};
}

/// The bytes of a file, read at once.
std::string contentOf(const std::string &path) {
  std::string bytes(std::filesystem::file_size(toPath(path)), '\0');
  std::ifstream stream(toPath(path), std::ios::binary);
  EXPECT_TRUE(stream.read(bytes.data(), std::ssize(bytes))) << path;
  return bytes;
}

/// One file, what it must hold, and what its cache must have done.
struct Session {
  int buffers = 1, page_size = 1;
  std::string path;
  DofFile *file = nullptr;
  std::string bytes;        // What the file holds once its changed pages are written,
  std::vector<bool> known;  // where a call that failed has not left it unknown,
  bool complete = true;     // which none has yet.
  ModelCache cache;

  int64_t size() const { return std::ssize(bytes); }
  int64_t pageCount() const { return (size() + page_size - 1) / page_size; }

  void resize(int64_t length) {
    if (length <= size()) return;
    bytes.resize(length);
    known.resize(length, true);
  }

  /// A page that is asked for exists from then on, and one that is changed is written whole.
  void request(int64_t page, bool changing) {
    cache.request(page, changing);
    const int64_t end = (page + 1) * page_size;
    if (page >= pageCount() || changing) resize(end);
  }

  /// What a call that failed may have left, from `from` on, and from `first` for `count` bytes.
  void forget(int64_t from, int64_t first, int64_t count) {
    complete = false;
    std::fill(known.begin() + std::min(from, size()), known.end(), false);
    std::fill_n(known.begin() + first, std::min(count, size() - first), false);
  }

  /// The bytes of a range as the file must give them: a partial last page reads as if filled up
  /// with zeros. Unknown bytes are taken from what was read.
  std::string expected(int64_t offset, int64_t count, const std::string &got) const {
    std::string result = bytes.substr(std::min(offset, size()));
    result.resize(count);
    for (int64_t i = 0; !complete && i < count && offset + i < size(); ++i) {
      if (!known[offset + i]) result[i] = got[i];
    }
    return result;
  }

  void open(int flags) {
    ASSERT_EQ(dof_Open(flags, path.c_str(), buffers, page_size, &file), 0);
    cache = {std::vector<ModelCache::Buffer>(buffers)};
    cache.pages = pageCount();
  }

  /// Closes the file and compares it with the model, which then takes its unknown bytes from it.
  void close() {
    ASSERT_EQ(dof_Close(0, std::exchange(file, nullptr)), 0);
    const std::string stored = contentOf(path);
    if (std::ssize(stored) < size()) {
      ASSERT_EQ(std::find(known.begin() + std::ssize(stored), known.end(), true), known.end())
          << "the file ends before a byte that was written";
      bytes.resize(stored.size());
      known.resize(stored.size());
    }
    ASSERT_EQ(stored, expected(0, std::ssize(stored), stored));
    bytes = stored;
    known.assign(stored.size(), true);
    complete = true;
  }
};

class ManyPages : public LibraryTest {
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

  void transfer(Session &each) {
    const int64_t page = each.page_size;
    // Now and then beyond the end, by up to three pages.
    const int64_t reach = std::max<int64_t>(each.size(), 1) + (random() % 10 ? 0 : 3 * page);
    const int64_t offset = random() % 8 ? random() % reach : random() % (reach / page + 1) * page;
    // Mostly a few bytes, at times ranges across several pages, and at times none.
    const int64_t most = random() % 4 ? std::min<int64_t>(3 * page + 2, 600) : 3 * page + 2;
    const auto count = static_cast<int>(random() % 5 ? random() % most : 0);
    const bool writing = random() % 2;
    const int64_t size = each.size();
    for (int64_t number = offset / page; count > 0 && number <= (offset + count - 1) / page;
         ++number) {
      each.request(number, writing);
    }
    std::string got(count, '?');
    if (writing) {
      const auto pattern = static_cast<char>(random());
      for (size_t i = 0; i < got.size(); ++i) got[i] = static_cast<char>(pattern + i * i);
      if (count > 0) each.bytes.replace(offset, count, got);
      if (succeeded(dof_ReadWrite(DOF_WRITE, each.file, count, offset, got.data()))) {
        std::fill_n(each.known.begin() + offset, count, true);
      } else {
        each.forget(size, offset, count);
      }
    } else if (succeeded(dof_ReadWrite(DOF_READ, each.file, count, offset, got.data()))) {
      ASSERT_EQ(got, each.expected(offset, count, got)) << offset << " " << count;
    } else {
      each.forget(size, 0, 0);
    }
  }

  /// Checks a page's buffer, changes a byte in it or not, and flushes it or not.
  void touch(Session &each) {
    const int64_t number = random() % (each.pageCount() + 2);
    const int64_t size = each.size();
    DofPage *page = nullptr;
    each.request(number, false);
    if (!succeeded(dof_GetPage(each.file, number, &page))) {
      EXPECT_EQ(page, nullptr);
      return each.forget(size, 0, 0);
    }
    ASSERT_EQ(page->number, number);
    const std::string held(static_cast<const char *>(page->data), each.page_size);
    ASSERT_EQ(held, each.expected(number * each.page_size, each.page_size, held)) << number;
    // The caller may change any byte, those beyond a partial last page too.
    if (random() % 2) {
      const int64_t at = number * each.page_size + random() % each.page_size;
      each.cache.change(number);
      each.resize((number + 1) * each.page_size);
      each.bytes[at] = static_cast<char>(random());
      each.known[at] = true;
      static_cast<char *>(page->data)[at % each.page_size] = each.bytes[at];
      page->dirty = 1;
    }
    if (random() % 3 == 0) {
      const bool was_dirty = page->dirty;
      if (succeeded(dof_FlushPage(each.file, page))) {
        each.cache.flush(number);
        EXPECT_EQ(page->dirty, 0u);
        each.resize((number + 1) * each.page_size);
      } else {
        EXPECT_EQ(page->dirty, was_dirty);
      }
    }
  }

  void compare(Session &each) {
    const Counts counts = countsOf(each.file);
    EXPECT_EQ(counts.requests, each.cache.clock);
    EXPECT_EQ(counts.hits, each.cache.hits);
    EXPECT_EQ(counts.reads, each.cache.reads);
    EXPECT_EQ(counts.writes, each.cache.writes);
    EXPECT_EQ(counts.size, each.cache.pages * each.page_size);
  }

  /// Opens the file read-only and finds every byte, and no way beyond its end.
  void verify(Session &each) {
    ASSERT_EQ(dof_Open(DOF_READONLY, each.path.c_str(), each.buffers, each.page_size, &each.file),
              0);
    for (int64_t at = 0; at < each.size(); at += 2 * each.page_size + 1) {
      const auto count = static_cast<int>(std::min<int64_t>(each.size() - at, 3 * each.page_size));
      std::string got(count, '?');
      ASSERT_EQ(dof_ReadWrite(DOF_READ, each.file, count, at, got.data()), 0);
      ASSERT_EQ(got, each.bytes.substr(at, count)) << at;
    }
    char byte = 0;
    EXPECT_EQ(dof_ReadWrite(DOF_READ, each.file, 1, each.size(), &byte), DOF_WRITE_ERR);
    EXPECT_EQ(takeErrors(), std::vector<int>{DOF_WRITE_ERR});
    ASSERT_EQ(dof_Close(0, std::exchange(each.file, nullptr)), 0);
    ASSERT_EQ(contentOf(each.path), each.bytes);
  }

  void step(Session &each) {
    const auto chosen = random() % 100;
    if (chosen < 60) {
      transfer(each);
    } else if (chosen < 92) {
      touch(each);
    } else if (full_disk) {
      // The counts are not those of a plain cache once a call has failed, and a close that fails
      // drops the changed pages with the handle.
    } else if (chosen < 96) {
      compare(each);
    } else {
      each.close();
      if (HasFatalFailure()) return;
      if (chosen < 98) verify(each);
      if (HasFatalFailure()) return;
      each.open(DOF_UPDATE);
    }
  }

  /// Several files, from elsewhere, of any length, a partial page or none at their end.
  void startSessions() {
    const struct {
      int buffers, page_size;
    } setups[] = {{1, 1}, {2, 1}, {1, 3}, {3, 7}, {4, 64}, {16, 4096}, {1, 65536}};
    sessions.clear();
    for (const auto &[buffers, page_size] : setups) {
      Session &each = sessions.emplace_back();
      each.buffers = buffers;
      each.page_size = page_size;
      each.path = dir.path(std::to_string(sessions.size()));
      const int64_t length = random() % 3 == 0 ? 0 : random() % (4 * page_size + 3);
      for (int64_t i = 0; i < length; ++i) each.bytes += static_cast<char>(random());
      each.known.assign(each.bytes.size(), true);
      writeFile(each.path, each.bytes);
      each.open(DOF_UPDATE);
    }
  }

  /// Closes every file and checks it twice.
  void endSessions() {
    for (Session &each : sessions) {
      SCOPED_TRACE(testing::Message() << each.buffers << "x" << each.page_size);
      if (!HasFatalFailure()) each.close();
      if (!HasFatalFailure()) verify(each);
      if (each.file) dof_Close(0, each.file);
    }
  }

  std::mt19937 random;
  std::vector<Session> sessions;
  bool full_disk = false;
};

TEST_F(ManyPages, EveryByteReadsBackInEveryFileAtOnceAndAfterOpeningAgain) {
  for (unsigned round = 0; round < 3 && !HasFatalFailure(); ++round) {
    SCOPED_TRACE(round);
    random.seed(kRandomSeed * 1000 + round);
    startSessions();
    for (int64_t i = 0; i < kRandomSteps && !HasFatalFailure(); ++i) {
      Session &each = sessions[random() % sessions.size()];
      SCOPED_TRACE(testing::Message() << i << " " << each.buffers << "x" << each.page_size);
      step(each);
    }
    endSessions();
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

#ifndef _WIN32
TEST_F(ManyPages, AFullDiskFailsOnlyWhatNeedsRoomAndLosesNothingThatSucceeded) {
  for (unsigned round = 0; round < 3 && !HasFatalFailure(); ++round) {
    SCOPED_TRACE(round);
    random.seed(kRandomSeed * 1000 + round + 500);
    startSessions();
    {
      DiskRoom limit;
      full_disk = true;
      for (int64_t i = 0; i < kRandomSteps && !HasFatalFailure(); ++i) {
        Session &each = sessions[random() % sessions.size()];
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
    // Once there is room again, what each call that succeeded wrote reaches the file.
    endSessions();
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}
#endif

}  // namespace
}  // namespace vyx::testkit
