#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

using Files = LibraryTest;

TEST_F(Files, OpensNamesThatAreNotAscii) {
  const std::string path = dir.path("größe-模型-😀.txt");
  const int descriptor = ugn_Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  ASSERT_EQ(write(descriptor, "one", 3), 3);
  close(descriptor);

  FILE *stream = ugn_Fopen(path.c_str(), "ab");
  ASSERT_NE(stream, nullptr);
  std::fputs(" two", stream);
  std::fclose(stream);
  EXPECT_EQ(readFile(path), "one two");
}

TEST_F(Files, AFailedOpenLeavesItsReasonInErrno) {
  EXPECT_EQ(ugn_Open(dir.write("taken", "").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ugn_Fopen(dir.path("missing").c_str(), "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(ugn_Fopen(dir.path().c_str(), "r"), nullptr);
  EXPECT_EQ(ugn_Open(dir.path().c_str(), O_RDONLY), -1);
  EXPECT_THAT(takeErrors(), IsEmpty());

  EXPECT_EQ(ugn_Fopen((dir.path() + "/\xC0\x80").c_str(), "w"), nullptr);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_THAT(takeErrors(), ElementsAre(UNL_CONVERSION_ERR));
}

TEST_F(Files, OnlyWhatIsNotThereDoesNotExist) {
  const std::string file = dir.write("file", "");
  EXPECT_EQ(ugn_FileExist(0, file.c_str()), 1);
  EXPECT_EQ(ugn_FileExist(0, dir.path().c_str()), 1);
  EXPECT_EQ(ugn_FileExist(0, dir.path("missing").c_str()), 0);
  EXPECT_EQ(ugn_FileExist(0, "\xFF"), 1);
  EXPECT_EQ(ugn_FileExist(0, (file + "/below").c_str()), 0);
  EXPECT_EQ(ugn_FileExist(0, nullptr), 0);
}

TEST_F(Files, ReplacesTheExtensionOfTheLastComponent) {
  const std::pair<std::string, std::string> cases[] = {
      {"model.igs", "model.log"},
      {"model", "model.log"},
      {"model.", "model.log"},
      {"a.b.c", "a.b.log"},
      {"../model", "../model.log"},
      {"v1.2/model.igs", "v1.2/model.log"},
      {std::string("v1.2") + kSeparator + "model", std::string("v1.2") + kSeparator + "model.log"},
  };
  for (const auto &[path, expected] : cases) {
    std::vector<char> result(path.size() + sizeof ".log", '?');
    EXPECT_EQ(ugn_GetFileName(0, path.c_str(), "log", result.data()), 1);
    EXPECT_EQ(result.data(), expected);
  }

  char name[16] = "model.igs";
  EXPECT_EQ(ugn_GetFileName(0, "", "log", name), 0);
  EXPECT_EQ(ugn_GetFileName(0, "other", "", name), 0);
  EXPECT_EQ(ugn_GetFileName(0, nullptr, "log", name), 0);
  EXPECT_EQ(ugn_GetFileName(0, "other", nullptr, name), 0);
  EXPECT_EQ(ugn_GetFileName(0, name, "step", name), 1);
  EXPECT_STREQ(name, "model.step");
}

}  // namespace
}  // namespace vyx::testkit
