#include "tests/mda/full_disk.h"

#include <csignal>
#include <filesystem>

#include <vyx/ugn.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace vyx::testkit {
namespace {

#ifndef _WIN32
void limitFiles(rlim_t size) {
  rlimit limit = {};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = std::min(size, limit.rlim_max);
  setrlimit(RLIMIT_FSIZE, &limit);
}
#endif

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
#ifndef _WIN32
  // A write that goes beyond the limit then fails as on a full disk, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  auto smallest = static_cast<uintmax_t>(-1);
  for (const auto &file : std::filesystem::directory_iterator(folder_)) {
    smallest = std::min(smallest, file.file_size());
  }
  if (every_write || smallest == static_cast<uintmax_t>(-1)) smallest = 0;
  limitFiles(static_cast<rlim_t>(smallest));
  full_ = true;
#endif
}

void FullDisk::free() {
#ifndef _WIN32
  if (full_) limitFiles(RLIM_INFINITY);
  full_ = false;
#endif
}

}  // namespace vyx::testkit
