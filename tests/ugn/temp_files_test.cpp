/*
 * Checks the scratch file names that ugn_TempFile hands out: how they count up, step past existing
 * entries, are listed and are cleaned up at shut-down. The fixture points RAVIRA_TMP at its own
 * directory, and nameEndingIn rebuilds the expected path from the process number and a suffix. The
 * counter ugn__TmpNum and the buffer ugn__TmpNam carry over from call to call, so tests copy a
 * name that they need later.
 */
#include <unistd.h>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

class TempFiles : public LibraryTest {
 protected:
  TempFiles() {
    std::filesystem::create_directory(toPath(directory));
    ugn_SetEnv(0, "RAVIRA_TMP", directory.c_str());
  }

  std::string nameEndingIn(const char *suffix) const {
    char name[32];
    std::snprintf(name, sizeof name, "t%04x%s", static_cast<unsigned>(getpid()), suffix);
    return directory + kSeparator + name;
  }

  const std::string directory = dir.path("一時");
};

std::vector<std::string> listedNames() {
  // The -1 keeps a call that leaves count alone from passing as an empty list.
  int32_t count = -1;
  char **names = nullptr;
  EXPECT_EQ(ugn_GetTempFileName(0, &count, &names), 0);
  EXPECT_EQ(names == nullptr, count == 0);
  // Null plus 0 is a valid empty range. The copy must come before the release.
  std::vector<std::string> copies(names, names + count);
  vyx_Free(0, names);
  return copies;
}

bool exists(const std::string &path) { return std::filesystem::exists(toPath(path)); }

TEST_F(TempFiles, NamesCountUpInTheChosenDirectoryAndAreListedNewestFirst) {
  EXPECT_THAT(listedNames(), IsEmpty());
  EXPECT_EQ(ugn_TempFile(), ugn__TmpNam);
  ugn_SetEnv(0, "RAVIRA_TMP", (directory + kSeparator).c_str());
  ugn_TempFile();
  // The low byte stands before the dot and the next one after it: 0x102 gives 002.001.
  ugn__TmpNum = 0x102;
  EXPECT_EQ(ugn_TempFile(), nameEndingIn("002.001"));
  EXPECT_THAT(listedNames(), ElementsAre(nameEndingIn("002.001"), nameEndingIn("001.000"),
                                         nameEndingIn("000.000")));
  EXPECT_TRUE(std::filesystem::is_empty(toPath(directory)));
}

TEST_F(TempFiles, ShutDownDeletesThemAndStartUpCountsAfresh) {
  ugn_TempFile();
  const std::string name = ugn_TempFile();
  writeFile(name, "scratch");
  vyx_Terminate(0);
  EXPECT_FALSE(exists(name));
  EXPECT_THAT(listedNames(), IsEmpty());
  vyx_Initialize(0);
  EXPECT_EQ(ugn__TmpNum, 0);
}

TEST_F(TempFiles, APagedFileListsOnlyTheNameItGotAndGivesThatUpWhenClosed) {
  // The directory occupies the first name, so the paged file takes 001.000.
  std::filesystem::create_directory(toPath(nameEndingIn("000.000")));
  DofFile *file = nullptr;
  ASSERT_EQ(dof_Open(DOF_TEMP, nullptr, 0, 0, &file), 0);
  if (kSeparator == '/') {  // Windows keeps its access list apart from the permissions.
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(toPath(nameEndingIn("001.000"))).permissions(),
              perms::owner_read | perms::owner_write);
  }
  ASSERT_EQ(dof_Close(0, file), 0);
  EXPECT_THAT(listedNames(), ElementsAre(nameEndingIn("001.000")));

  // Closing leaves the name listed, but a file put there later is not the library's, and shut-down
  // must spare it.
  writeFile(nameEndingIn("001.000"), "a stranger's");
  vyx_Terminate(0);
  EXPECT_TRUE(exists(nameEndingIn("001.000")));
}

TEST_F(TempFiles, NamesInTheChosenDirectoryStepPastWhatIsThereAndShutDownLeavesThatAlone) {
  writeFile(nameEndingIn("000.000"), "a stranger's");
  const std::string target = dir.path("target");
  std::error_code no_links;  // Making a link may need a privilege that the test lacks.
  // The link dangles, so a check that follows links would take its name for free, and writing
  // through it would create target.
  std::filesystem::create_symlink(toPath(target), toPath(nameEndingIn("001.000")), no_links);
  if (no_links) writeFile(nameEndingIn("001.000"), "another stranger's");
  std::filesystem::create_directory(toPath(nameEndingIn("002.000")));

  const std::string name = ugn_TempFile();
  EXPECT_EQ(name, nameEndingIn("003.000"));
  // Numbers 0 to 3 were tried, so the counter stands at 4.
  EXPECT_EQ(ugn__TmpNum, 4);
  EXPECT_THAT(listedNames(), ElementsAre(name));
  writeFile(name, "scratch");
  vyx_Terminate(0);
  EXPECT_FALSE(exists(name));
  EXPECT_EQ(readFile(nameEndingIn("000.000")), "a stranger's");
  EXPECT_TRUE(std::filesystem::is_symlink(toPath(nameEndingIn("001.000"))) ||
              readFile(nameEndingIn("001.000")) == "another stranger's");
  EXPECT_FALSE(exists(target));
  EXPECT_TRUE(std::filesystem::is_directory(toPath(nameEndingIn("002.000"))));
  vyx_Initialize(0);
}

TEST_F(TempFiles, NamesInTheSystemsDirectoryAreUnusedAndAllDiffer) {
  ugn_SetEnv(0, "RAVIRA_TMP", "");
  const std::string first = ugn_TempFile();
  const size_t number = first.rfind('_') + 1;
  // If first ends in _41, this is the same path with _42, the next number up.
  const std::string taken =
      first.substr(0, number) + std::to_string(std::stoi(first.substr(number)) + 1);
  writeFile(taken, "a stranger's");

  const std::string second = ugn_TempFile();
  EXPECT_NE(second, first);
  EXPECT_FALSE(exists(second));
  vyx_Terminate(0);
  // True only if the file was still there, so this checks that shut-down spared it as well as
  // clearing up.
  EXPECT_TRUE(std::filesystem::remove(toPath(taken)));
}

TEST_F(TempFiles, ADirectoryTooLongForTheBufferGivesNoName) {
  // Separator and name take 13 characters with a four-digit process number, and the terminator one
  // more, so room is then UGN_TEMP_NAME_SIZE - 14.
  const size_t room = UGN_TEMP_NAME_SIZE - 1 - (nameEndingIn("000.000").size() - directory.size());
  ugn_SetEnv(0, "RAVIRA_TMP", std::string(room, 'd').c_str());
  EXPECT_NE(ugn_TempFile(), nullptr);
  ugn_SetEnv(0, "RAVIRA_TMP", std::string(room + 1, 'd').c_str());
  EXPECT_EQ(ugn_TempFile(), nullptr);
  EXPECT_THAT(takeErrors(), ElementsAre(UGN_ENV_VAR_TOO_LONG));
}

TEST_F(TempFiles, ADirectoryThatGivesNoNameIsReportedOnceAndNotAsLackOfMemory) {
  // The bytes C0 80 are not valid UTF-8, which makes the second directory fail in conversion
  // rather than by length.
  const std::pair<std::string, int> cases[] = {
      {std::string(UGN_TEMP_NAME_SIZE, 'd'), UGN_ENV_VAR_TOO_LONG},
      {directory + kSeparator + "\xC0\x80", UNL_CONVERSION_ERR},
  };
  for (const auto &[chosen, cause] : cases) {
    ugn_SetEnv(0, "RAVIRA_TMP", chosen.c_str());
    EXPECT_EQ(ugn_TempFile(), nullptr);
    EXPECT_THAT(takeErrors(), ElementsAre(cause));
    DofFile *file = nullptr;
    EXPECT_EQ(dof_Open(DOF_TEMP, nullptr, 0, 0, &file), DOF_OPEN_ERR);
    EXPECT_THAT(takeErrors(), ElementsAre(cause, DOF_OPEN_ERR));
  }
  EXPECT_THAT(listedNames(), IsEmpty());
}

}  // namespace
}  // namespace vyx::testkit
