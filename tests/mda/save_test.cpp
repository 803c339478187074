// Which entities a save writes, and how it fails.

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "file_fixture.h"

namespace vyx::testkit {
namespace {

using namespace sample;

// Saves models and chosen entities through the C interface, then checks the status, the queued
// errors and what is left on disk. The tests fill the fixture's model, save it whole or hand a
// list to saveEntities, and read the file back as text. The library keeps its saving state in
// globals, so the helper also checks, whether the save worked or not, that the tree is gone and no
// entity is still locked. A file holding "precious" shows whether a failed save touched what was
// there.
class Save : public SavedModelTest {
 protected:
  int saveEntities(const std::vector<db_ptr> &entities) {
    const auto count = static_cast<int>(entities.size());
    const int status = mda_SaveEntities(MDA_OVERWRITE, path.c_str(), count, entities.data());
    EXPECT_EQ(mda__SMTree, nullptr);
    EXPECT_EQ(lockedEntities(), 0);
    return status;
  }

  bool fileExists() const { return std::filesystem::exists(toPath(path)); }

  // The order of a directory listing is unspecified, so a test that names several files must
  // compare them without regard to order.
  static std::vector<std::filesystem::path> filesIn(const std::string &directory) {
    std::vector<std::filesystem::path> names;
    for (const auto &file : std::filesystem::directory_iterator(toPath(directory))) {
      names.push_back(file.path().filename());
    }
    return names;
  }
};

TEST_F(Save, TouchesAFileOnlyWhenToldTo) {
  const int32_t other = newModel();
  const int32_t unused = 9;
  EXPECT_EQ(mda_SaveModel(MDA_SKIP_FILE, path.c_str(), 1, &model), 0);
  EXPECT_EQ(mda_SaveEntities(MDA_SKIP_FILE, path.c_str(), 0, nullptr), 0);
  EXPECT_EQ(mda_SaveModel(0, path.c_str(), 1, &unused), MDA_INVALID_MODEL);
  EXPECT_EQ(saveEntities({}), MDA_INVALID_ARG);
  // None of the four calls, two skipped and two rejected, may leave even an empty file.
  EXPECT_FALSE(fileExists());

  writeFile(path, "precious");
  const db_ptr point = addPoint(MDA_NULL_PTR);
  EXPECT_EQ(mda_SaveModel(0, path.c_str(), 1, &model), MDA_FILE_EXISTS);
  EXPECT_EQ(mda_SaveEntities(0, path.c_str(), 1, &point), MDA_FILE_EXISTS);
  EXPECT_EQ(readFile(path), "precious");

  // Drops the errors of the refusals above, so that the text taken below comes from the failed
  // open alone.
  mpm_ClearStack(0);
  EXPECT_EQ(mda_SaveModel(0, dir.path("no/such.txt").c_str(), 1, &model), MDA_OPEN_ERR);
  EXPECT_THAT(takeErrorText(), HasSubstr("such.txt"));
  EXPECT_EQ(save(), 0);
  // The save that worked was of the first model, and must not leave that one as the current model.
  EXPECT_EQ(mda__CurModelNum, other);
}

TEST_F(Save, ReportsAFullDisk) {
  if (!std::filesystem::is_character_file("/dev/full")) GTEST_SKIP() << "No such device";
  // First a file that fails only when it is flushed, then one that fails on the way.
  for (const size_t size : {1, 100'000}) {
    // Labels pile up in the model, so the second pass saves both.
    addLabel(std::string(size, 'x'));
    EXPECT_EQ(mda_SaveModel(MDA_OVERWRITE, "/dev/full", 1, &model), UGN_FILE_WRITE_ERROR);
    EXPECT_THAT(takeErrors(), ElementsAre(UGN_FILE_WRITE_ERROR));
    EXPECT_EQ(lockedEntities(), 0);
  }
}

// A device takes what is written as it comes, and has no directory in which to make a new file.
TEST_F(Save, WritesADeviceDirectly) {
  const char *device = kSeparator == '/' ? "/dev/null" : "NUL";
  const auto here = filesIn(".");
  addLabel("discarded");
  EXPECT_EQ(mda_SaveModel(MDA_OVERWRITE, device, 1, &model), 0);
  EXPECT_THAT(takeErrors(), IsEmpty());
  // A temporary file left in the working directory would show up as an extra name.
  EXPECT_EQ(filesIn("."), here);
  EXPECT_EQ(ugn_FileExist(0, device), 1);
}

// Sets the writer's globals by hand and passes mda__FormatField to a traversal, with no save
// around it. Only fclose follows the walk, so text still held in mda__SMBuf would be missing from
// the file.
TEST_F(Save, HoldsNothingBackFromAClientThatFormatsFieldsItself) {
  ASSERT_EQ(save(), 0);
  void *image = nullptr;
  ASSERT_EQ(mda_MallocEntity2(0, model, Point::kTf, &image), 0);

  char buffer[MDA_SM_WRITE_BUF_SIZE];
  mda__SMBuf = buffer;
  mda__SMCurCol = mda__SMNumFields = 0;
  mda__SMFile = ugn_Fopen(dir.path("fields.txt").c_str(), "w");
  EXPECT_EQ(mda_TraverseEntity(0, image, mda__FormatField), 0);
  std::fclose(std::exchange(mda__SMFile, nullptr));
  // The buffer is local to this test, so no global may point into it afterwards.
  mda__SMBuf = mda__SMBufPtr = nullptr;
  mda_FreeEntity(0, image);
  EXPECT_EQ(readText(dir.path("fields.txt")), "0.0,0.0,0.0,NULL");
}

// The bad entity is #2, between two good ones, so the failure comes in the middle of the model.
TEST_F(Save, StopsAtAnEntityThatCannotBeTraversedOrLocked) {
  add<Empty>([](Empty &) {});
  const db_ptr broken = add<Unions>([](Unions &e) { e.value.tag = 99; });
  add<Empty>([](Empty &) {});
  writeFile(path, "precious");
  EXPECT_EQ(save(), MDA_INVALID_ARG);
  EXPECT_THAT(takeErrors(), ElementsAre(MDA_INVALID_ARG));
  EXPECT_EQ(saveEntities({broken}), MDA_INVALID_ARG);

  // Each get takes a lock and none is given back, so the save's own lock on #2 is one too many. It
  // fails before the walk can meet the bad tag, hence the different status. saveEntities would not
  // do here, as it expects no locks to remain.
  for (int i = 0; i < 255; ++i) get<Unions>(2);
  EXPECT_EQ(save(), MDA_TOO_MANY_LOCKS);
  // What was begun is dropped, and what was there stays.
  EXPECT_EQ(readFile(path), "precious");
  EXPECT_THAT(filesIn(dir.path()), ElementsAre(toPath(path).filename()));
}

TEST_F(Save, ReplacesTheFileThatALinkNamesAndKeepsItsPermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "Links and permission bits are the system's own matter";
#else
  namespace fs = std::filesystem;
  addPoint(MDA_NULL_PTR);
  const fs::path target = toPath(dir.path("real.txt"));
  writeFile(target.string(), "old");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_directory(toPath(dir.path("links")));
  const fs::path link = toPath(dir.path("links")) / "model";
  // The link's text is relative to the directory that holds the link, not to the working
  // directory.
  fs::create_symlink("../real.txt", link);

  ASSERT_EQ(mda_SaveModel(MDA_OVERWRITE, link.string().c_str(), 1, &model), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readText(target.string()), fileOf("#1 = point(0.0,0.0,0.0,NULL);\n"));
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A new file has the permissions that the process gives new files.
  const mode_t mask = umask(022);
  ASSERT_EQ(save(), 0);
  umask(mask);
  // Mode 0666 less the mask 022 leaves 0644.
  EXPECT_EQ(fs::status(toPath(path)).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                        fs::perms::group_read |
                                                        fs::perms::others_read);
  EXPECT_THAT(filesIn(dir.path()),
              testing::UnorderedElementsAre("links", "real.txt", toPath(path).filename()));
#endif
}

// #1 and #3 point to each other and #1 is chosen twice, yet each gets one record. #5 is reached
// only through the entity in the other model, and is still written. Nothing points to #2 or #4, so
// they are left out.
TEST_F(Save, WritesChosenEntitiesAndAllThatTheyReachOnce) {
  const int32_t other = newModel();
  const db_ptr abroad = addTo<Point>(other, [&](Point &point) { point.next = ptr(5); });
  addPoint(ptr(3));
  addLabel("not reached");
  add<Composite>([&](Composite &e) { e.origin.next = ptr(1), e.other = abroad; });
  addPoint(ptr(1));
  add<Empty>([](Empty &) {});

  ASSERT_EQ(saveEntities({ptr(1), ptr(3), ptr(1)}), 0);
  EXPECT_EQ(readText(path), fileOf("#1 = point(0.0,0.0,0.0,1:3);\n"
                                   "#3 = composite(0,0.0,0.0,0.0,1:1,NULL);\n"
                                   "#5 = empty();\n"));
  // The pointer into the other model is saved as NULL and reported, but the save still returns 0.
  EXPECT_THAT(takeErrors(), ElementsAre(MDA_CROSS_MODEL_PTR));
}

TEST_F(Save, WritesNothingIfAChosenOrReachedEntityIsMissing) {
  EXPECT_EQ(saveEntities({ptr(7)}), MDA_INVALID_PTR);
  // The chosen #2 leads to #1, which leads to the missing #7. A gap met on the way returns
  // MDA_STOP, though the queued error is the same as for a missing chosen entity.
  EXPECT_EQ(saveEntities({addPoint(addPoint(ptr(7)))}), MDA_STOP);
  EXPECT_THAT(takeErrors(), ElementsAre(MDA_INVALID_PTR, MDA_INVALID_PTR));
  EXPECT_FALSE(fileExists());
}

TEST_F(Save, WritesAFileOfManyMegabytesWholeAndInOrder) {
  constexpr int kPoints = 200'000;
  std::string records;
  for (int i = 1; i <= kPoints; ++i) {
    add<Point>([&](Point &point) {
      // The header is assigned to itself, because assigning the whole struct would otherwise reset
      // it.
      point = {point.header, i + 0.25, -1.0 * i, 0.5, i > 1 ? ptr(i - 1) : MDA_NULL_PTR};
    });
    const std::string number = std::to_string(i);
    records += "#" + number + " = point(" + number + ".25,-" + number + ".0,0.5," +
               (i > 1 ? "1:" + std::to_string(i - 1) : "NULL") + ");\n";
  }
  const std::string text = savedText();
  EXPECT_GT(text.size(), size_t{9} << 20);
  // EXPECT_TRUE keeps a failure from printing two texts of over nine megabytes.
  EXPECT_TRUE(text == fileOf(records));
}

// Each point refers to the one made before it, so a save that recursed once per entity would go
// 100,000 calls deep.
TEST_F(Save, FollowsAChainFarLongerThanTheStackIsDeep) {
  db_ptr head = MDA_NULL_PTR;
  for (int i = 0; i < 100'000; ++i) head = addPoint(head);
  ASSERT_EQ(saveEntities({head}), 0);
  // Pointers are written as 1:n without a #, so counting that sign counts records.
  EXPECT_EQ(std::ranges::count(readFile(path), '#'), 100'000);
}

}  // namespace
}  // namespace vyx::testkit
