// The number text of random values, read back by the C library and laid out again by its rules.

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

int rounds(int normal) {
  const char *wanted = std::getenv("VYX_TEST_ROUNDS");
  return wanted ? std::atoi(wanted) : normal;
}

/// The parts of a number text: its sign, its significant digits and the exponent of the first.
struct Parts {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

/// Reads a text in either form; fails the test where it is neither.
Parts partsOf(const std::string &text) {
  Parts parts;
  size_t at = 0;
  if (text[at] == '-') parts.negative = true, ++at;
  const size_t point = text.find('.', at);
  const size_t d = text.find('D', at);
  EXPECT_TRUE(point != std::string::npos && d != std::string::npos && point < d) << text;
  if (point == std::string::npos || d == std::string::npos) return parts;
  const std::string whole = text.substr(at, point - at);
  const std::string fraction = text.substr(point + 1, d - point - 1);
  const int written = std::atoi(text.c_str() + d + 1);
  EXPECT_EQ(text.substr(d + 1), std::to_string(written)) << text;
  EXPECT_FALSE(fraction.empty()) << text;
  EXPECT_TRUE((whole + fraction).find_first_not_of("0123456789") == std::string::npos) << text;

  const std::string all = whole + fraction;
  const size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return parts;
  parts.exponent = written + static_cast<int>(whole.size()) - 1 - static_cast<int>(first);
  parts.digits = all.substr(first);
  parts.digits.erase(parts.digits.find_last_not_of('0') + 1);
  return parts;
}

/// The layout that the digits and the exponent call for.
std::string layout(const Parts &parts) {
  std::string text = parts.negative ? "-" : "";
  const std::string &digits = parts.digits;
  const int e = parts.exponent;
  const int s = static_cast<int>(digits.size());
  const auto tail = [](std::string fraction) { return fraction.empty() ? "0" : fraction; };
  if (e >= 0 && e <= 13) {
    std::string padded = digits + std::string(std::max(e + 1 - s, 0), '0');
    return text + padded.substr(0, e + 1) + '.' + tail(padded.substr(e + 1)) + "D0";
  }
  if (e < 0 && -e - 1 + s <= 15) return text + '.' + std::string(-e - 1, '0') + digits + "D0";
  return text + digits.substr(0, 1) + '.' + tail(digits.substr(1)) + 'D' + std::to_string(e);
}

/// The value of a text, read by the C library with its D turned into an e. In long double, as
/// the digits of the largest values may lie beyond the range of a double.
long double valueOf(std::string text) {
  text[text.find('D')] = 'e';
  return std::strtold(text.c_str(), nullptr);
}

TEST(FormatDouble, RandomValuesReadBackCloselyAndAreLaidOutByTheirDigits) {
  // Every power of ten and its neighbours, where the form and the exponent change, and then random
  // values.
  std::vector<double> edges = {DBL_MIN, DBL_TRUE_MIN, DBL_MAX, 1e14 - 0.01, 9.999999999999999e13};
  for (int power = -323; power <= 308; ++power) {
    const double exact = std::strtod(("1e" + std::to_string(power)).c_str(), nullptr);
    for (const double value : {exact, std::nextafter(exact, 0.0), std::nextafter(exact, DBL_MAX)}) {
      edges.insert(edges.end(), {value, -value, value * 9.5, value * 9.9999999999999});
    }
  }
  std::mt19937_64 random(20261229);
  for (int round = rounds(20000) + static_cast<int>(edges.size()); round > 0; --round) {
    double value;
    if (!edges.empty()) {
      value = edges.back();
      edges.pop_back();
      if (!std::isfinite(value) || value == 0) continue;
    } else if (round % 2) {
      const uint64_t bits = random();
      std::memcpy(&value, &bits, sizeof value);
      if (!std::isfinite(value) || value == 0) continue;
    } else {  // few digits, near the choice between the forms
      const double digits = static_cast<double>(random() % 1'000'000'000);
      value = digits * std::pow(10.0, static_cast<int>(random() % 50) - 30);
      if (random() % 2) value = -value;
      if (value == 0) continue;
    }

    char buffer[UGN_DOUBLE_TEXT_SIZE];
    std::memset(buffer, '?', sizeof buffer);
    const int status = ugn_FormatDouble(value, buffer);
    const std::string text(buffer);
    ASSERT_LE(text.size(), 22u) << value;
    for (size_t i = text.size(); i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0) << value;

    const Parts parts = partsOf(text);
    ASSERT_FALSE(parts.digits.empty()) << text;
    EXPECT_LE(parts.digits.size(), 15u) << text;
    EXPECT_EQ(parts.negative, value < 0) << text;
    EXPECT_EQ(layout(parts), text) << std::hexfloat << value;

    // Below 1e-307 the exponent stops there, and so may it just above, where the scaling has
    // rounded the value down past a power of ten.
    const bool clamped = status == UGN_MINEXP_ERR;
    EXPECT_EQ(clamped, std::fabs(value) < 1e-307 * (clamped ? 1 + 1e-13 : 1))
        << std::hexfloat << value << " " << status;
    if (clamped) {
      EXPECT_EQ(parts.exponent, -307) << text;
      continue;
    }
    // Fifteen digits, and the rounding of one multiplication for each power of ten.
    const long double error = std::fabs(valueOf(text) - value) / std::fabs(value);
    EXPECT_LE(error, 5e-15 + (std::abs(parts.exponent) + 2) * 2.3e-16)
        << std::hexfloat << value << " " << text;
  }
}

/// The text that the fixed steps give: scaling by 0.1 or 10 one power at a time, the digits in two
/// truncated groups with the second rounded, then the choice of form. Stored texts are compared, so
/// every digit of it counts, not only the value that it reads back as.
std::string stepByStep(double value, int &status) {
  status = 0;
  if (value == 0) return "0.0D0";
  double a = std::fabs(value);
  int e = 0;
  while (a >= 10) ++e, a *= 0.1;
  if (e > 308) e = 308, status = UGN_MAXEXP_ERR;
  while (a < 1) --e, a *= 10;
  if (e < -307) e = -307, status = UGN_MINEXP_ERR;

  const double scaled = a * 1e7;
  auto high = static_cast<int64_t>(scaled);
  const double rest = (scaled - static_cast<double>(high)) * 1e7;
  auto low = static_cast<int64_t>(rest);
  if (rest - static_cast<double>(low) >= 0.5 && ++low == 10'000'000) {
    low = 0;
    if (++high == 100'000'000) high = 10'000'000, ++e;
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08lld%07lld", static_cast<long long>(high),
                static_cast<long long>(low));
  std::string digits = buffer;

  std::string text = value < 0 ? "-" : "";
  const auto withoutTrailingZeros = [](std::string part) {
    part.erase(part.find_last_not_of('0') + 1);
    return part;
  };
  if (e >= 0) {
    const int whole = e <= 13 ? e + 1 : 1;
    const std::string fraction = withoutTrailingZeros(digits.substr(whole));
    text += digits.substr(0, whole) + '.' + (fraction.empty() ? "0" : fraction) + 'D';
    return text + (e <= 13 ? "0" : std::to_string(e));
  }
  digits = withoutTrailingZeros(digits);
  const int zeros = -e - 1;
  if (zeros + static_cast<int>(digits.size()) <= 15) {
    return text + '.' + std::string(zeros, '0') + digits + "D0";
  }
  const std::string fraction = digits.size() == 1 ? "0" : digits.substr(1);
  return text + digits[0] + '.' + fraction + 'D' + std::to_string(e);
}

TEST(FormatDouble, EveryDigitIsThatOfTheScalingStepByStep) {
  std::vector<double> values = {DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 1e308, 1e-307, 9.5e-308};
  for (int power = -324; power <= 308; ++power) {
    const double exact = std::pow(10.0, power);
    for (const double value : {exact, std::nextafter(exact, 0.0), std::nextafter(exact, DBL_MAX),
                               exact * 9.999999999999995, exact * 0.99999999999999995}) {
      values.insert(values.end(), {value, -value});
    }
  }
  std::mt19937_64 random(20261230);
  for (int round = rounds(30000); round > 0; --round) {
    uint64_t bits = random();
    if (round % 3 == 0) bits &= 0x800F'FFFF'FFFF'FFFF;  // subnormal
    double value;
    std::memcpy(&value, &bits, sizeof value);
    values.push_back(value);
  }
  for (const double value : values) {
    if (!std::isfinite(value)) continue;
    char text[UGN_DOUBLE_TEXT_SIZE];
    int status = 0;
    const std::string expected = stepByStep(value, status);
    ASSERT_EQ(ugn_FormatDouble(value, text), status) << std::hexfloat << value;
    ASSERT_EQ(text, expected) << std::hexfloat << value;
  }
}

}  // namespace
}  // namespace vyx::testkit
