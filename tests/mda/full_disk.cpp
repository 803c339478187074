#include "tests/mda/full_disk.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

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

/// The small disk that may be filled, where the system cannot limit the size of files.
const char *smallDisk() {
#ifdef _WIN32
  const char *folder = std::getenv("VYX_TEST_SMALL_DISK");
  return folder && *folder ? folder : nullptr;
#else
  return nullptr;
#endif
}

/// Writes to a file until the disk refuses even the least that it allocates.
void writeUntilFull(std::FILE *file) {
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::vector<char> zeros(size_t{1} << 20);
  for (size_t chunk = zeros.size(); chunk >= 512; chunk /= 16) {
    while (std::fwrite(zeros.data(), 1, chunk, file) == chunk) {
    }
    std::clearerr(file);
  }
}

}  // namespace

FullDisk::FullDisk(const TempDir &dir) : folder_(dir.path("swap")) {
  if (const char *disk = smallDisk()) {
    static int folders = 0;
    const std::filesystem::path root(disk);
    const std::string name = "swap-" + std::to_string(++folders);
    folder_ = (root / name).string();
    filler_ = (root / (name + ".fill")).string();
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::create_directory(folder_);
  ugn_SetEnv(0, "RAVIRA_TMP", folder_.c_str());
}

FullDisk::~FullDisk() {
  free();
  // What the library still holds open stays until the small disk goes.
  std::error_code ignored;
  if (!filler_.empty()) std::filesystem::remove_all(folder_, ignored);
}

bool FullDisk::possible(bool every_write) {
#ifdef _WIN32
  return !every_write && smallDisk();
#else
  static_cast<void>(every_write);
  return true;
#endif
}

void FullDisk::fill(bool every_write) {
  if (!filler_.empty()) {
    filling_ = std::fopen(filler_.c_str(), "wb");
    if (filling_) writeUntilFull(filling_);
    full_ = filling_ != nullptr;
    return;
  }
  uintmax_t smallest = kNoLimit;
  for (const auto &file : std::filesystem::directory_iterator(folder_)) {
    smallest = std::min(smallest, file.file_size());
  }
  full_ = limitFiles(every_write || smallest == kNoLimit ? 0 : smallest);
}

void FullDisk::free() {
  if (filling_) {
    std::fclose(std::exchange(filling_, nullptr));
    std::remove(filler_.c_str());
  } else if (full_) {
    limitFiles(kNoLimit);
  }
  full_ = false;
}

}  // namespace vyx::testkit
