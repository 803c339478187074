// Numbers read from option values against the C library's conversions, over random bits in every
// form that snprintf writes, with the blanks, signs, zeros, long exponents and tails of hand-typed
// text.

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

// Reaches the library's number parser through its command line: each text becomes the value of an
// option "-n", and the tests compare the bits stored with what strtod() or strtoll() makes of the
// same text.
class NumberReading : public LibraryTest {
 protected:
  /// What an option of the type letter makes of the value `text` in a destination of 8 bytes that
  /// held `before`.
  uint64_t parsed(const char *type, const std::string &text, uint64_t before) {
    // Starts with a known pattern, so that the caller can tell a value that was stored from a
    // destination that was left alone, and see which of the 8 bytes were written.
    uint64_t destination = before;
    char *arguments[] = {const_cast<char *>("tool"), const_cast<char *>("-n"),
                         const_cast<char *>(text.c_str())};
    const UgnOption table[] = {{"n", type, nullptr, &destination, nullptr}, {}};
    int32_t count = 3;
    EXPECT_EQ(ugn_ParseCommandLine(0, table, &count, arguments), 0) << text;
    // The option and its value are taken out of the arguments even if the text holds no number,
    // which leaves the tool's name alone.
    EXPECT_EQ(count, 1) << text;
    return destination;
  }
};

// Comparing bits tells -0.0 from 0.0 and lets NaN equal itself, which comparing doubles would not.
uint64_t bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double doubleOf(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// VYX_RANDOM_STEPS replaces the number of rounds in both tests. Text that isn't a number counts as
// 0, and then no round runs.
int rounds(int normal) {
  const char *wanted = std::getenv("VYX_RANDOM_STEPS");
  return wanted ? std::atoi(wanted) : normal;
}

// The seed is fixed unless VYX_RANDOM_SEED gives another in decimal, so a failure comes back on
// the next run.
std::mt19937_64 seeded(uint64_t normal) {
  const char *wanted = std::getenv("VYX_RANDOM_SEED");
  return std::mt19937_64(wanted ? std::strtoull(wanted, nullptr, 10) : normal);
}

/// Whether a text has "0x" where its number begins, and no digit after it: then the C library's
/// "%lf", unlike strtod, finds no number, and nor does the parser.
bool lacksHexDigits(const std::string &text) {
  const size_t start = text.find_first_not_of(" \t\n\v\f\r");
  if (start == std::string::npos) return false;
  size_t at = text[start] == '+' || text[start] == '-' ? start + 1 : start;
  if (text.compare(at, 2, "0x") != 0 && text.compare(at, 2, "0X") != 0) return false;
  // Steps over the prefix and a point after it: "0x.p1" arrives at "p" and lacks digits, while
  // "0x.8p-1073" arrives at "8". At the end of the text the index meets the string's terminating
  // null, which is no digit either.
  at += text[at + 2] == '.' ? 3 : 2;
  return !std::isxdigit(static_cast<unsigned char>(text[at]));
}

/// `front` followed by `back`, built by appending, which every compiler's checks of overlap accept.
std::string joined(std::string_view front, std::string_view back) {
  std::string text;
  text.append(front).append(back);
  return text;
}

/// A random text that is a double, in part or not at all.
std::string randomDoubleText(std::mt19937_64 &random) {
  const auto below = [&](uint64_t n) { return static_cast<int>(random() % n); };
  // Texts at the edges of the format, which random bits would hardly hit. The first two lie on
  // either side of half the smallest subnormal, so one rounds to zero and the other up to
  // 4.9406564584124654e-324. Likewise 1.7976931348623158e308 still rounds to DBL_MAX, but with a
  // final 9 it overflows.
  static const char *const kWritten[] = {
      "2.4703282292062327e-324",
      "2.4703282292062328e-324",
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "1.7976931348623159e308",
      "4.9406564584124654e-324",
      "2.2250738585072011e-308",
      "2.2250738585072014e-308",
      "9007199254740993",
      "0.1e-0",
      "1e99999999999999999999",
      "1e-99999999999999999999",
      "0x1.fffffffffffff8p1023",
      "0x1.fffffffffffff7ffp1023",
      "0x0.00000000000008p-1022",
      "0x1p-1075",
      "0x1.000001p-1075",
      "0x.8p-1073",
      "inf",
      "INFINITY",
      "infinit",
      "nan",
      "NaN(12ab)",
      "nan(",
      ".",
      "e5",
      ".e5",
      "0x",
      "0x.p1",
      "+-1",
      "",
      "00000000000000000000000000000000000001.5e-5",
      "0.0000000000000000000000000000000000000000000000000000000000001e370"};
  if (below(10) == 0) return kWritten[below(std::size(kWritten))];

  // The shift varies the magnitude: from 12 on it clears the sign and the exponent, which leaves a
  // subnormal or zero with ever fewer bits.
  uint64_t bits = random() >> below(64);
  if (below(3) == 0) bits &= 0x800F'FFFF'FFFF'FFFF;  // subnormal
  double value = doubleOf(bits);
  if (below(4) == 0)
    value = static_cast<double>(random() % 1'000'000) * std::pow(10.0, below(60) - 30);
  // Infinity and NaN would print as words without digits to work on. The written list supplies
  // them instead.
  if (!std::isfinite(value)) value = DBL_MAX;

  static const char *const kForms[] = {"%.17g", "%.*e", "%.*f", "%a", "%.*a", "%A", "%g", "%.*G"};
  const char *form = kForms[below(std::size(kForms))];
  const int precision = below(4) ? below(20) : below(60);
  // Large enough for the longest form: "%.*f" writes DBL_MAX with 309 digits, a point and at most
  // 59 decimals.
  char buffer[1024];
  if (std::strchr(form, '*')) {
    std::snprintf(buffer, sizeof buffer, form, precision, value);
  } else {
    std::snprintf(buffer, sizeof buffer, form, value);
  }
  std::string text = buffer;

  // What people type around a number, or cut from one.
  const bool hexadecimal = text.find_first_of("xX") != std::string::npos;
  const size_t digits = text.find_first_not_of("+-");
  switch (below(12)) {
    case 0: text = joined(below(2) ? " " : " \t\n ", text); break;
    case 1: text = joined(text[0] == '-' ? "" : "+", text); break;
    case 2:
      // Zeros put before "0x" would end the number at the "x", so hexadecimal texts are left as
      // they are.
      if (!hexadecimal) {
        const std::string zeros(below(30), '0');
        text = joined(joined(text.substr(0, digits), zeros), text.substr(digits));
      }
      break;
    case 3: {
      // In hexadecimal "e" is a digit, so the exponent is found by its "p". Adding 2 passes the
      // letter and the sign that snprintf always writes: with three zeros "1e-05" becomes
      // "1e-00005".
      const size_t exponent = text.find_first_of(hexadecimal ? "pP" : "eE");
      if (exponent != std::string::npos) {
        const std::string zeros(below(25), '0');
        text = joined(joined(text.substr(0, exponent + 2), zeros), text.substr(exponent + 2));
      }
      break;
    }
    case 4: text.append(1, "xep.+-0 "[below(8)]); break;
    case 5: text.resize(below(static_cast<int>(text.size()) + 1)); break;
    case 6: text += below(2) ? "e+400" : "e-99999"; break;
    // After a text without an exponent, such as "12.5", this forces overflow or underflow. After
    // one that has an exponent it is a tail that must be ignored.
    case 7: text += below(2) ? "p+2000" : "p-1100"; break;
    case 8:
      if (text.starts_with("0.")) text.erase(0, 1);
      break;
    default: break;
  }
  return text;
}

TEST_F(NumberReading, DoublesAgreeWithTheCLibraryToTheLastBit) {
  constexpr uint64_t kBefore = 0x7FF4'0000'0000'0099;  // A NaN that no conversion gives.
  auto random = seeded(20261230);
  for (int round = rounds(20000); round > 0 && !HasFailure(); --round) {
    const std::string text = randomDoubleText(random);
    char *end = nullptr;
    const double expected = std::strtod(text.c_str(), &end);
    const uint64_t wanted =
        end == text.c_str() || lacksHexDigits(text) ? kBefore : bitsOf(expected);
    const uint64_t got = parsed("d", text, kBefore);
    // The payload of a NaN may differ between libraries, so only its sign is compared. As the
    // initial pattern is a NaN too, the bits must also have changed.
    if (std::isnan(expected) && end != text.c_str()) {
      EXPECT_TRUE(std::isnan(doubleOf(got)) && got != kBefore) << '"' << text << '"';
      EXPECT_EQ(std::signbit(doubleOf(got)), std::signbit(expected)) << '"' << text << '"';
    } else {
      EXPECT_EQ(got, wanted) << '"' << text << "\" gives " << std::hexfloat << doubleOf(got)
                             << " for " << expected;
    }
  }
}

TEST_F(NumberReading, IntegersAgreeWithTheCLibraryWithinTheirRange) {
  constexpr uint64_t kBefore = 0xA5A5'A5A5'5A5A'5A5A;
  auto random = seeded(20261231);
  const auto below = [&](uint64_t n) { return static_cast<int>(random() % n); };
  for (int round = rounds(20000); round > 0 && !HasFailure(); --round) {
    std::string text;
    if (below(3)) text.append(std::string(below(2), ' ')).append(below(2) ? "\t" : "");
    if (below(2)) text += "+-"[below(2)];
    if (below(4) == 0) text.append(below(12), '0');
    for (int length = below(4) ? below(12) : below(40); length > 0; --length)
      text += "0123456789"[below(10)];
    if (below(3) == 0) text.append(1, "x.e:-+ 9"[below(8)]).append(std::to_string(below(100)));
    if (below(20) == 0) text = std::to_string(INT32_MIN + below(3) - 1);
    // Gives 2147483646, 2147483647 or 2147483648, the last being one past the range.
    if (below(20) == 0) text = std::to_string(INT32_MAX + int64_t{below(3)} - 1);

    char *end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // A value out of range becomes the nearest limit. strtoll() does the same at 64 bits, so even
    // 39 digits end up at the right one.
    const auto nearest = static_cast<uint32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
    // Just the low four bytes may change: "-1" gives 0xA5A5A5A5FFFFFFFF, and "2147483648" gives
    // 0xA5A5A5A57FFFFFFF. A parser that stored 8 bytes would destroy the upper half.
    const uint64_t wanted =
        end == text.c_str() ? kBefore : (kBefore & ~uint64_t{UINT32_MAX}) | nearest;
    for (const char *type : {"i", "l"}) {
      EXPECT_EQ(parsed(type, text, kBefore), wanted) << type << " \"" << text << '"';
    }
  }
}

}  // namespace
}  // namespace vyx::testkit
