#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

class String : public LibraryTest {
 protected:
  ~String() override { dst_Free(&string); }

  std::string text() const {
    char *copy = nullptr;
    EXPECT_EQ(dst_Compact(&string, &copy), 0);
    return takeText(copy);
  }

  void append(size_t count) { EXPECT_EQ(dst_AppendS(&string, std::string(count, 'a').c_str()), 0); }

  DstString string{};
};

TEST_F(String, IsEditedAtBothEnds) {
  EXPECT_EQ(dst_AppendS(&string, nullptr), 0);
  EXPECT_EQ(dst_AppendSn(&string, nullptr, 3), 0);
  EXPECT_EQ(dst_DeleteFirstn(&string, 3), 0);
  EXPECT_EQ(text(), "");
  EXPECT_EQ(string.buffer, nullptr);

  dst_PrependC(&string, 'b');
  dst_AppendS(&string, "cd");
  dst_AppendSn(&string, "efg", 2);
  dst_AppendC(&string, 0x100 + 'g');
  dst_PrependC(&string, 'a');
  EXPECT_EQ(text(), "abcdefg");

  dst_DeleteFirstn(&string, 2);
  EXPECT_EQ(text(), "cdefg");
  dst_DeleteFirstn(&string, 99);
  EXPECT_EQ(dst_GetLength(&string), 0u);
  EXPECT_EQ(dst_GetCapacity(&string), 64u);
}

TEST_F(String, GrowsToThePowerOfTwoAboveTheLength) {
  const struct {
    size_t first, second, capacity;
  } cases[] = {{10, 0, 64}, {64, 0, 128}, {10, 54, 64}, {100, 28, 128}, {100, 29, 256}};
  for (const auto &[first, second, capacity] : cases) {
    append(first);
    append(second);
    EXPECT_EQ(dst_GetCapacity(&string), capacity) << first << " + " << second;
    dst_Free(&string);
  }
}

TEST_F(String, GrowsByOneInFrontAndDoublesBehind) {
  char *buffer = nullptr;
  ASSERT_EQ(dst_GetCString(&string, &buffer), 0);
  append(64);
  EXPECT_EQ(buffer, string.buffer);

  dst_PrependC(&string, '<');
  EXPECT_EQ(dst_GetCapacity(&string), 65u);
  dst_AppendC(&string, '>');
  EXPECT_EQ(dst_GetCapacity(&string), 130u);
  EXPECT_EQ(text(), "<" + std::string(64, 'a') + ">");
}

TEST_F(String, AppendsItsOwnBytesWhileItGrows) {
  append(60);
  ASSERT_EQ(dst_AppendSn(&string, string.buffer + 10, 50), 0);
  EXPECT_EQ(text(), std::string(110, 'a'));
}

TEST_F(String, RefusesAnImpossibleLengthQuietly) {
  append(3);
  EXPECT_EQ(dst_AppendSn(&string, "x", UINT64_MAX - 1), DST_NOMEMORY);
  EXPECT_EQ(text(), "aaa");
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(String, MessageIsNotRegisteredAgainAfterARestart) {
  vyx_Terminate(0);
  vyx_Initialize(0);
  EXPECT_EQ(vyx__Table[DST_NOMEMORY >> 16].texts, nullptr);
}

}  // namespace
}  // namespace vyx::testkit
