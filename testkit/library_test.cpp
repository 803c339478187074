/*
 * Brings the library to known settings around each test and hands its results over as plain C++
 * values. The take functions empty what they read, so a second call sees only what came since.
 */
#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

// The stack is cleared after the walk, so a visitor must copy what it wants to keep.
template <typename Visit>
void takeRecords(Visit visit) {
  mpm__ErrorStack->cycle = mpm__ErrorStack->count + 1;
  while (const void *record = olm_RewindList(0, mpm__ErrorStack)) {
    visit(*static_cast<const MpmErrorRecord *>(record));
  }
  mpm_ClearStack(0);
}

}  // namespace

LibraryTest::LibraryTest() {
  mpm__Option = 0;
  mpm__MaxError = MPM_UNLIMITED;
  mpm__Output = nullptr;
  mpm__LineWidth = 80;
  mpm__LeftMargin = mpm__RightMargin = 0;
  mpm__Justify = MPM_JUSTIFY_LEFT;
  vyx_Initialize(0);
}

// Balances the constructor's vyx_Initialize. The directory is a member and so is removed only
// after this shut-down.
LibraryTest::~LibraryTest() { vyx_Terminate(0); }

std::vector<int> takeErrors() {
  std::vector<int> codes;
  takeRecords([&](const MpmErrorRecord &record) { codes.push_back(record.code); });
  return codes;
}

std::string takeErrorText() {
  std::string text;
  takeRecords([&](const MpmErrorRecord &record) { text += record.text; });
  return text;
}

std::string takeText(char *text) {
  // The copy must come before the release. A null text gives "<null>", and freeing null does
  // nothing.
  std::string copy = text ? text : "<null>";
  vyx_Free(0, text);
  return copy;
}

std::string stdoutOf(const std::function<void()> &action) {
  testing::internal::CaptureStdout();
  action();
  return testing::internal::GetCapturedStdout();
}

std::string stderrOf(const std::function<void()> &action) {
  testing::internal::CaptureStderr();
  action();
  return testing::internal::GetCapturedStderr();
}

}  // namespace vyx::testkit
