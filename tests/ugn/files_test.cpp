/*
 * Tests opening files, asking whether they exist and deriving file names, all with UTF-8 paths in
 * a temporary directory. Files made through the library are read back by the test's own helpers
 * and the standard library, so an error in converting names can't cancel itself out. Much of the
 * checking concerns errno, which has to give the same reason on Windows and on POSIX systems, and
 * takeErrors(), which shows that an ordinary failure to open isn't reported as a library error.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

using Files = LibraryTest;

TEST_F(Files, OpensNamesThatAreNotAscii) {
  const std::string path = dir.path("größe-模型-😀.txt");
  const int descriptor = ugn_Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  ASSERT_EQ(write(descriptor, "one", 3), 3);
  close(descriptor);

  // Appending to the file that ugn_Open() created shows that both functions turn the name into the
  // same one on disk; otherwise the content would be " two" alone.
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

  // The bytes C0 80 are an overlong form of the null character, which UTF-8 forbids. Such a name
  // fails in the conversion, so it reports a library error as well as setting errno.
  EXPECT_EQ(ugn_Fopen((dir.path() + "/\xC0\x80").c_str(), "w"), nullptr);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_THAT(takeErrors(), ElementsAre(UNL_CONVERSION_ERR));
}

TEST_F(Files, OnlyWhatIsNotThereDoesNotExist) {
  const std::string file = dir.write("file", "");
  EXPECT_EQ(ugn_FileExist(0, file.c_str()), 1);
  EXPECT_EQ(ugn_FileExist(0, dir.path().c_str()), 1);
  EXPECT_EQ(ugn_FileExist(0, dir.path("missing").c_str()), 0);
  // A name that can't be converted counts as existing, because nothing has shown that it is
  // absent. A path below a regular file, in contrast, can't be there.
  EXPECT_EQ(ugn_FileExist(0, "\xFF"), 1);
  EXPECT_EQ(ugn_FileExist(0, (file + "/below").c_str()), 0);
  EXPECT_EQ(ugn_FileExist(0, nullptr), 0);
}

// Names that one system or the other forbids, and names too long for either, hold nothing.
TEST_F(Files, WhatLeadsNowhereDoesNotExistOnEitherSystem) {
  const std::string file = dir.write("file", "");
  // Grows by 201 characters at a time to at least 5000. Each component stays within the usual
  // limit of 255, so it is the path as a whole that is too long, unlike the single name of 300.
  std::string deep = dir.path();
  while (deep.size() < 5000) deep.append(1, kSeparator).append(200, 'd');
  const std::string cases[] = {
      dir.path("missing"),
      file + kSeparator + "below",
      file + kSeparator,
      dir.path("a?b"),
      dir.path("a*b"),
      dir.path("a<b>"),
      dir.path("a|b"),
      dir.path("a\"b"),
      dir.path(std::string(300, 'n')),
      deep,
  };
  for (const std::string &path : cases) {
    SCOPED_TRACE(path.substr(0, 100));
    EXPECT_EQ(ugn_FileExist(0, path.c_str()), 0);
    // Cleared before each call, so that a reason left by the previous one can't pass for this
    // one's.
    errno = 0;
    EXPECT_EQ(ugn_Fopen(path.c_str(), "rb"), nullptr);
    // POSIX systems answer ENOTDIR for a path that goes on below a regular file. That value isn't
    // accepted here, so the library has to give ENOENT for it.
    EXPECT_THAT(errno, testing::AnyOf(ENOENT, ENAMETOOLONG));
    errno = 0;
    EXPECT_EQ(ugn_Open(path.c_str(), O_RDONLY), -1);
    EXPECT_THAT(errno, testing::AnyOf(ENOENT, ENAMETOOLONG));
  }

  const std::string present[] = {
      dir.write("with blanks .txt", "x"),
      dir.write("größe 模型 😀", "x"),
      dir.write("-", "x"),
      file,
      dir.path(),
      kSeparator == '/' ? "/dev/null" : "NUL",
  };
  for (const std::string &path : present) EXPECT_EQ(ugn_FileExist(0, path.c_str()), 1) << path;
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(Files, ADirectoryDoesNotOpenAsAFileOnEitherSystem) {
  const std::string path = dir.path();
  // A POSIX open() takes a directory with O_RDONLY, so leaving the decision to the system would
  // let the first case succeed.
  for (const int flags : {O_RDONLY, O_WRONLY, O_RDWR}) {
    errno = 0;
    EXPECT_EQ(ugn_Open(path.c_str(), flags), -1);
    EXPECT_EQ(errno, EISDIR) << flags;
  }
  for (const char *mode : {"r", "rb", "w", "a", "r+"}) {
    errno = 0;
    EXPECT_EQ(ugn_Fopen(path.c_str(), mode), nullptr);
    EXPECT_EQ(errno, EISDIR) << mode;
  }
}

#ifndef _WIN32
TEST_F(Files, APipeWithoutAWriterExistsWithoutWaitingForOne) {
  const std::string pipe = dir.path("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Opening a pipe for reading blocks until a writer comes. The question is asked on another
  // thread, so that a blocked call becomes a failure after five seconds and not a test that hangs.
  auto answer = std::async(std::launch::async, [&] { return ugn_FileExist(0, pipe.c_str()); });
  if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    close(open(pipe.c_str(), O_WRONLY));  // Releases a reader that waits.
    ADD_FAILURE() << "ugn_FileExist() waited for a writer";
  }
  EXPECT_EQ(answer.get(), 1);
}
#endif

/// Random names that both systems allow, each created, written, read back, tested and removed, with
/// the standard library's file system as the second reader.
TEST_F(Files, NamesThatBothSystemsAllowAllReadBack) {
#ifdef _WIN32
  // In text mode Windows writes "\n" as "\r\n", which would alter the random bytes and the file
  // size. POSIX systems need no such flag.
  constexpr int kBinary = O_BINARY;
#else
  constexpr int kBinary = 0;
#endif
  // Every piece may end a name too: neither a blank nor a dot can end one on Windows.
  const char *const pieces[] = {"a", "Z", "0", "-",  "_", "#",   "%",   "'", "&",           "+",
                                "=", "[", "]", "{",  "}", ",",   ";",   "!", "~",           "$",
                                "é", "ß", "Ж", "中", "😀", "a b", "x.y", "…", "\xEF\xBC\x9F"};
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    std::string name;
    // Counts bytes, not characters. The last piece may overshoot by up to three bytes, so a name
    // has at most 123 and stays below the usual limit of 255.
    const size_t length = 1 + random() % (round % 10 == 0 ? 120 : 12);
    while (name.size() < length) name += pieces[random() % std::size(pieces)];
    const std::string path = dir.path(name);
    SCOPED_TRACE(path);
    std::string bytes(random() % 300, '\0');
    for (char &byte : bytes) byte = static_cast<char>(random());

    ASSERT_EQ(ugn_FileExist(0, path.c_str()), 0);
    const int descriptor = ugn_Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | kBinary, 0666);
    ASSERT_GE(descriptor, 0) << errno;
    ASSERT_EQ(write(descriptor, bytes.data(), static_cast<unsigned>(bytes.size())),
              std::ssize(bytes));
    close(descriptor);
    // The failed second creation must also leave the file as it was, which reading it back
    // confirms.
    EXPECT_EQ(ugn_Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ugn_FileExist(0, path.c_str()), 1);
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(std::filesystem::file_size(toPath(path)), bytes.size());

    FILE *stream = ugn_Fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    // One byte more than was written, so that the count from fread() would reveal anything extra
    // at the end of the file.
    std::string read(bytes.size() + 1, '?');
    EXPECT_EQ(std::fread(read.data(), 1, read.size(), stream), bytes.size());
    std::fclose(stream);
    EXPECT_EQ(read.substr(0, bytes.size()), bytes);

    ASSERT_TRUE(std::filesystem::remove(toPath(path)));
    EXPECT_EQ(ugn_FileExist(0, path.c_str()), 0);
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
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
    // Room for the longest outcome, a path without an extension: "model" needs 5 characters plus
    // the 5 of ".log" with its terminator.
    std::vector<char> result(path.size() + sizeof ".log", '?');
    EXPECT_EQ(ugn_GetFileName(0, path.c_str(), "log", result.data()), 1);
    EXPECT_EQ(result.data(), expected);
  }

  char name[16] = "model.igs";
  EXPECT_EQ(ugn_GetFileName(0, "", "log", name), 0);
  EXPECT_EQ(ugn_GetFileName(0, "other", "", name), 0);
  EXPECT_EQ(ugn_GetFileName(0, nullptr, "log", name), 0);
  EXPECT_EQ(ugn_GetFileName(0, "other", nullptr, name), 0);
  // Input and output may be the same array. The result also shows that the four refused calls
  // before it left "model.igs" untouched.
  EXPECT_EQ(ugn_GetFileName(0, name, "step", name), 1);
  EXPECT_STREQ(name, "model.step");
}

}  // namespace
}  // namespace vyx::testkit
