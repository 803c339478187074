// Random texts, valid and broken, against a plain reading of the two encodings and, where the C
// library has one, its own converter.

#if __has_include(<iconv.h>)
#include <iconv.h>
#endif

#include <cstdlib>
#include <optional>
#include <random>

#include "testkit/library_test.h"
#include "tests/unl/charmap.h"

namespace vyx::testkit {
namespace {

using Units = std::vector<uint16_t>;

/// Runs of a few seconds at most; VYX_TEST_ROUNDS asks for more.
int rounds(int normal) {
  const char *wanted = std::getenv("VYX_TEST_ROUNDS");
  return wanted ? std::atoi(wanted) : normal;
}

// ---- The reference: the table of well-formed byte sequences, written out --------------------

/// The shortest form of a code point.
std::string encode8(char32_t value) {
  // The value is not checked, so a surrogate would come out as three bytes like its neighbours.
  // For 0x20AC the third branch adds 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, which is E2 82 AC.
  std::string bytes;
  const auto add = [&](unsigned byte) { bytes += static_cast<char>(byte); };
  if (value < 0x80) {
    add(value);
  } else if (value < 0x800) {
    add(0xC0 | value >> 6), add(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    add(0xE0 | value >> 12), add(0x80 | (value >> 6 & 0x3F)), add(0x80 | (value & 0x3F));
  } else {
    add(0xF0 | value >> 18), add(0x80 | (value >> 12 & 0x3F)), add(0x80 | (value >> 6 & 0x3F));
    add(0x80 | (value & 0x3F));
  }
  return bytes;
}

// Appends to what the units already hold. A value from 0x10000 on becomes a pair: 0x1F600 less
// 0x10000 is 0xF600, whose top ten bits 0x3D give 0xD83D, and the low ten bits 0x200 give 0xDE00.
// The low half needs no subtraction, as 0x10000 has no bit among the lowest ten.
void encode16(char32_t value, Units &units) {
  if (value < 0x10000) {
    units.push_back(static_cast<uint16_t>(value));
  } else {
    units.push_back(static_cast<uint16_t>(0xD800 + ((value - 0x10000) >> 10)));
    units.push_back(static_cast<uint16_t>(0xDC00 + (value & 0x3FF)));
  }
}

/// The characters of a well-formed text, or nothing.
std::optional<std::vector<char32_t>> decode8(const std::string &text) {
  std::vector<char32_t> values;
  // Past the end this reads as 0, which is no continuation byte, so a text that stops inside a
  // character fails the range check below without a length check of its own.
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<uint8_t>(text[i]) : 0; };
  for (size_t i = 0; i < text.size();) {
    const uint8_t lead = byte(i);
    int length = 0;
    // Four leads narrow this range: after 0xE0 and 0xF0 a smaller second byte would spell a value
    // that fits a shorter form, after 0xED a larger one would spell a surrogate, and after 0xF4 a
    // larger one would pass 0x10FFFF.
    uint8_t low = 0x80, high = 0xBF;  // The range of the second byte.
    if (lead < 0x80)
      length = 1;
    else if (lead >= 0xC2 && lead <= 0xDF)
      length = 2;
    else if (lead == 0xE0)
      length = 3, low = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC)
      length = 3;
    else if (lead == 0xED)
      length = 3, high = 0x9F;
    else if (lead >= 0xEE && lead <= 0xEF)
      length = 3;
    else if (lead == 0xF0)
      length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3)
      length = 4;
    else if (lead == 0xF4)
      length = 4, high = 0x8F;
    else
      return std::nullopt;

    // The shifted mask leaves 0x1F, 0x0F or 0x07 for leads of two, three or four bytes. A single
    // byte is taken whole, since 0x7F >> 1 would drop its bit 6.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const uint8_t next = byte(i + k);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return std::nullopt;
      value = value << 6 | (next & 0x3F);
    }
    values.push_back(value);
    i += length;
  }
  return values;
}

// A surrogate is accepted only as a high one with a low one right after it; any other refuses the
// whole text, and so does a high one at the end.
std::optional<std::vector<char32_t>> decode16(const Units &units) {
  std::vector<char32_t> values;
  for (size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xDC00 && unit < 0xE000) return std::nullopt;
    if (unit < 0xD800 || unit >= 0xE000) {
      values.push_back(unit);
      continue;
    }
    if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] >= 0xE000) {
      return std::nullopt;
    }
    // The increment steps over the low half, which the loop would otherwise meet as a stray one.
    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    values.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00));
  }
  return values;
}

/// What the quiet check of the structure sees: bytes, characters, whether it passes, and whether
/// the text ends inside a character.
struct Structure {
  uint64_t bytes = 0, characters = 0;
  bool passes = true, unfinished = false;
};

// Looks at the pattern of lead and continuation bytes alone, so ED A0 80 passes as one character
// although decode8() refuses it. At a byte that cannot stand where it is, the counts keep what
// came before: 'a', 0xC3, 'z' gives 2 bytes and 1 character.
Structure structure8(std::string_view text) {
  Structure seen;
  int pending = 0;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    const bool continuation = byte >= 0x80 && byte <= 0xBF;
    if (pending > 0) {
      if (!continuation) return seen.passes = false, seen;
      --pending;
    } else if (byte >= 0xC0 && byte <= 0xDF) {
      pending = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      pending = 2;
    } else if (byte >= 0xF0 && byte <= 0xF7) {
      pending = 3;
    } else if (byte >= 0x80) {
      return seen.passes = false, seen;
    }
    ++seen.bytes;
    if (pending == 0) ++seen.characters;
  }
  seen.unfinished = pending > 0;
  return seen;
}

Structure structure16(const Units &units) {
  Structure seen;
  bool pending = false;
  for (const uint16_t unit : units) {
    const bool high = unit >= 0xD800 && unit < 0xDC00;
    const bool low = unit >= 0xDC00 && unit < 0xE000;
    // One comparison covers both breaks: a low half with no high one before it, and a high half
    // followed by something else.
    if (pending != low) return seen.passes = false, seen;
    pending = high;
    seen.bytes += 2;
    if (!pending) ++seen.characters;
  }
  seen.unfinished = pending;
  return seen;
}

// ---- Random texts ---------------------------------------------------------------------------

class Texts {
 public:
  // One seed gives the same texts on each run with the same standard library, so a failing round
  // can be repeated. A draw added anywhere changes the texts after it.
  explicit Texts(uint32_t seed) : random_(seed) {}

  // The bounds of the distribution are inclusive, hence n - 1, and n must be at least 1.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  char32_t character() {
    // Neither table holds 0, which would end a text, nor a surrogate, which has no valid encoding,
    // so a drawn character is well formed in both encodings.
    static constexpr char32_t kEdges[] = {0x01,    0x7F,    0x80,    0x7FF,    0x800,
                                          0xD7FF,  0xE000,  0xFFFD,  0xFFFE,   0xFFFF,
                                          0x10000, 0x1F600, 0xFFFFF, 0x100000, 0x10FFFF};
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {0x01, 0x7F}, {0x80, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFF}, {0x10000, 0x10FFFF}};
    // A quarter of the draws take an edge. The others choose a range first and then a value in it,
    // so the 127 ASCII values come up as often as the million or so above 0xFFFF.
    if (below(4) == 0) return kEdges[below(std::size(kEdges))];
    const auto [low, high] = kRanges[below(std::size(kRanges))];
    return low + below(static_cast<int>(high - low + 1));
  }

  /// Bytes that break a UTF-8 text, each in its own way.
  std::string fault8() {
    const auto any = [&](int low, int high) {
      return static_cast<char>(low + below(high - low + 1));
    };
    const auto trail = [&] { return any(0x80, 0xBF); };
    switch (below(9)) {
      case 0: return {trail()};                                             // stray continuation
      case 1: return {any(0xC0, 0xC1), trail()};                            // overlong pair
      case 2: return {'\xE0', any(0x80, 0x9F), trail()};                    // overlong triple
      case 3: return {'\xED', any(0xA0, 0xBF), trail()};                    // surrogate
      case 4: return {'\xF0', any(0x80, 0x8F), trail(), trail()};           // overlong quadruple
      case 5: return {any(0xF4, 0xF7), any(0x90, 0xBF), trail(), trail()};  // past U+10FFFF
      case 6: return {any(0xF8, 0xFF)};                                     // no such lead
      case 7: return encode8(character()).substr(0, 1);  // a lead alone, or an ASCII byte
      default: {
        // From 0x800 on a character has at least three bytes, and the cut keeps at least the first
        // and drops at least the last of them.
        std::string bytes = encode8(0x800 + below(0x10FFFF - 0x800));
        return bytes.substr(0, 1 + below(static_cast<int>(bytes.size()) - 1));  // cut short
      }
    }
  }

  std::string text8() {
    std::string text;
    const int faults = below(3) == 0 ? 1 + below(2) : 0;
    const int length = below(12);
    for (int i = 0; i < length; ++i) text += encode8(character());
    // The place is any byte offset, so a fault may also split a valid character in two.
    for (int i = 0; i < faults; ++i)
      text.insert(below(static_cast<int>(text.size()) + 1), fault8());
    if (below(8) == 0) text += fault8();  // at the very end
    return text;
  }

  // The text has no terminator and no zero unit, so a caller appends one before the library reads
  // it. A surrogate drawn beside a fitting one makes a valid pair, and the reference decides which
  // it is.
  Units text16() {
    Units units;
    const int length = below(12);
    for (int i = 0; i < length; ++i) {
      if (below(10) == 0) {
        units.push_back(static_cast<uint16_t>(0xD800 + below(0x800)));  // any lone surrogate
      } else {
        encode16(character(), units);
      }
    }
    return units;
  }

 private:
  std::mt19937 random_;
};

template <typename Unit>
std::string hex(const Unit &units) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const auto unit : units) {
    const auto value = static_cast<std::make_unsigned_t<std::decay_t<decltype(unit)>>>(unit);
    // Starts at the top four bits: shift 4 for a byte, which gives two digits, and 12 for a 16-bit
    // unit, which gives four.
    for (int shift = 8 * sizeof value - 4; shift >= 0; shift -= 4)
      text += kDigits[value >> shift & 0xF];
    text += ' ';
  }
  return text;
}

// expectOutcome() tells three outcomes apart: broken structure, which is refused without a report
// and leaves the result alone; sound structure with a forbidden or unfinished character, which
// sets the result to null and reports one error; and success. Each test adds its own offset to the
// seed, so that they draw different texts.
class UtfRandom : public LibraryTest {
 protected:
  /// Checks one outcome of a conversion against what the reference expects of its source.
  template <typename Result, typename Expected>
  void expectOutcome(const Structure &seen, bool well_formed, int status, Result *result,
                     Result *untouched, const Expected &expected, const std::string &what) {
    if (!seen.passes) {
      EXPECT_EQ(status, UNL_CONVERSION_ERR) << what;
      EXPECT_EQ(result, untouched) << what;
      EXPECT_THAT(takeErrors(), IsEmpty()) << what;
    } else if (!well_formed) {
      EXPECT_EQ(status, UNL_CONVERSION_ERR) << what;
      EXPECT_EQ(result, nullptr) << what;
      EXPECT_THAT(takeErrors(), ElementsAre(UNL_CONVERSION_ERR)) << what;
    } else {
      ASSERT_EQ(status, 0) << what;
      ASSERT_NE(result, nullptr) << what;
      EXPECT_EQ(std::basic_string_view(result), expected) << what;
      EXPECT_THAT(takeErrors(), IsEmpty()) << what;
    }
    // The untouched pointer is the address of a local variable of the caller and must not be
    // freed; a null result may be.
    if (result != untouched) std::free(result);
  }

  static constexpr uint32_t kSeed = 20261229;
};

TEST_F(UtfRandom, Utf8ConvertsAsTheReferenceDecodesAndCountsAsItsStructure) {
  Texts texts(kSeed);
  for (int round = rounds(3000); round > 0; --round) {
    const std::string text = texts.text8();
    const std::string what = hex(text);

    const Structure seen = structure8(text);
    // At most 11 characters and 3 faults of up to 4 bytes make 56 bytes, so 99 is never a right
    // count here and shows one that was not written, also after a refusal.
    uint64_t bytes = 99, characters = 99;
    EXPECT_EQ(unl_UTF8Length(text.c_str(), nullptr, &bytes, &characters),
              seen.passes ? 0 : UNL_CONVERSION_ERR)
        << what;
    EXPECT_EQ(bytes, seen.bytes) << what;
    EXPECT_EQ(characters, seen.characters) << what;

    const auto values = decode8(text);
    std::u16string expected;
    if (values) {
      Units units;
      for (const char32_t value : *values) encode16(value, units);
      expected.assign(units.begin(), units.end());
    }
    uint16_t sentinel = 0;
    uint16_t *result = &sentinel;
    const int status = unl_StrUTF8ToUTF16(0, text.c_str(), &result);
    expectOutcome(seen, values.has_value(), status, reinterpret_cast<char16_t *>(result),
                  reinterpret_cast<char16_t *>(&sentinel), std::u16string_view(expected), what);
  }
}

TEST_F(UtfRandom, Utf16ConvertsAsTheReferenceDecodesAndCountsAsItsStructure) {
  Texts texts(kSeed + 1);
  for (int round = rounds(3000); round > 0; --round) {
    Units units = texts.text16();
    const std::string what = hex(units);

    const Structure seen = structure16(units);
    const auto values = decode16(units);
    std::string expected;
    if (values) {
      for (const char32_t value : *values) expected += encode8(value);
    }
    // Appended only now, since structure16() and decode16() would take the terminator for a
    // character.
    units.push_back(0);
    uint64_t bytes = 99, characters = 99;
    EXPECT_EQ(unl_UTF16Length(units.data(), nullptr, &bytes, &characters),
              seen.passes ? 0 : UNL_CONVERSION_ERR)
        << what;
    EXPECT_EQ(bytes, seen.bytes) << what;
    EXPECT_EQ(characters, seen.characters) << what;

    char sentinel = 0;
    char *result = &sentinel;
    const int status = unl_StrUTF16ToUTF8(0, units.data(), &result);
    expectOutcome(seen, values.has_value(), status, result, &sentinel, std::string_view(expected),
                  what);
  }
}

TEST_F(UtfRandom, CountsStopAtAGivenEndAndTakeNulBytesAsCharacters) {
  Texts texts(kSeed + 2);
  for (int round = rounds(2000); round > 0; --round) {
    std::string text = texts.text8();
    text.insert(texts.below(static_cast<int>(text.size()) + 1), 1, '\0');
    // The end may be 0, the full size or a point inside a character, whose bytes then count while
    // the character does not.
    const size_t end = texts.below(static_cast<int>(text.size()) + 1);
    const Structure seen = structure8(std::string_view(text).substr(0, end));
    uint64_t bytes = 99, characters = 99;
    EXPECT_EQ(unl_UTF8Length(text.data(), text.data() + end, &bytes, &characters),
              seen.passes ? 0 : UNL_CONVERSION_ERR)
        << hex(text) << end;
    EXPECT_EQ(bytes, seen.bytes) << hex(text) << end;
    EXPECT_EQ(characters, seen.characters) << hex(text) << end;

    Units units = texts.text16();
    units.insert(units.begin() + texts.below(static_cast<int>(units.size()) + 1), 0);
    // An end that lies inside a unit counts only the whole units before it.
    const size_t end_byte = texts.below(static_cast<int>(2 * units.size()) + 1);
    const Structure seen16 = structure16(Units(units.begin(), units.begin() + end_byte / 2));
    EXPECT_EQ(unl_UTF16Length(units.data(), reinterpret_cast<const char *>(units.data()) + end_byte,
                              &bytes, &characters),
              seen16.passes ? 0 : UNL_CONVERSION_ERR)
        << hex(units) << end_byte;
    EXPECT_EQ(bytes, seen16.bytes) << hex(units) << end_byte;
    EXPECT_EQ(characters, seen16.characters) << hex(units) << end_byte;
  }
}

/// What a dump prints: each unit up to the first that cannot stand there, a line for each
/// character, then the terminator, if one ends the text, and the counts.
template <typename Unit>
std::string expectedDump(const std::vector<Unit> &units, bool terminated,
                         Structure (*scan)(const std::vector<Unit> &)) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    out += hex(std::vector<Unit>{units[i]});
    // The prefix is scanned anew for each unit. The output stops right after the first unit that
    // breaks the structure, with no counts, and a unit that completes a character ends the line.
    const Structure before = scan({units.begin(), units.begin() + static_cast<ptrdiff_t>(i + 1)});
    if (!before.passes) return out;
    if (!before.unfinished) out += '\n';
  }
  const Structure seen = scan(units);
  // The terminator has no space after it and counts as one unit and one character. An unfinished
  // character stays on its line: a lone 0xC3 with a terminator gives "C3 00" and then 2 bytes and
  // 1 character.
  if (terminated) out += std::string(2 * sizeof(Unit), '0') + '\n';
  return out + "bytes: " + std::to_string(seen.bytes + terminated * sizeof(Unit)) +
         " chars: " + std::to_string(seen.characters + terminated) + '\n';
}

Structure structure8Bytes(const std::vector<unsigned char> &bytes) {
  return structure8({reinterpret_cast<const char *>(bytes.data()), bytes.size()});
}

TEST_F(UtfRandom, DumpsPrintEveryUnitUpToTheFirstThatCannotStandThere) {
  Texts texts(kSeed + 4);
  for (int round = rounds(100); round > 0; --round) {
    const std::string text = texts.text8();
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    // Odd rounds let the dump find the terminator; even rounds give an end right before it, so the
    // terminator is neither printed nor counted.
    const bool terminated = round % 2;
    int status = -1;
    const std::string printed = stdoutOf([&] {
      status = unl_DebugDumpUTF8(reinterpret_cast<const unsigned char *>(text.c_str()),
                                 terminated ? nullptr : text.c_str() + text.size());
    });
    EXPECT_EQ(status, structure8(text).passes ? 0 : UNL_CONVERSION_ERR) << hex(text);
    EXPECT_EQ(printed, expectedDump(bytes, terminated, structure8Bytes)) << hex(text);

    Units units = texts.text16();
    const Units whole = units;
    units.push_back(0);
    const std::string printed16 = stdoutOf(
        [&] { status = unl_DebugDumpUTF16(units.data(), terminated ? nullptr : &units.back()); });
    EXPECT_EQ(status, structure16(whole).passes ? 0 : UNL_CONVERSION_ERR) << hex(whole);
    EXPECT_EQ(printed16, expectedDump(whole, terminated, structure16)) << hex(whole);
  }
}

#if __has_include(<iconv.h>)
/// The C library's conversion of a whole text, or nothing if it refuses it.
std::optional<std::string> iconvText(const char *to, const char *from, std::string text) {
  const iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Enough for both directions used here: UTF-8 at most doubles in UTF-16, and two bytes of UTF-16
  // become at most three.
  std::string out(4 * text.size() + 4, '\0');
  char *in = text.data();
  char *next = out.data();
  size_t in_left = text.size(), out_left = out.size();
  const size_t done = iconv(converter, &in, &in_left, &next, &out_left);
  iconv_close(converter);
  // iconv() moves the pointers and counts down what is left, so a rest in in_left is unconverted
  // input, and the length written is the size less out_left.
  if (done == static_cast<size_t>(-1) || in_left != 0) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

TEST_F(UtfRandom, AgreesWithTheCLibraryOnWhatItAcceptsAndWhatItMakes) {
  if (!iconvText("UTF-16LE", "UTF-8", "a")) GTEST_SKIP() << "No converter between UTFs";
  Texts texts(kSeed + 3);
  for (int round = rounds(1500); round > 0; --round) {
    const std::string text = texts.text8();
    const auto theirs = iconvText("UTF-16LE", "UTF-8", text);
    uint16_t *result = nullptr;
    const int status = unl_StrUTF8ToUTF16(0, text.c_str(), &result);
    ASSERT_EQ(status == 0, theirs.has_value()) << hex(text);
    if (theirs) {
      std::string ours;
      // Low byte first, as UTF-16LE holds it without a byte order mark: 0x20AC becomes AC 20.
      for (const uint16_t *unit = result; *unit; ++unit) {
        ours += {static_cast<char>(*unit & 0xFF), static_cast<char>(*unit >> 8)};
      }
      EXPECT_EQ(ours, *theirs) << hex(text);
    }
    std::free(result);
    takeErrors();

    Units units = texts.text16();
    std::string little;
    for (const uint16_t unit : units) {
      little += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    }
    const auto back = iconvText("UTF-8", "UTF-16LE", little);
    units.push_back(0);
    char *bytes = nullptr;
    ASSERT_EQ(unl_StrUTF16ToUTF8(0, units.data(), &bytes) == 0, back.has_value()) << hex(units);
    if (back) {
      EXPECT_EQ(std::string(bytes), *back) << hex(units);
    }
    std::free(bytes);
    takeErrors();
  }
}

TEST_F(UtfRandom, EveryCodePointOfTheCLibrarysCharmapConvertsBothWays) {
  const auto lines = readCharmap("UTF-8.gz");
  if (lines.empty()) GTEST_SKIP() << "No charmap";
  std::string bytes;
  Units units;
  std::vector<char32_t> values;
  for (const auto &[first, last, first_bytes] : lines) {
    if (first == 0) continue;  // It would end the text.
    std::string next = first_bytes;
    for (char32_t value = first; value <= last; ++value) {
      bytes += next;
      encode16(value, units);
      values.push_back(value);
      // The bytes of the next code point: the continuation bytes count up from 0x80 to 0xBF.
      for (size_t i = next.size() - 1; i > 0 && ++next[i] == '\xC0'; --i) {
        // Carries into the byte before: E2 82 BF becomes E2 83 80, and E2 BF BF becomes E3 80 80.
        // A one-byte sequence does not enter the loop, so a line of ASCII must hold a single code
        // point, and a range must not cross into a longer form.
        next[i] = '\x80';
        if (i == 1) ++next[0];
      }
    }
  }
  ASSERT_EQ(uint32_t{values.back()}, 0x10FFFDu);

  uint64_t byte_count = 0, characters = 0;
  EXPECT_EQ(unl_UTF8Length(bytes.c_str(), nullptr, &byte_count, &characters), 0);
  EXPECT_EQ(byte_count, bytes.size());
  EXPECT_EQ(characters, values.size());
  units.push_back(0);
  EXPECT_EQ(unl_UTF16Length(units.data(), nullptr, &byte_count, &characters), 0);
  EXPECT_EQ(byte_count, 2 * (units.size() - 1));
  EXPECT_EQ(characters, values.size());

  uint16_t *converted = nullptr;
  ASSERT_EQ(unl_StrUTF8ToUTF16(0, bytes.c_str(), &converted), 0);
  // The terminator is compared too. A result that ends early differs there from a non-zero unit,
  // so the comparison stops before it reads past the result. The message gives the index of the
  // first difference instead of the texts.
  const auto wrong_unit = std::mismatch(units.begin(), units.end(), converted);
  EXPECT_TRUE(wrong_unit.first == units.end()) << "unit " << wrong_unit.first - units.begin();
  std::free(converted);

  char *text = nullptr;
  ASSERT_EQ(unl_StrUTF16ToUTF8(0, units.data(), &text), 0);
  const auto wrong_byte = std::mismatch(bytes.begin(), bytes.end() + 1, text);
  EXPECT_TRUE(wrong_byte.first == bytes.end() + 1) << "byte " << wrong_byte.first - bytes.begin();
  std::free(text);
}
#endif

}  // namespace
}  // namespace vyx::testkit
