#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

class LogFile : public LibraryTest {
 protected:
  ~LogFile() override { mpm_CloseLog(0); }

  static void issue(int options, int number) {
    mpm_IssueMessage(options | MPM_NOSTREAM | MPM_NONEWLINE, MPM_DOFERROR, number);
  }

  std::string path = dir.write("first.log", "earlier content");
};

TEST_F(LogFile, GetsEachLaidOutLineAtOnce) {
  ASSERT_EQ(mpm_OpenLog(0, path.c_str()), 0);
  const std::string printed = stderrOf([] { mpm__IssueError(0, MPM_DOFERROR, MPM_ERROR, 1); });
  stdoutOf([] { mpm_Printf("past the log\n"); });
  issue(MPM_NOLOG, 2);
  issue(0, 3);
  EXPECT_THAT(printed, HasSubstr("DOF error 1"));
  EXPECT_EQ(readText(path), printed + "DOF error 3\n");

  vyx_Terminate(0);
  EXPECT_EQ(mpm__Stream, nullptr);
  vyx_Initialize(0);
}

TEST_F(LogFile, EndsWhenAnotherIsOpenedEvenIfThatFails) {
  const std::string second = dir.path("second.log");
  const std::string impossible = dir.path("nowhere/third.log");
  ASSERT_EQ(mpm_OpenLog(0, path.c_str()), 0);
  issue(0, 1);
  ASSERT_EQ(mpm_OpenLog(0, second.c_str()), 0);
  issue(0, 2);
  EXPECT_EQ(mpm_OpenLog(0, impossible.c_str()), MPM_OPENERROR);
  issue(0, 3);

  EXPECT_THAT(takeErrorText(), HasSubstr("Error opening file " + impossible + " for write.\n"));
  EXPECT_EQ(readText(path), "DOF error 1\n");
  EXPECT_EQ(readText(second), "DOF error 2\n");
  EXPECT_EQ(mpm_CloseLog(0), 0);
}

}  // namespace
}  // namespace vyx::testkit
