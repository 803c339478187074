/*
 * Checks the conversions between JIS codes and Unicode, and between JIS and Shift JIS codes, first
 * against themselves and listed values, then against the C library. The Jis fixture sets the
 * tables up before a test and releases them after it; the ShiftJis tests run without it.
 * unl_UnicodeToJis returns the code in the low 16 bits with the set's character, '8' or '2', above
 * them, and 0 for no mapping. The comparisons with the C library are compiled where iconv.h
 * exists, and skip themselves when a converter or charmap is absent.
 */
#if __has_include(<iconv.h>)
#include <iconv.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "testkit/library_test.h"
#include "tests/unl/charmap.h"

namespace vyx::testkit {
namespace {

// name is the character that unl_UnicodeToJis puts above the code, last_row the last row that the
// set's table holds, and characters the number of its cells that are not empty. Code 0x3021 of
// UNL_JIS208 comes back as 0x383021, since '8' is 0x38.
const struct {
  int set;
  int name;
  int last_row;
  int characters;
} kSets[] = {{UNL_JIS208, '8', 0x74, 6879}, {UNL_JIS212, '2', 0x6D, 6067}};

std::vector<int> codesUpToRow(int last_row) {
  std::vector<int> codes;
  // A row has 94 cells, 0x21 to 0x7E, so rows 0x21 to 0x74 give 84 * 94 = 7896 codes, empty cells
  // included.
  for (int row = 0x21; row <= last_row; ++row) {
    for (int cell = 0x21; cell <= 0x7E; ++cell) codes.push_back(row << 8 | cell);
  }
  return codes;
}

std::string toUnicodeReport(int set, int code) {
  return stderrOf([=] { EXPECT_EQ(unl_JisToUnicode(set, code), 0); });
}

std::string toJisReport(int code_point) {
  // Outside the range, or without tables, the reverse lookup returns 0x690000, which neither set
  // can give, as their characters are 0x38 and 0x32. An unmapped code point gives 0 instead.
  return stderrOf([=] { EXPECT_EQ(unl_UnicodeToJis(0, code_point), 0x690000u); });
}

auto namesIndexes(const std::string &indexes) {
  return HasSubstr("The index " + indexes + " is too large or too small for the array.");
}

class Jis : public LibraryTest {
 protected:
  Jis() { EXPECT_EQ(unl_Initialize(0), 0); }
  ~Jis() override { unl_Terminate(0); }
};

TEST_F(Jis, EveryCharacterConvertsBothWaysAndNothingElseDoes) {
  std::vector<uint32_t> inverse(0x10000);
  for (const auto &[set, name, last_row, characters] : kSets) {
    int found = 0;
    for (const int code : codesUpToRow(last_row)) {
      if (const int code_point = unl_JisToUnicode(set, code)) {
        // exchange stores the cell and returns what was there, so a code point reached from two
        // cells, in one set or across both, fails here. at throws for a code point above 0xFFFF.
        ASSERT_EQ(std::exchange(inverse.at(code_point), code | name << 16), 0u) << code_point;
        ++found;
      }
    }
    EXPECT_EQ(found, characters);
  }
  for (int code_point = 0; code_point <= 0xFFFF; ++code_point) {
    ASSERT_EQ(unl_UnicodeToJis(0, code_point), inverse[code_point]) << code_point;
  }
}

TEST_F(Jis, RowsHoldTheirPublishedNumbersOfCharacters) {
  const auto counts = [](const uint16_t *table, int rows) {
    std::map<int, int> by_row;
    for (int cell = 0; cell < rows * 94; ++cell) {
      // Adding an entry just for filled cells leaves empty rows out of the map, so the comparison
      // below also proves that no other row holds anything. Cell 94 is the first of row 0x22: 0x21
      // + 94 / 94.
      if (table[cell]) ++by_row[0x21 + cell / 94];
    }
    return by_row;
  };
  std::map<int, int> jis208 = {{0x21, 94}, {0x22, 53}, {0x23, 62}, {0x24, 83}, {0x25, 86},
                               {0x26, 48}, {0x27, 66}, {0x28, 32}, {0x4F, 51}, {0x74, 6}};
  std::map<int, int> jis212 = {{0x22, 21}, {0x26, 21}, {0x27, 26}, {0x29, 27},
                               {0x2A, 86}, {0x2B, 85}, {0x6D, 67}};
  // emplace leaves an entry that exists alone, so row 0x4F keeps its 51 while the other rows get
  // 94. Adding up jis208 gives the 6879 of kSets.
  for (int row = 0x30; row <= 0x73; ++row) jis208.emplace(row, 94);
  for (int row = 0x30; row <= 0x6C; ++row) jis212.emplace(row, 94);
  EXPECT_EQ(counts(unl_Jis208, 84), jis208);
  EXPECT_EQ(counts(unl_Jis212, 77), jis212);
}

TEST_F(Jis, HoldsThePublishedValuesWhereOtherMappingsDiffer) {
  const std::pair<int, int> jis208[] = {
      {0x2121, 0x3000}, {0x2122, 0x3001}, {0x2131, 0xFFE3}, {0x213D, 0x2015}, {0x2140, 0x005C},
      {0x2141, 0x301C}, {0x2142, 0x2016}, {0x215D, 0x2212}, {0x216F, 0xFFE5}, {0x2171, 0x00A2},
      {0x2172, 0x00A3}, {0x224C, 0x00AC}, {0x3021, 0x4E9C}, {0x306C, 0x4E00}, {0x4F53, 0x8155},
      {0x6026, 0x7228}, {0x6027, 0x722D}, {0x7426, 0x7199}};
  const std::pair<int, int> jis212[] = {
      {0x222F, 0x02D8}, {0x2237, 0x007E}, {0x2243, 0x00A6}, {0x2271, 0x2116}, {0x2B77, 0x017C},
      {0x3021, 0x4E02}, {0x5548, 0x8007}, {0x6242, 0x911E}, {0x6243, 0x9120}, {0x6D63, 0x9FA5}};
  for (const auto &[code, point] : jis208) EXPECT_EQ(unl_JisToUnicode(UNL_JIS208, code), point);
  for (const auto &[code, point] : jis212) EXPECT_EQ(unl_JisToUnicode(UNL_JIS212, code), point);
  for (const int point : {0x0041, 0x00A5, 0x2014, 0x203E, 0x2225, 0xFF3C, 0xFF5E, 0xFF61}) {
    EXPECT_EQ(unl_UnicodeToJis(0, point), 0u) << point;
  }
}

TEST_F(Jis, ReportsCodesOutsideTheTablesAtOnce) {
  // The first index times 256 plus the second equals the code less 0x2121. So 0x2210 names 0 and
  // 239, not row 1: 0x2210 - 0x2121 = 0xEF. INT32_MIN gives -8388642 * 256 + 223, a difference too
  // large for an int32_t.
  const struct {
    int set;
    int code;
    const char *indexes;
  } cases[] = {
      {UNL_JIS208, 0x7521, "84 or 0"},  {UNL_JIS212, 0x6E21, "77 or 0"},
      {UNL_JIS208, 0x2120, "0 or -1"},  {UNL_JIS208, 0x217F, "0 or 94"},
      {UNL_JIS212, 0x2210, "0 or 239"}, {UNL_JIS208, INT32_MIN, "-8388642 or 223"},
      {3, 0x2021, "-1 or 0"},
  };
  for (const auto &[set, code, indexes] : cases) {
    EXPECT_THAT(toUnicodeReport(set, code), namesIndexes(indexes));
  }
  EXPECT_EQ(toUnicodeReport(UNL_JIS208, 0x747E), "");
  // For the unknown set 3 a code past the end gives 0 in silence, though one before the first row,
  // 0x2021, is reported.
  EXPECT_EQ(toUnicodeReport(3, 0x7E7F), "");

  EXPECT_THAT(toJisReport(0x10000), namesIndexes("256 or 0"));
  EXPECT_THAT(toJisReport(-1), namesIndexes("-1 or 255"));
}

TEST_F(Jis, LookupsFailCleanlyWithoutTablesAndSetUpCanBeRepeated) {
  // What a set-up leaves that ran out of memory.
  std::free(std::exchange(unl_Jis212, nullptr));
  EXPECT_THAT(toUnicodeReport(UNL_JIS212, 0x3021), namesIndexes("15 or 0"));
  // The code point 0x3000 belongs to UNL_JIS208, whose table is still there, but the reverse
  // lookup reports it while unl_Jis212 is missing.
  EXPECT_THAT(toJisReport(0x3000), namesIndexes("48 or 0"));

  EXPECT_EQ(unl_Initialize(0), 0);
  EXPECT_EQ(unl_JisToUnicode(UNL_JIS212, 0x3021), 0x4E02);

  EXPECT_EQ(unl_Terminate(0), 0);
  EXPECT_FALSE(unl_Jis208 || unl_Jis212 || unl_Unicode);
  EXPECT_THAT(toUnicodeReport(UNL_JIS208, 0x2121), namesIndexes("0 or 0"));
  EXPECT_THAT(toJisReport(0x3000), namesIndexes("48 or 0"));
}

TEST(ShiftJis, RoundTripsEveryCode) {
  // Two JIS rows share a lead byte: the odd one takes trail bytes 0x40 to 0x9E without 0x7F, the
  // even one 0x9F to 0xFC. After lead byte 0x9F the codes jump to 0xE0, so 0x5E7E and 0x5F21 stand
  // on either side of that gap.
  const std::pair<int, int> known[] = {{0x2121, 0x8140}, {0x215F, 0x817E}, {0x2160, 0x8180},
                                       {0x217E, 0x819E}, {0x3021, 0x889F}, {0x5E7E, 0x9FFC},
                                       {0x5F21, 0xE040}, {0x7426, 0xEAA4}};
  for (const auto &[jis, shift] : known) EXPECT_EQ(unl_JisToShift(jis), shift);
  for (const int code : codesUpToRow(0x7E)) ASSERT_EQ(unl_ShiftToJis(unl_JisToShift(code)), code);
}

TEST(ShiftJis, EveryDoubleByteCodeHasItsJisCodeAndComesBack) {
  // Lead bytes 0x81 to 0x9F and 0xE0 to 0xEF, trail bytes 0x40 to 0xFC but DEL.
  int codes = 0;
  for (int lead = 0; lead <= 0xFF; ++lead) {
    for (int trail = 0; trail <= 0xFF; ++trail) {
      const bool lead_ok = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF);
      if (!lead_ok || trail < 0x40 || trail == 0x7F || trail > 0xFC) continue;
      const int jis = unl_ShiftToJis(lead << 8 | trail);
      ASSERT_TRUE((jis >> 8) >= 0x21 && (jis >> 8) <= 0x7E && (jis & 0xFF) >= 0x21 &&
                  (jis & 0xFF) <= 0x7E)
          << lead << ' ' << trail;
      ASSERT_EQ(unl_JisToShift(jis), lead << 8 | trail);
      ++codes;
    }
  }
  // 47 lead bytes times 188 trail bytes is 8836, the size of the 94 by 94 grid. Since each code
  // lands in the grid and comes back, no two share a cell and no cell is left over.
  EXPECT_EQ(codes, 94 * 94);
}

TEST(ShiftJis, TakesAnyNumber) {
  // Even rows add 0x7E to the cell byte. 0xFF + 0x7E is 0x17D, and the carry raises lead byte
  // 0x81, so the result is 0x827D.
  EXPECT_EQ(unl_JisToShift(0x22FF), 0x8100 + 0x17D);
  EXPECT_EQ(unl_JisToShift(INT32_MIN), 0);
  EXPECT_EQ(unl_ShiftToJis('A'), 0);
  EXPECT_EQ(unl_ShiftToJis(0x8110), 0);
  // The row is not held to two digits: the trail byte 0xFF less 0x7E gives 0x81, and the row
  // spills into the sign bit, which makes the result negative.
  EXPECT_EQ(unl_ShiftToJis(INT32_MAX), static_cast<int>(0xFFFE9E81));
}

#if __has_include(<iconv.h>)
/// The code point that the C library gives the bytes of one character, or 0.
int decode(iconv_t converter, std::string bytes) {
  // Stays 0 if iconv writes nothing, and 0 is also what unl_JisToUnicode gives for an empty cell,
  // so the two compare directly.
  uint16_t unit = 0;
  char *in = bytes.data();
  char *out = reinterpret_cast<char *>(&unit);
  size_t in_left = bytes.size();
  size_t out_left = sizeof unit;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // Forget the shift state of the last.
  iconv(converter, &in, &in_left, &out, &out_left);
  return unit;
}

/// The bytes that the C library makes of one code point, with what returns to the first shift
/// state; empty if it makes none.
std::string encode(iconv_t converter, int code_point) {
  char in[] = {static_cast<char>(code_point), static_cast<char>(code_point >> 8)};
  char out[16];
  char *in_next = in;
  char *out_next = out;
  size_t in_left = sizeof in, out_left = sizeof out;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  // The call with no input writes the return to the first shift state behind the character, for
  // instance ESC ( B in ISO-2022-JP. out_next has moved past both when the string is made.
  if (iconv(converter, &in_next, &in_left, &out_next, &out_left) == static_cast<size_t>(-1) ||
      iconv(converter, nullptr, nullptr, &out_next, &out_left) == static_cast<size_t>(-1)) {
    return "";
  }
  return std::string(out, out_next);
}

TEST_F(Jis, AgreesWithTheCLibraryOutsideTheTwoDisputedCells) {
  const iconv_t converter = iconv_open("UTF-16LE", "EUC-JP");
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "No converter from EUC-JP";
  for (const auto &[set, name, last_row, characters] : kSets) {
    for (const int code : codesUpToRow(last_row)) {
      if (code == (set == UNL_JIS208 ? 0x2140 : 0x2237)) continue;
      std::string euc = set == UNL_JIS208 ? "" : "\x8F";
      // EUC-JP sets the top bit of both code bytes, and 0x8F in front picks the second set: 0x3021
      // becomes B0 A1, or 8F B0 A1.
      euc += {static_cast<char>(code >> 8 | 0x80), static_cast<char>(code | 0x80)};
      EXPECT_EQ(unl_JisToUnicode(set, code), decode(converter, euc)) << set << ' ' << code;
    }
  }
  iconv_close(converter);
}

TEST_F(Jis, EveryCodePointHasTheJisCodeThatTheCLibraryEncodesItAs) {
  const iconv_t converter = iconv_open("EUC-JP", "UTF-16LE");
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "No converter to EUC-JP";
  // Where the two disagree: the published tables give the ASCII backslash and tilde the codes that
  // the C library gives their full-width forms.
  const std::map<int, uint32_t> disputed = {
      {0x005C, 0x2140 | '8' << 16}, {0x007E, 0x2237 | '2' << 16}, {0xFF3C, 0}, {0xFF5E, 0}};
  for (int code_point = 0; code_point <= 0xFFFF; ++code_point) {
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    char in[] = {static_cast<char>(code_point), static_cast<char>(code_point >> 8)};
    unsigned char out[4] = {};
    char *in_next = in;
    char *out_next = reinterpret_cast<char *>(out);
    size_t in_left = sizeof in, out_left = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // iconv returns the number of characters it converted in a way that can't be reversed, or -1
    // on failure, so 0 accepts just exact conversions.
    const bool encoded = iconv(converter, &in_next, &in_left, &out_next, &out_left) == 0;
    const size_t length = sizeof out - out_left;
    uint32_t expected = 0;
    // Two bytes that start with 0x8E are half-width katakana, which belong to neither set, so the
    // first byte must be 0xA1 or more. B0 A1 becomes 0x3021 with '8' above it.
    if (encoded && length == 2 && out[0] >= 0xA1) {
      expected = (out[0] & 0x7F) << 8 | (out[1] & 0x7F) | '8' << 16;
    } else if (encoded && length == 3 && out[0] == 0x8F) {
      expected = (out[1] & 0x7F) << 8 | (out[2] & 0x7F) | '2' << 16;
    }
    if (const auto found = disputed.find(code_point); found != disputed.end()) {
      expected = found->second;
    }
    ASSERT_EQ(unl_UnicodeToJis(0, code_point), expected) << code_point;
  }
  iconv_close(converter);
}

/// The byte sequences of a charmap's single mappings, with their code points.
std::map<std::string, int> charmap(const std::string &name) {
  std::map<std::string, int> mappings;
  for (const auto &[first, last, bytes] : readCharmap(name)) {
    // emplace keeps the first mapping if a byte sequence appears again.
    if (first == last) mappings.emplace(bytes, first);
  }
  return mappings;
}

TEST_F(Jis, AgreesBothWaysWithTheCharmapsOfTheCLibrary) {
  const auto euc = charmap("EUC-JP.gz");
  const auto shift = charmap("SHIFT_JIS.gz");
  if (euc.empty() || shift.empty()) GTEST_SKIP() << "No charmaps";
  const auto byte = [](const std::string &bytes, size_t i) {
    return static_cast<uint8_t>(bytes[i]) & 0x7F;
  };
  std::map<std::pair<int, int>, int> cells;  // {set, code} to code point
  for (const auto &[bytes, code_point] : euc) {
    if (bytes.size() == 2 && static_cast<uint8_t>(bytes[0]) >= 0xA1) {
      cells[{UNL_JIS208, byte(bytes, 0) << 8 | byte(bytes, 1)}] = code_point;
    } else if (bytes.size() == 3 && bytes[0] == '\x8F') {
      cells[{UNL_JIS212, byte(bytes, 1) << 8 | byte(bytes, 2)}] = code_point;
    }
  }
  // The published tables give these two the ASCII characters, the C library their full widths.
  cells[{UNL_JIS208, 0x2140}] = 0x005C;
  cells[{UNL_JIS212, 0x2237}] = 0x007E;
  EXPECT_EQ(cells.size(), 6879u + 6067u);

  for (const auto &[set, name, last_row, characters] : kSets) {
    for (const int code : codesUpToRow(last_row)) {
      const auto cell = cells.find({set, code});
      // A code that the charmap lacks must be an empty cell, so both sides agree on gaps as well.
      EXPECT_EQ(unl_JisToUnicode(set, code), cell == cells.end() ? 0 : cell->second) << code;
      if (cell != cells.end()) {
        EXPECT_EQ(unl_UnicodeToJis(0, cell->second), static_cast<uint32_t>(code | name << 16));
      }
    }
  }

  int double_bytes = 0;
  for (const auto &[bytes, code_point] : shift) {
    if (bytes.size() != 2) continue;
    ++double_bytes;
    const int jis =
        unl_ShiftToJis(static_cast<uint8_t>(bytes[0]) << 8 | static_cast<uint8_t>(bytes[1]));
    EXPECT_EQ(unl_JisToUnicode(UNL_JIS208, jis), jis == 0x2140 ? 0x005C : code_point) << jis;
  }
  EXPECT_EQ(double_bytes, 6879);
}

TEST_F(Jis, ShiftCodesAreTheOnesThatTheCLibraryDecodes) {
  const iconv_t converter = iconv_open("UTF-16LE", "SHIFT_JIS");
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "No converter from Shift_JIS";
  for (const int code : codesUpToRow(0x74)) {
    const int code_point = unl_JisToUnicode(UNL_JIS208, code);
    if (code_point == 0 || code == 0x2140) continue;
    const int shift = unl_JisToShift(code);
    EXPECT_EQ(decode(converter, {static_cast<char>(shift >> 8), static_cast<char>(shift)}),
              code_point)
        << code;
  }
  iconv_close(converter);
}

TEST_F(Jis, AgreesWithTheOtherJapaneseConvertersOfTheCLibraryWhereTheyShareTheMapping) {
  using Form = std::string (*)(int code);
  const Form shift = [](int code) {
    const int bytes = unl_JisToShift(code);
    return std::string{static_cast<char>(bytes >> 8), static_cast<char>(bytes)};
  };
  const Form seven_bits = [](int code) {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code)};
  };
  // Code page 932 gives seven cells other code points, and fills row 0x2D with its own characters.
  const std::map<int, int> code_page_932 = {{0x2140, 0xFF3C}, {0x2141, 0xFF5E}, {0x2142, 0x2225},
                                            {0x215D, 0xFF0D}, {0x2171, 0xFFE0}, {0x2172, 0xFFE1},
                                            {0x224C, 0xFFE2}};
  // A vendor_row of 0 means none, since codes start at row 0x21. designation goes in front of each
  // code because decode resets the converter, which forgets the set chosen before.
  const struct {
    const char *name;
    int set;
    Form form;
    std::string designation;         // The escape sequence in front of a code.
    std::map<int, int> differences;  // JIS code to the converter's code point
    int vendor_row;
  } converters[] = {
      {"ISO-2022-JP", UNL_JIS208, seven_bits, "\x1B$B", {{0x2140, 0xFF3C}}, 0},
      {"ISO-2022-JP-2", UNL_JIS212, seven_bits, "\x1B$(D", {{0x2237, 0xFF5E}}, 0},
      {"SHIFT_JIS", UNL_JIS208, shift, "", {{0x2140, 0xFF3C}}, 0},
      {"CP932", UNL_JIS208, shift, "", code_page_932, 0x2D},
  };
  for (const auto &[name, set, form, designation, differences, vendor_row] : converters) {
    const iconv_t decoder = iconv_open("UTF-16LE", name);
    const iconv_t encoder = iconv_open(name, "UTF-16LE");
    const iconv_t none = reinterpret_cast<iconv_t>(-1);
    if (decoder == none || encoder == none) {
      // GTEST_SKIP returns from the test, so whichever converter did open is closed first; the
      // entries after this one are then not tried either.
      if (decoder != none) iconv_close(decoder);
      if (encoder != none) iconv_close(encoder);
      GTEST_SKIP() << "No converter " << name;
    }
    int vendor_characters = 0;
    for (const int code : codesUpToRow(set == UNL_JIS208 ? 0x74 : 0x6D)) {
      const std::string bytes = designation + form(code);
      const int ours = unl_JisToUnicode(set, code);
      const int theirs = decode(decoder, bytes);
      if (const auto differing = differences.find(code); differing != differences.end()) {
        EXPECT_EQ(theirs, differing->second) << name << ' ' << code;
        // A listed difference has to be real: if the tables came to agree with the converter, its
        // entry would fail here.
        EXPECT_NE(ours, theirs) << name << ' ' << code;
      } else if (code >> 8 == vendor_row) {
        EXPECT_EQ(ours, 0) << name << ' ' << code;
        vendor_characters += theirs != 0;
      } else {
        EXPECT_EQ(ours, theirs) << name << ' ' << code;
        // The ASCII backslash has a byte of its own, and a designation is left at the end.
        if (ours != 0 && ours != 0x5C) {
          // Encoding has to give the very bytes that were decoded, and the converters with a
          // designation end with ESC ( B, the switch back to ASCII.
          EXPECT_EQ(encode(encoder, ours), designation.empty() ? bytes : bytes + "\x1B(B")
              << name << ' ' << code;
        }
      }
    }
    EXPECT_EQ(vendor_characters, vendor_row ? 83 : 0) << name;
    iconv_close(decoder);
    iconv_close(encoder);
  }
}
#endif

}  // namespace
}  // namespace vyx::testkit
