#include <cstring>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

using Reentry = LibraryTest;

/// The stack as "code:text" lines, oldest first, without banners. Clears it.
std::string takeRecords() {
  std::string records;
  for (int i = mpm__ErrorStack->count; i >= 1; --i) {
    const auto *record = static_cast<const MpmErrorRecord *>(olm_GetObject(0, mpm__ErrorStack, i));
    records.append(std::to_string(record->code & 0xFFFF)).append(":").append(record->text);
  }
  mpm_ClearStack(0);
  return records;
}

void report(int code, int number, int level = MPM_ERROR) {
  mpm__SetError(MPM_NOBANNER, code, level, number);
}

TEST_F(Reentry, RecordsPostedFromACallbackFollowTheirCause) {
  static int depth = 0;
  depth = 0;
  mpm_SetException(MPM_WARNING, [](uint32_t, uint32_t) {
    if (++depth <= 2) report(OLM_INVALIDSIZE, 10 * depth, MPM_WARNING);
    return 0;
  });
  report(OLM_INVALIDSIZE, 1, MPM_WARNING);
  report(OLM_INVALIDSIZE, 2);
  EXPECT_EQ(takeRecords(),
            "2:Invalid size = 1\n2:Invalid size = 10\n2:Invalid size = 20\n2:Invalid size = 2\n");
  EXPECT_EQ(mpm__LastError, 0);
  EXPECT_EQ(mpm__ErrorLevelCount[MPM_WARNING - MPM_INFO], 0);
}

TEST_F(Reentry, ADirectiveThatReportsLeavesItsRecordBeforeTheOneItFormats) {
  std::strcpy(mpm__Spec.name, "Fails");
  static_cast<MpmSpecNode *>(otm_AddObject(0, mpm__SpecTree, &mpm__Spec))->callback =
      [](int, MpmDirective *directive, va_list *args) {
        report(OLM_NULLPOINTER, 0);
        directive->result = strdup(std::to_string(va_arg(*args, int)).c_str());
        return 0;
      };
  static constexpr const char *kTexts[] = {"+[%<Fails>]\n"};
  static constexpr MpmMsgDef kDefs[] = {{"OWN", VYX_EXC_NONE, 0}};
  vyx__Table[99] = {99, 1, "CLI", kTexts, kDefs};
  report(0x630001, 5);
  EXPECT_EQ(mpm__LastError, 0x630001);
  EXPECT_EQ(takeRecords(), "3:NULL pointer\n1:[5]\n");
}

TEST_F(Reentry, ALimitHandlerThatClearsTheStackMakesRoomForTheNext) {
  mpm__MaxError = 2;
  mpm_SetException(VYX_EXC_MAXERROR, [](uint32_t, uint32_t) { return mpm_ClearStack(0); });
  for (int number = 1; number <= 4; ++number) report(OLM_INVALIDSIZE, number);
  // The third is suppressed, and clears the two before it, which then no longer count.
  const int32_t code = OLM_INVALIDSIZE;
  const auto *counter =
      static_cast<const MpmErrorCount *>(otm_GetObject(OTM_QUIET, mpm__ErrorTree, &code));
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->issued, 2);
  EXPECT_EQ(counter->total, 2);
  EXPECT_EQ(takeRecords(), "2:Invalid size = 4\n");
  EXPECT_EQ(counter->issued, 1);  // The suppressed issue still counts.
  report(OLM_INVALIDSIZE, 5);
  EXPECT_EQ(takeRecords(), "2:Invalid size = 5\n");
}

}  // namespace
}  // namespace vyx::testkit
