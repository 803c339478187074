/*
 * Checks what happens when a log file cannot be opened or written: which code comes back, what is
 * recorded and what remains of an earlier log. Both tests write numbered messages through log()
 * and read the files back.
 */
#include <filesystem>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

class LogFailures : public LibraryTest {
 protected:
  // A failed ASSERT leaves the test early, perhaps with a log still open, which would carry over
  // into the next test.
  ~LogFailures() override { mpm_CloseLog(0); }

  static void log(int number) {
    // Kept off the stream, so the message can show up in the log alone.
    mpm_IssueMessage(MPM_NOSTREAM | MPM_NONEWLINE, MPM_DOFERROR, number);
  }
};

TEST_F(LogFailures, APlaceThatTakesNoFileIsRefusedAndTheEarlierLogKept) {
  const std::string first = dir.path("first.log");
  std::filesystem::create_directory(dir.path("folder"));
  // Two folders, a missing parent, a parent that is a file, and an empty name.
  const std::string refused[] = {dir.path(), dir.path("folder"), dir.path("missing/x.log"),
                                 dir.path("first.log/x.log"), ""};
  ASSERT_EQ(mpm_OpenLog(0, first.c_str()), 0);
  log(1);
  for (const std::string &path : refused) {
    EXPECT_EQ(mpm_OpenLog(0, path.c_str()), MPM_OPENERROR) << path;
    EXPECT_EQ(mpm__Stream, nullptr);
    std::string expected = "Error opening file ";
    expected.append(path).append(" for write.\n");
    EXPECT_THAT(takeErrorText(), HasSubstr(expected));
    // The refused open has left no log open, so this message reaches no file and the first log
    // still holds just its 1.
    log(2);
  }
  EXPECT_EQ(readText(first), "DOF error 1\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path("folder")));
  EXPECT_EQ(mpm_CloseLog(0), 0);
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(LogFailures, ALineThatCannotBeWrittenIsReportedAtTheClose) {
  // Linux lets this device be opened but fails writes to it for lack of space. Other systems may
  // not have it.
  if (!std::filesystem::is_character_file("/dev/full")) GTEST_SKIP() << "No full device";
  ASSERT_EQ(mpm_OpenLog(0, "/dev/full"), 0);
  log(1);
  EXPECT_EQ(mpm_CloseLog(0), MPM_CLOSEERROR);
  EXPECT_EQ(mpm__Stream, nullptr);
  EXPECT_THAT(takeErrors(), ElementsAre(MPM_CLOSEERROR));

  // The next log knows nothing of that.
  const std::string next = dir.path("next.log");
  ASSERT_EQ(mpm_OpenLog(0, next.c_str()), 0);
  log(2);
  EXPECT_EQ(mpm_CloseLog(0), 0);
  EXPECT_EQ(readText(next), "DOF error 2\n");
  // A second close finds nothing open and is no error.
  EXPECT_EQ(mpm_CloseLog(0), 0);
  EXPECT_THAT(takeErrors(), IsEmpty());
}

}  // namespace
}  // namespace vyx::testkit
