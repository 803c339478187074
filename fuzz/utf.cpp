// UTF conversion. The input is read as UTF-8 and as UTF-16, and judged by a decoder of our own.

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

#include "fuzz/harness.h"

namespace vyx::fuzz {
namespace {

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

/// The code points of a text, if it is well formed.
std::optional<std::u32string> decode(const char *text) {
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  std::u32string points;
  while (const unsigned char lead = *text++) {
    const int length = std::countl_one(lead);
    if (length == 1 || length > 4) return {};
    char32_t c = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
      if ((*text & 0xC0) != 0x80) return {};
      c = c << 6 | (*text++ & 0x3F);
    }
    if (c < kLeast[length] || c > 0x10FFFF || isSurrogate(c)) return {};
    points += c;
  }
  return points;
}

std::optional<std::u32string> decode(const uint16_t *text) {
  std::u32string points;
  while (char32_t c = *text++) {
    if (isSurrogate(c)) {
      if (c >= 0xDC00 || *text < 0xDC00 || *text > 0xDFFF) return {};
      c = 0x10000 + ((c - 0xD800) << 10 | (*text++ - 0xDC00));
    }
    points += c;
  }
  return points;
}

/// The input as whole units, in a block of the exact size.
template <typename Unit>
std::vector<Unit> unitsOf(std::string_view input, bool terminated) {
  const size_t count = input.size() / sizeof(Unit);
  std::vector<Unit> units(count + terminated);
  input.copy(reinterpret_cast<char *>(units.data()), count * sizeof(Unit));
  return units;
}

/// A text converts if and only if it is well formed, and keeps its code points.
template <typename From, typename To>
void convert(std::string_view input, int (*conversion)(int, const From *, To **)) {
  const std::vector<From> source = unitsOf<From>(input, true);
  const auto points = decode(source.data());
  To *result = nullptr;
  const int status = conversion(0, source.data(), &result);
  REQUIRE_GIVEN_MEMORY(status == (points ? 0 : UNL_CONVERSION_ERR));
  REQUIRE(status ? !result : decode(result) == points);
  vyx_Free(0, result);
}

/// Counting stays within a text of either form, and gets a well-formed one right.
template <typename Unit>
void count(std::string_view input, auto length) {
  uint64_t bytes = 0;
  uint64_t characters = 0;
  const std::vector<Unit> terminated = unitsOf<Unit>(input, true);
  const int status = length(terminated.data(), nullptr, &bytes, &characters);
  if (const auto points = decode(terminated.data())) {
    const size_t units = std::ranges::find(terminated, 0) - terminated.begin();
    REQUIRE(status == 0 && bytes == units * sizeof(Unit) && characters == points->size());
  }

  const std::vector<Unit> bounded = unitsOf<Unit>(input, false);
  if (bounded.empty()) return;
  length(bounded.data(), bounded.data() + bounded.size(), &bytes, &characters);
  REQUIRE(characters <= bytes && bytes <= input.size());
}

template <typename Unit>
void dump(std::string_view input, int (*print)(const Unit *, const void *)) {
  print(unitsOf<Unit>(input, true).data(), nullptr);
  const std::vector<Unit> bounded = unitsOf<Unit>(input, false);
  if (!bounded.empty()) print(bounded.data(), bounded.data() + bounded.size());
}

}  // namespace

void exercise(std::string_view input) {
  convert(input, unl_StrUTF8ToUTF16);
  convert(input, unl_StrUTF16ToUTF8);
  count<char>(input, unl_UTF8Length);
  count<uint16_t>(input, unl_UTF16Length);

  constexpr size_t kLongestDumped = 6;  // Printing takes far longer than all the rest.
  if (input.size() > kLongestDumped) return;
  dump(input, unl_DebugDumpUTF8);
  dump(input, unl_DebugDumpUTF16);
}

}  // namespace vyx::fuzz
