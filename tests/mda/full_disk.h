// A disk that fills up and is freed again, for the swap files of the models that a test allocates.
//
// The swap files go to a folder of their own. Where the system limits the size of a process's
// files, no file can grow beyond the smallest of them while the disk is full, which is as full as
// a disk can be for every one of them, and a disk can even refuse every write. Elsewhere the folder
// lies on a small disk of its own, named by VYX_TEST_SMALL_DISK, which a file of filler really
// fills: then nothing can grow, but what is there can be written again. Where neither can be had,
// possible() is false.
#pragma once

#include <cstdio>
#include <string>

#include "testkit/files.h"

namespace vyx::testkit {

class FullDisk {
 public:
  /// Sends the swap files of the models allocated from now on to a folder in that one, or on the
  /// small disk, until the library shuts down, which must be before that folder goes.
  explicit FullDisk(const TempDir &dir);
  ~FullDisk();
  FullDisk(const FullDisk &) = delete;
  FullDisk &operator=(const FullDisk &) = delete;

  /// Whether a disk can be filled here; with `every_write`, so full that nothing can be written.
  static bool possible(bool every_write = false);

  /// No swap file can grow from now on; with `every_write`, none can be written at all.
  void fill(bool every_write = false);
  void free();
  bool full() const { return full_; }

 private:
  std::string folder_;
  std::string filler_;  ///< On the small disk, the file that fills it.
  std::FILE *filling_ = nullptr;
  bool full_ = false;
};

}  // namespace vyx::testkit
