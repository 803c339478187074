/*
 * Checks the library's conversions between UTF-8 and UTF-16, its counts and its dumps on chosen
 * texts. toUtf16() and toUtf8() turn a result of the library into a container, so that the tests
 * can compare plain values. Two kinds of refusal are kept apart: broken structure leaves the
 * result alone and reports nothing, while a forbidden or unfinished character sets it to null and
 * reports one error.
 */
#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

using Utf = LibraryTest;
using Units = std::vector<uint16_t>;

Units unitsOf(std::u16string_view text) {
  Units units(text.begin(), text.end());
  units.push_back(0);
  return units;
}

Units toUtf16(const std::string &text) {
  uint16_t *result = nullptr;
  // A refusal gives no units at all, which differs from the lone terminator of a converted empty
  // text.
  if (unl_StrUTF8ToUTF16(0, text.c_str(), &result)) return {};
  Units units = {*result};
  while (units.back()) units.push_back(result[units.size()]);
  vyx_Free(0, result);
  return units;
}

// The status is not looked at: a refused text comes back as "<null>".
std::string toUtf8(const Units &units) {
  char *result = nullptr;
  unl_StrUTF16ToUTF8(0, units.data(), &result);
  return takeText(result);
}

TEST_F(Utf, ConvertsAsTheCompilerDoesAtEveryBoundary) {
  const std::pair<std::u8string_view, std::u16string_view> cases[] = {
      {u8"", u""},
      {u8"\x01\x7F\u0080\u07FF", u"\x01\x7F\u0080\u07FF"},
      {u8"\u0800\uD7FF\uE000\uFFFF", u"\u0800\uD7FF\uE000\uFFFF"},
      {u8"\U00010000\U0001F600\U0010FFFF", u"\U00010000\U0001F600\U0010FFFF"},
  };
  for (const auto &[bytes, units] : cases) {
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(toUtf16(text), unitsOf(units));
    EXPECT_EQ(toUtf8(unitsOf(units)), text);
  }
}

TEST_F(Utf, EveryCharacterSurvivesTheRoundTrip) {
  Units all;
  // Ends when the 16-bit counter wraps from 0xFFFF to 0.
  for (uint16_t unit = 1; unit != 0; ++unit) {
    if (unit < 0xD800 || unit > 0xDFFF) all.push_back(unit);
  }
  for (uint16_t high = 0xD800; high < 0xDC00; ++high) {
    for (uint16_t low = 0xDC00; low < 0xE000; ++low) all.insert(all.end(), {high, low});
  }
  all.push_back(0);
  // Compared inside EXPECT_TRUE, so that a failure does not print more than two million units.
  EXPECT_TRUE(toUtf16(toUtf8(all)) == all);
}

TEST_F(Utf, RefusesBrokenStructureQuietlyAndLeavesTheResult) {
  uint16_t unit = 0;
  for (const char *text : {"\x80", "a\xC3z", "\xE2\x82\xC3\xA9", "\xF8\x88\x80\x80\x80", "\xFF"}) {
    uint16_t *result = &unit;
    EXPECT_EQ(unl_StrUTF8ToUTF16(0, text, &result), UNL_CONVERSION_ERR);
    EXPECT_EQ(result, &unit);
  }
  // The last text is refused at its second unit, although its second and third would form a pair.
  for (const Units &text : {Units{0xDC00, 0}, {0xD800, 'a', 0}, {0xD800, 0xD800, 0xDC00, 0}}) {
    EXPECT_EQ(toUtf8(text), "<null>");
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(Utf, ReportsForbiddenValuesAndUnfinishedCharacters) {
  uint16_t unit = 0;
  // Leads and continuation bytes fit their pattern, so the length call accepts all of these. The
  // conversion refuses values such as 0 in two bytes (C0 80), 0xD800 (ED A0 80) and 0x110000 (F4
  // 90 80 80).
  for (const char *text :
       {"\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
        "\xF4\x90\x80\x80", "\xF7\xBF\xBF\xBF", "a\xE2\x82"}) {
    uint16_t *result = &unit;
    EXPECT_EQ(unl_UTF8Length(text, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(unl_StrUTF8ToUTF16(0, text, &result), UNL_CONVERSION_ERR);
    EXPECT_EQ(result, nullptr);
    EXPECT_THAT(takeErrors(), ElementsAre(UNL_CONVERSION_ERR));
  }
  EXPECT_EQ(toUtf8({'a', 0xD83D, 0}), "<null>");
  EXPECT_THAT(takeErrors(), ElementsAre(UNL_CONVERSION_ERR));
}

TEST_F(Utf, CountsUpToTheTerminatorOrTheEnd) {
  using Counts = std::pair<uint64_t, uint64_t>;
  const auto counts = [](auto length, auto text, auto end) {
    Counts result;
    EXPECT_EQ(length(text, end, &result.first, &result.second), 0);
    return result;
  };
  const char bytes[] = "A\xE2\x82\xAC\0B";
  EXPECT_EQ(counts(unl_UTF8Length, bytes, nullptr), Counts(4, 2));
  EXPECT_EQ(counts(unl_UTF8Length, bytes, bytes + 6), Counts(6, 4));
  // An end after two bytes of the three-byte character counts those bytes but no character.
  EXPECT_EQ(counts(unl_UTF8Length, bytes, bytes + 3), Counts(3, 1));

  const uint16_t units[] = {'A', 0xD83D, 0xDE00, 0};
  EXPECT_EQ(counts(unl_UTF16Length, units, nullptr), Counts(6, 2));
  // Five bytes hold two whole units, 'A' and a high half, hence 4 bytes and 1 character.
  EXPECT_EQ(counts(unl_UTF16Length, units, reinterpret_cast<const char *>(units) + 5),
            Counts(4, 1));
}

TEST_F(Utf, DumpsOneCharacterALine) {
  const unsigned char bytes[] = {'A', 0xE2, 0x82, 0xAC, 0};
  const uint16_t units[] = {'A', 0xD83D, 0xDE00, 0};
  EXPECT_EQ(stdoutOf([&] { unl_DebugDumpUTF8(bytes, nullptr); }),
            "41 \nE2 82 AC \n00\nbytes: 5 chars: 3\n");
  EXPECT_EQ(stdoutOf([&] { unl_DebugDumpUTF16(units, nullptr); }),
            "0041 \nD83D DE00 \n0000\nbytes: 8 chars: 3\n");
  EXPECT_EQ(stdoutOf([&] { unl_DebugDumpUTF16(units, units + 1); }), "0041 \nbytes: 2 chars: 1\n");

  int status = 0;
  EXPECT_EQ(stdoutOf([&] { status = unl_DebugDumpUTF8(bytes + 2, nullptr); }), "82 ");
  EXPECT_EQ(status, UNL_CONVERSION_ERR);
}

}  // namespace
}  // namespace vyx::testkit
