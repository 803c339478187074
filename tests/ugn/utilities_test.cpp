/*
 * Exercises the library's small helpers: number formatting, comparison, byte moves, array offsets,
 * growing arrays and text tests. No test uses a fixture or sets the library up first. Tables put
 * inputs next to their exact results, and byte moves are compared with loops written out in the
 * test.
 */
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <set>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

TEST(FormatDouble, ChoosesFixedOrExponentFormAndClearsTheRest) {
  // Fifteen significant digits are kept. Values from 1e14 up take an exponent, and so do small
  // ones that need more than 15 decimals: 1e-15 stays fixed, 1.5e-15 does not. An exponent below
  // -307 is raised to -307 with its mantissa kept, so -4.94...e-324 reads D-307 and the status
  // tells of it.
  const struct {
    double value;
    std::string text;
    int status = 0;
  } cases[] = {
      {-0.0, "0.0D0"},
      {1, "1.0D0"},
      {100, "100.0D0"},
      {-7, "-7.0D0"},
      {12345.678, "12345.678D0"},
      {99999999999999.9, "99999999999999.9D0"},
      {1e14, "1.0D14"},
      {123456789012345, "1.23456789012345D14"},
      {1.2345678901234568e17, "1.23456789012346D17"},
      {0.9999999999999999, "1.0D0"},
      {2.0 / 3, ".666666666666667D0"},
      {2.0 / 30, "6.66666666666667D-2"},
      {-0.0025, "-.0025D0"},
      {1e-15, ".000000000000001D0"},
      {1.5e-15, "1.5D-15"},
      {1e-20, "1.0D-20"},
      {1e308, "1.00000000000002D308"},
      {1e-308, "9.99999999999999D-307", UGN_MINEXP_ERR},
      {-5e-324, "-4.94065645841247D-307", UGN_MINEXP_ERR},
      {NAN, "0.0D0", UGN_BAD_FLOAT},
  };
  for (auto [value, expected, status] : cases) {
    // The filler and the resize below make the comparison cover the whole buffer: what follows the
    // text must be zero bytes.
    std::string text(UGN_DOUBLE_TEXT_SIZE, '?');
    EXPECT_EQ(ugn_FormatDouble(value, text.data()), status);
    expected.resize(UGN_DOUBLE_TEXT_SIZE);
    EXPECT_EQ(text, expected);
  }

  char infinite[UGN_DOUBLE_TEXT_SIZE], largest[UGN_DOUBLE_TEXT_SIZE];
  EXPECT_EQ(ugn_FormatDouble(-INFINITY, infinite), UGN_MAXEXP_ERR);
  EXPECT_EQ(ugn_FormatDouble(-DBL_MAX, largest), 0);
  EXPECT_STREQ(infinite, largest);
}

TEST(Compare, OrdersWithoutOverflow) {
  // INT_MAX minus INT_MIN does not fit an int, so a comparison by subtraction could sort these
  // wrongly.
  int ints[] = {INT_MAX, INT_MIN, 0};
  std::qsort(ints, 3, sizeof(int), ugn_IntCompare);
  EXPECT_THAT(ints, ElementsAre(INT_MIN, 0, INT_MAX));

  const double doubles[] = {0.25, 0.5, NAN};
  EXPECT_EQ(ugn_DoubleCompare(&doubles[0], &doubles[1]), -1);
  EXPECT_EQ(ugn_DoubleCompare(&doubles[1], &doubles[2]), 0);
}

TEST(Bytes, MoveHasTheEffectOfASingleByteLoopForEveryOverlap) {
  for (int count = -9; count <= 9; ++count) {
    for (int to = 0; to <= 20; ++to) {
      std::string moved = "abcdefghijklmnopqrstuvwxyz0123";
      std::string expected = moved;
      // A positive count copies upwards, so overlap repeats bytes: 3 bytes to 11 give kkk. A
      // negative one copies from the top down, and -3 bytes to 11 give klm.
      for (int i = 0; i < count; ++i) expected[to + i] = expected[10 + i];
      for (int i = -count - 1; i >= 0; --i) expected[to + i] = expected[10 + i];
      ugn_MoveByte(count, &moved[10], &moved[to]);
      EXPECT_EQ(moved, expected) << count << " bytes to " << to;
    }
  }
}

TEST(Bytes, FillsAndSwapsOnlyForPositiveCounts) {
  char bytes[] = "abcde";
  ugn_ZeroByte(-1, bytes);
  ugn_SwapByte(-1, bytes, bytes + 1);
  ugn_FillByte(2, 'x', bytes + 1);
  ugn_ZeroByte(1, bytes + 4);
  EXPECT_STREQ(bytes, "axxd");

  double values[] = {1, 2, 3, 4};
  // The ranges overlap and swap element by element: 2 1 3 4, then 2 3 1 4.
  ugn_SwapDouble(2, values, values + 1);
  EXPECT_THAT(values, ElementsAre(2, 3, 1, 4));
}

TEST(Stride, GivesRowMajorOffsetsOfElementsAndSubArrays) {
  const size_t index[] = {2, 3, 1}, dims[] = {3, 5, 7};
  EXPECT_EQ(ugn_Stride(8, 3, index, 3, dims), 8u * (2 * 35 + 3 * 7 + 1));
  EXPECT_EQ(ugn_Stride(8, 1, index, 3, dims), 8u * 2 * 35);
  EXPECT_EQ(ugn_Stride(8, 0, nullptr, 3, dims), 0u);

  const int32_t row[] = {3}, wide[] = {4, 1 << 30};
  // 3 * 2^30 exceeds an int32_t and wraps to -2^30.
  EXPECT_EQ(ugn_Stride_i(1, 1, row, 2, wide), -(1 << 30));
}

TEST(GetMemory, GrowsByAsManyChunksAsNeeded) {
  // A sum equal to the capacity still adds a chunk, as 29 + 1 turns 30 into 40, yet growth from 40
  // for 30 + 20 stops at exactly 50.
  const struct {
    int used, needed, capacity;
  } steps[] = {{0, 25, 30}, {25, 4, 30}, {29, 1, 40}, {30, 20, 50}, {50, 21, 80}};
  int32_t capacity = 0;
  void *array = nullptr;
  for (const auto &[used, needed, expected] : steps) {
    ASSERT_EQ(ugn_GetMemory(0, used, needed, 10, sizeof(int), &capacity, &array), 0);
    EXPECT_EQ(capacity, expected);
    auto *values = static_cast<int *>(array);
    std::fill_n(values + used, needed, 7);
    EXPECT_EQ(std::count(values, values + used, 7), used);
  }
  int32_t used = 71;
  ugn_FreeMemory(&used, &capacity, &array);
  EXPECT_TRUE(used == 0 && capacity == 0 && array == nullptr);
}

TEST(GetMemory, AFailureChangesNothing) {
  int32_t capacity = 0;
  void *array = nullptr;
  ASSERT_EQ(ugn_GetMemory(UGN_ZERO_FILLED, 0, 11, 10, 1, &capacity, &array), 0);
  EXPECT_EQ(std::string(static_cast<char *>(array), capacity), std::string(20, '\0'));

  const void *const before = array;
  // Zero filling is refused once the array exists, though one byte would fit. The calls after it
  // fail on overflowing sums, a zero chunk and a negative element size.
  EXPECT_EQ(ugn_GetMemory(UGN_ZERO_FILLED, 0, 1, 10, 1, &capacity, &array), 1);
  EXPECT_EQ(ugn_GetMemory(0, 20, INT_MAX, 10, 1, &capacity, &array), 1);
  EXPECT_EQ(ugn_GetMemory(0, 20, 1, INT_MAX, 1, &capacity, &array), 1);
  EXPECT_EQ(ugn_GetMemory(0, 20, 1, 0, 1, &capacity, &array), 1);
  EXPECT_EQ(ugn_GetMemory(0, 20, 1, 10, -1, &capacity, &array), 1);
  EXPECT_TRUE(array == before && capacity == 20);
  ugn_FreeMemoryShort(&array);

  EXPECT_EQ(ugn_GetMemoryShort(0, -1, -1, &array), 1);
}

TEST(Text, ChangesTheCaseOfAsciiLettersOnly) {
  const auto changed = [](void (*change)(char *), std::string text) {
    change(text.data());
    return text;
  };
  EXPECT_EQ(changed(ugn_GetUpper, "az@[`{é"), "AZ@[`{é");
  EXPECT_EQ(changed(ugn_GetLower, "AZ@[`{É"), "az@[`{É");
  // The first character that is not a space is raised, and a tab counts as that character, so the
  // T after it becomes small.
  EXPECT_EQ(changed(ugn_LowerProper, "  hELLO World"), "  Hello world");
  EXPECT_EQ(changed(ugn_LowerProper, "\tTAB"), "\ttab");
}

TEST(Text, RecognisesBlankAndCommentLines) {
  EXPECT_EQ(ugn_IsNull(" \t\n\x7F\xC3\xA9"), 1);
  EXPECT_EQ(ugn_IsNull(" ~"), 0);
  EXPECT_EQ(ugn_IsComment("//", " */ // note"), 1);
  EXPECT_EQ(ugn_IsComment("C", "Circle"), 1);
  EXPECT_EQ(ugn_IsComment("#", "1 # note"), 0);
  EXPECT_EQ(ugn_IsComment("//", "  /"), 0);
  EXPECT_EQ(ugn_IsNull(nullptr), 1);
  EXPECT_EQ(ugn_IsComment(nullptr, "# note"), 0);
  EXPECT_EQ(ugn_IsComment("#", nullptr), 0);
}

TEST(Text, AHundredEbcdicCodesCoverPrintableAscii) {
  // A multiset counts repeats: ' ' to '~' are 95 characters, so five of the hundred codes repeat
  // one or lie outside.
  std::multiset<int> characters;
  for (int code = -1; code <= 256; ++code) {
    if (ugn_EbcdicToAscii(code) != -1) characters.insert(ugn_EbcdicToAscii(code));
  }
  EXPECT_EQ(characters.size(), 100u);
  for (int c = ' '; c <= '~'; ++c) EXPECT_TRUE(characters.contains(c)) << c;

  std::string text;
  for (const int code : {0xC9, 0xD1, 0xE9, 0x40, 0xA2, 0xF9, 0x4F, 0x5F, 0x6A, 0x7F, 0xAD, 0x50}) {
    text += static_cast<char>(ugn_EbcdicToAscii(code));
  }
  EXPECT_EQ(text, "IJZ s9!^|\"[&");
}

}  // namespace
}  // namespace vyx::testkit
