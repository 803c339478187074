#include <bit>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

/// Exchanges a[i] and b[i] one index after another, as a reader of the declaration would.
template <typename T>
void swapOneByOne(int count, T *a, T *b) {
  for (int i = 0; i < count; ++i) {
    const T held = a[i];
    a[i] = b[i];
    b[i] = held;
  }
}

/// Each element swap against the plain exchange, on arrays apart and overlapping at every offset
/// in either order; the elements hold random bits, NaN and signalling patterns among them.
template <typename T>
void checkSwaps(void (*swap)(int, T *, T *), std::mt19937 &engine) {
  constexpr int kSize = 24;
  for (int round = 0; round < 400; ++round) {
    std::vector<T> values(kSize), expected;
    for (T &value : values) {
      uint64_t bits = engine();
      bits = bits << 32 | engine();
      std::memcpy(&value, &bits, sizeof(T));
    }
    const int count = static_cast<int>(engine() % 16) - 3;
    const int first = static_cast<int>(engine() % 8);
    const int second = static_cast<int>(engine() % 8);
    expected = values;
    swapOneByOne(count, expected.data() + first, expected.data() + second);
    swap(count, values.data() + first, values.data() + second);
    ASSERT_EQ(std::memcmp(values.data(), expected.data(), kSize * sizeof(T)), 0)
        << "count " << count << " from " << first << " and " << second;
  }
}

TEST(ElementSwaps, ExchangeEveryTypeInAscendingOrderBitForBit) {
  std::mt19937 engine(7);
  checkSwaps<int16_t>(ugn_SwapShort, engine);
  checkSwaps<int32_t>(ugn_SwapInt, engine);
  checkSwaps<int32_t>(ugn_SwapLong, engine);
  checkSwaps<float>(ugn_SwapFloat, engine);
  checkSwaps<double>(ugn_SwapDouble, engine);
}

TEST(ElementSwaps, EdgeValuesCrossUnchanged) {
  int16_t shorts[] = {INT16_MIN, INT16_MAX, -1, 0};
  ugn_SwapShort(2, shorts, shorts + 2);
  EXPECT_THAT(shorts, ElementsAre(-1, 0, INT16_MIN, INT16_MAX));
  int32_t longs[] = {INT32_MIN, INT32_MAX};
  ugn_SwapLong(1, longs, longs + 1);
  EXPECT_THAT(longs, ElementsAre(INT32_MAX, INT32_MIN));
  ugn_SwapInt(0, longs, longs + 1);
  EXPECT_THAT(longs, ElementsAre(INT32_MAX, INT32_MIN));
  float floats[] = {-0.0f, std::numeric_limits<float>::denorm_min()};
  ugn_SwapFloat(1, floats, floats + 1);
  EXPECT_EQ(std::bit_cast<uint32_t>(floats[0]), 1u);
  EXPECT_EQ(std::bit_cast<uint32_t>(floats[1]), 0x80000000u);
  // Counts of none or fewer touch nothing, not even through null arrays.
  ugn_SwapDouble(-5, nullptr, nullptr);
  ugn_SwapFloat(INT32_MIN, nullptr, nullptr);
}

/// The offset of the stride functions by its definition: the scale times every trailing
/// dimension, then index times scale summed from the last given index back, in 64 bits.
int64_t strideByDefinition(int64_t scale, size_t given, const int32_t *index, size_t rank,
                           const int32_t *dims) {
  for (size_t k = given; k < rank; ++k) scale *= dims[k];
  int64_t offset = 0;
  for (size_t k = given; k-- > 0;) {
    offset += index[k] * scale;
    scale *= dims[k];
  }
  return offset;
}

TEST(ElementSwaps, LongStridesAreThoseOfIntsAndOfTheDefinition) {
  std::mt19937 engine(11);
  for (int round = 0; round < 2000; ++round) {
    const size_t rank = engine() % 5, given = rank ? engine() % (rank + 1) : 0;
    int32_t dims[4], index[4];
    for (size_t k = 0; k < rank; ++k) {
      // Some shapes wrap 32 bits, and some have negative dimensions.
      dims[k] = static_cast<int32_t>(engine() % (round % 3 ? 40 : 3000)) + (round % 5 ? 1 : -20);
      index[k] = static_cast<int32_t>(engine() % 50) - 5;
    }
    const int32_t scale = static_cast<int32_t>(engine() % 17) - 1;
    const int64_t full = strideByDefinition(scale, given, index, rank, dims);
    // Small shapes are exact; the 32-bit functions wrap the same value modulo 2^32.
    const auto wrapped = static_cast<int32_t>(static_cast<uint32_t>(full));
    ASSERT_EQ(ugn_Stride_l(scale, given, index, rank, dims), wrapped) << round;
    ASSERT_EQ(ugn_Stride_i(scale, given, index, rank, dims), wrapped) << round;
  }
  const int32_t dims[] = {3, 65536, 65536}, index[] = {1, 2, 1};
  EXPECT_EQ(ugn_Stride_l(2, 3, index, 3, dims), 2 * (2 * 65536 + 1));
  EXPECT_EQ(ugn_Stride_l(INT32_MAX, 1, index, 1, dims), INT32_MAX);
  EXPECT_EQ(ugn_Stride_l(-3, 2, index, 2, dims), -3 * (65536 + 2));
  EXPECT_EQ(ugn_Stride_l(5, 0, nullptr, 0, nullptr), 0);
}

}  // namespace
}  // namespace vyx::testkit
