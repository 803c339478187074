/*
 * Exercises nested start-up and shut-down, error reporting while the library is stopped, the
 * stream slots, and the mapping between message codes and names. The fixture tests begin with one
 * start-up in force, so a further vyx_Initialize is a nested one. They write straight into library
 * globals such as vyx__Table, which lets them register a module without a registration call.
 */
#include <algorithm>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

using Lifecycle = LibraryTest;
using MessageNames = LibraryTest;

constexpr const char *kTexts[] = {" Mine\n"};
constexpr MpmMsgDef kDefs[] = {{"MINE", VYX_EXC_NONE, 0}};

TEST_F(Lifecycle, OnlyTheOutermostCallsDoAnything) {
  mpm__SetError(0, OLM_NULLPOINTER, MPM_ERROR);
  vyx_Initialize(0);
  vyx_Terminate(0);
  EXPECT_THAT(takeErrors(), ElementsAre(OLM_NULLPOINTER));

  // This call matches the fixture's own start-up, so only here is the error stack released. The
  // one after it finds the count at 0 and must not take it below.
  vyx_Terminate(0);
  EXPECT_EQ(mpm__ErrorStack, nullptr);
  vyx_Terminate(0);
  EXPECT_EQ(vyx__IntializeIdx, 0);
}

TEST_F(Lifecycle, ARestartForgetsRegistrationsAndKeepsSettings) {
  vyx__Table[99] = {99, 1, "CLI", kTexts, kDefs};
  mpm_SetException(MPM_ERROR, nullptr);
  mpm__MaxErrorLevel[0] = mpm__MaxError = 3;
  vyx_Terminate(0);
  // Shut-down leaves the table alone; it is the next start-up that clears it.
  EXPECT_EQ(vyx__Table[99].count, 1);

  vyx_Initialize(0);
  EXPECT_EQ(vyx__Table[99].count, 0);
  EXPECT_EQ(mpm__ExceptionTree->count, 0);
  EXPECT_EQ(mpm__MaxErrorLevel[0], MPM_UNLIMITED);
  EXPECT_EQ(mpm__MaxError, 3);
}

void reportWithoutTheLibrary() {
  uint16_t *units = nullptr;
  // C0 80 is an overlong encoding of NUL, which UTF-8 forbids, so conversion fails.
  EXPECT_EQ(unl_StrUTF8ToUTF16(0, "\xC0\x80", &units), UNL_CONVERSION_ERR);
  EXPECT_EQ(ugn_Fopen("\xC0\x80", "r"), nullptr);
  EXPECT_EQ(mpm__LastError, UNL_CONVERSION_ERR);
  EXPECT_EQ(mpm__IssueError(MPM_NOSTREAM, OLM_INVALIDSIZE, MPM_ERROR, 1), OLM_INVALIDSIZE);
  EXPECT_EQ(mpm_ClearStack(0), 0);
}

TEST(Unstarted, ReportsGiveTheirCodesBeforeStartUpAndAfterShutDown) {
  // What a process has before its first start-up.
  std::ranges::fill(vyx__Table, MpmMsgTable{});
  mpm__Output = nullptr;
  reportWithoutTheLibrary();

  vyx_Initialize(0);
  vyx_Terminate(0);
  reportWithoutTheLibrary();
}

TEST_F(Lifecycle, StreamSlotsFillInOrder) {
  FILE *const streams[] = {stdin, stdout};
  for (int slot = 0; slot < VYX_MAX_FILES; ++slot) {
    // Slots 0 to 2 get stdin and the rest stdout, so the lookup below must give 3, the first
    // match.
    EXPECT_EQ(vyx__AllocateFile(streams[slot > 2]), slot);
  }
  EXPECT_EQ(vyx__GetFile(stdout), 3);
  EXPECT_EQ(vyx__GetFile(stderr), -1);

  FILE *surplus = ugn_Fopen(dir.path("surplus").c_str(), "wb");
  std::fputs("written at close", surplus);
  EXPECT_EQ(vyx__AllocateFile(surplus), -1);
  // The text is on disk although the test never calls fclose.
  EXPECT_EQ(readFile(dir.path("surplus")), "written at close");
}

TEST_F(MessageNames, EveryRegisteredMessageHasItsOwnNameAndAMarkedText) {
  for (const MpmMsgTable &table : vyx__Table) {
    for (int number = 1; number <= table.count; ++number) {
      // The module sits above bit 16 and the message number, counted from 1, below: 0x10006 is
      // module 1, message 6.
      const int code = table.module << 16 | number;
      int32_t found = 0;
      EXPECT_EQ(vyx_GetMsgDefine(mpm_GetMsgName(code), &found), 0);
      EXPECT_EQ(found, code) << mpm_GetMsgName(code);
      EXPECT_EQ(takeText(mpm__GetText(0, table.module, number)).find_first_of(" +"), 0u) << code;
    }
  }
  EXPECT_STREQ(mpm_GetMsgName(0x10006), "MPM__STARS");
}

TEST_F(MessageNames, OnlyAMalformedNameIsAnError) {
  int32_t code = 7;
  for (const char *name : {"MPM_NOSUCH", "mpm_ERROR", "MPMX_ERROR", "MPM_"}) {
    EXPECT_EQ(vyx_GetMsgDefine(name, &code), VYX_NO_MATCH) << name;
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
  for (const char *name :
       {"", "MPM", "MP_ERROR", "MPMXY_ERROR", static_cast<const char *>(nullptr)}) {
    EXPECT_EQ(vyx_GetMsgDefine(name, &code), VYX_BAD_MSG_NAME) << (name ? name : "NULL");
  }
  // Failed lookups leave the caller's code untouched.
  EXPECT_EQ(code, 7);
  EXPECT_THAT(takeErrorText(), HasSubstr("Invalid message name NULL.\n"));
  EXPECT_EQ(vyx_GetMsgDefine("MPM_ERROR", nullptr), 0);

  // Two modules may share a prefix: the search goes on past module 1 to slot 99, which is 0x63.
  vyx__Table[99] = {99, 1, "MPM", kTexts, kDefs};
  EXPECT_EQ(vyx_GetMsgDefine("MPM_MINE", &code), 0);
  EXPECT_EQ(code, 0x630001);
}

TEST_F(MessageNames, TheFirstAnswerForACodeStays) {
  EXPECT_STREQ(mpm_GetMsgName(0), "NOERR");
  for (const int code : {0x10000, 0x1000E, 0x1FFFF, 0x1000001, -1, 0x630001}) {
    EXPECT_STREQ(mpm_GetMsgName(code), "UNKNOWN") << code;
  }
  const char *name = mpm_GetMsgName(0x630001);
  vyx__Table[99] = {99, 1, "CLI", kTexts, kDefs};
  // Compares pointers: the answer was kept from before the module was registered.
  EXPECT_EQ(mpm_GetMsgName(0x630001), name);
  EXPECT_STREQ(name, "UNKNOWN");
}

}  // namespace
}  // namespace vyx::testkit
