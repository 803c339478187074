// A disk that fills up and is freed again, for the swap files of the models that a test allocates.
//
// The swap files go to a folder of their own. While the disk is full, no file of the process can
// grow beyond the smallest of them, which is as full as a disk can be for every one of them. Only
// a system that limits the size of a process's files can do this; elsewhere possible() is false.
#pragma once

#include <string>

#include "testkit/files.h"

namespace vyx::testkit {

class FullDisk {
 public:
  /// Sends the swap files of the models allocated from now on to a folder in that one, until the
  /// library shuts down, which must be before that folder goes.
  explicit FullDisk(const TempDir &dir);
  ~FullDisk();
  FullDisk(const FullDisk &) = delete;
  FullDisk &operator=(const FullDisk &) = delete;

  static bool possible();

  /// No swap file can grow from now on; with `every_write`, none can be written at all.
  void fill(bool every_write = false);
  void free();
  bool full() const { return full_; }

 private:
  std::string folder_;
  bool full_ = false;
};

}  // namespace vyx::testkit
