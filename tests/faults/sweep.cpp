/*
 * Runs a scenario again and again, with the fault one operation later each time, until a run ends
 * before it reaches its n-th operation. A run without a fault comes first. run() wraps the
 * scenario in one library session and checks for open and left-over files, while sweep() compares
 * the bytes in use around it. succeeds() accepts a failure only where mayFail() gives a reason for
 * it.
 */
#include "tests/faults/sweep.h"

#include <cstdlib>

// The address sanitizer's count of the bytes in use.
extern "C" size_t __sanitizer_get_current_allocated_bytes();

namespace vyx::testkit {
namespace {

constexpr struct {
  Fault fault;
  const char *name;
} kFaults[] = {
    {Fault::kAllocation, "one allocation"},
    {Fault::kAllocations, "all allocations"},
    {Fault::kFileOperation, "one file operation"},
    {Fault::kFileOperations, "all file operations"},
    {Fault::kFullDisk, "full disk"},
    {Fault::kShortTransfers, "short transfers"},
};

int outputToFilesOnly(const char *line, FILE *stream) {
  return stream == stdout || stream == stderr ? 0 : std::fputs(line, stream);
}

}  // namespace

void Sweep::sweep(const std::function<void()> &scenario) {
  setenv("TMPDIR", temporary_files_.path().c_str(), true);
  mpm__Output = outputToFilesOnly;
  planFault({}, 0);
  run(scenario);  // What is allocated once for the whole process is no leak.

  std::string points;
  for (const auto &[fault, name] : kFaults) {
    int n = 0;
    do {
      SCOPED_TRACE(testing::Message() << name << ", n = " << ++n);
      planFault(fault, n);
      // Taken after the trace message is made, so that its memory is in both counts.
      const size_t bytes = __sanitizer_get_current_allocated_bytes();
      if (!HasFailure()) run(scenario);
      const size_t bytes_after = __sanitizer_get_current_allocated_bytes();
      EXPECT_TRUE(HasFailure() || bytes_after == bytes) << bytes_after - bytes << " bytes leaked";
    } while (faultWasMet() && !HasFailure());
    if (n > 1) {
      // If a scenario has five operations to fail, n ends at 6, the first value that was not met,
      // and 5 is reported.
      points += std::string(points.empty() ? "" : ", ") + name + " " + std::to_string(n - 1);
    }
  }
  unsetenv("TMPDIR");
  EXPECT_TRUE(HasFailure() || !points.empty()) << "The scenario has nothing that can fail";
  std::printf("[  POINTS  ] %s\n", points.c_str());
}

void Sweep::run(const std::function<void()> &scenario) {
  const int files = openFiles();
  vyx_Initialize(0);
  scenario();
  // Comes before the shutdown, whose status is not looked at, so that the library can release
  // everything without a fault.
  endFaults();
  vyx_Terminate(0);

  EXPECT_EQ(openFiles(), files);
  for (const auto &file : std::filesystem::directory_iterator(temporary_files_.path())) {
    EXPECT_TRUE(may_leave_temporary_files && mayFail()) << file << " is left behind";
    // Removed so that the next run does not find it and report it again.
    std::filesystem::remove(file);
  }
}

void expectAloneWith(const std::string &path, std::string_view bytes) {
  EXPECT_EQ(readFile(path), bytes);
  for (const auto &file : std::filesystem::directory_iterator(toPath(path).parent_path())) {
    if (file.path() == toPath(path)) continue;
    EXPECT_TRUE(aRemovalFailed()) << file << " is left behind";
    std::filesystem::remove(file);
  }
}

bool succeeds(int status) {
  EXPECT_TRUE(status == 0 || mayFail()) << mpm_GetMsgName(status) << " without a fault";
  return status == 0;
}

bool succeeds(const void *result) {
  EXPECT_TRUE(result || (mayFail() && mpm__LastError != 0)) << "Null without a reason";
  return result != nullptr;
}

}  // namespace vyx::testkit
