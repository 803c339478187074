#include "tests/mda/full_disk.h"

#include <csignal>
#include <filesystem>
#include <limits>

#include <vyx/ugn.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace vyx::testkit {
namespace {

constexpr uintmax_t kNoLimit = std::numeric_limits<uintmax_t>::max();

/// Limits the size of every file that the process writes; false where the system cannot.
bool limitFiles([[maybe_unused]] uintmax_t size) {
#ifdef _WIN32
  return false;
#else
  // A write beyond the limit then fails as on a full disk, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = {};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = size == kNoLimit ? limit.rlim_max : std::min<rlim_t>(size, limit.rlim_max);
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
#endif
}

}  // namespace

FullDisk::FullDisk(const TempDir &dir) : folder_(dir.path("swap")) {
  std::filesystem::create_directory(folder_);
  ugn_SetEnv(0, "RAVIRA_TMP", folder_.c_str());
}

FullDisk::~FullDisk() { free(); }

bool FullDisk::possible() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

void FullDisk::fill(bool every_write) {
  uintmax_t smallest = kNoLimit;
  for (const auto &file : std::filesystem::directory_iterator(folder_)) {
    smallest = std::min(smallest, file.file_size());
  }
  full_ = limitFiles(every_write || smallest == kNoLimit ? 0 : smallest);
}

void FullDisk::free() {
  if (full_) limitFiles(kNoLimit);
  full_ = false;
}

}  // namespace vyx::testkit
