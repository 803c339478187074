// Number text with a D exponent, and the orders of numbers.

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>

#include <vyx/ugn.h>

#include "support/compare.h"
#include "support/format.h"

namespace vyx::ugn {
namespace {

constexpr int kDigits = 15;
constexpr int kMinExponent = -307;

/// The digits are taken in two groups, of which the second has seven.
constexpr int32_t kGroup = 10'000'000;

/// The number d.ddd... times ten to the exponent.
struct Decimal {
  int64_t digits;  ///< Exactly kDigits of them.
  int exponent;
};

/// Rounds a value in [1, 10) to kDigits digits, or to one more if that reaches 10.
int64_t digitsOf(double scaled) {
  const auto high = static_cast<int64_t>(scaled * kGroup);
  const double rest = (scaled * kGroup - static_cast<double>(high)) * kGroup;
  const auto low = static_cast<int64_t>(rest);
  return high * kGroup + low + (rest - static_cast<double>(low) >= 0.5);
}

/// Callers compare these texts, so the rounding errors of scaling step by step belong to the
/// format.
Decimal toDecimal(double magnitude, int &status) {
  int exponent = 0;
  for (; magnitude >= 10; ++exponent) magnitude *= 0.1;
  for (; magnitude < 1; --exponent) magnitude *= 10;
  if (exponent < kMinExponent) {
    exponent = kMinExponent;
    status = UGN_MINEXP_ERR;
  }
  const int64_t digits = digitsOf(magnitude);
  const bool carried = digits >= int64_t{10} * kGroup * kGroup;
  return {carried ? digits / 10 : digits, exponent + carried};
}

/// The digits behind the point, of which there is at least one, and the exponent.
void appendTail(Text &out, std::string_view fraction, int exponent) {
  out.append(fraction.empty() ? "0" : fraction);
  appendFormat(out, "D%d", exponent);
}

/// In fixed form wherever kDigits digits can hold that, with one of them behind the point.
void appendDecimal(Text &out, Decimal number) {
  std::array<char, kDigits> buffer;
  std::to_chars(buffer.begin(), buffer.end(), number.digits);
  const std::string_view digits(buffer.data(), kDigits);
  const auto significant = static_cast<int>(digits.find_last_not_of('0') + 1);
  const int zeros = -number.exponent - 1;

  if (number.exponent < 0 && zeros + significant <= kDigits) {
    out.append('.').append('0', zeros);
    return appendTail(out, digits.substr(0, significant), 0);
  }
  const bool fixed = number.exponent >= 0 && number.exponent < kDigits - 1;
  const int whole = fixed ? number.exponent + 1 : 1;
  out.append(digits.substr(0, whole)).append('.');
  appendTail(out, digits.substr(whole, std::max(significant - whole, 0)),
             fixed ? 0 : number.exponent);
}

}  // namespace
}  // namespace vyx::ugn

using namespace vyx;
using namespace vyx::ugn;

int ugn_FormatDouble(double value, char *text) {
  int status = 0;
  if (std::isnan(value)) status = UGN_BAD_FLOAT;
  if (std::isinf(value)) status = UGN_MAXEXP_ERR;

  Text number;  // Too short ever to need memory.
  if (value == 0 || std::isnan(value)) {
    number.append("0.0D0");
  } else {
    if (value < 0) number.append('-');
    appendDecimal(number, toDecimal(std::min(std::fabs(value), DBL_MAX), status));
  }
  std::memset(text, 0, UGN_DOUBLE_TEXT_SIZE);
  number.view().copy(text, UGN_DOUBLE_TEXT_SIZE - 1);
  return status;
}

int ugn_DoubleCompare(const void *a, const void *b) { return compareLeading<double>(a, b); }

int ugn_IntCompare(const void *a, const void *b) { return compareLeading<int32_t>(a, b); }
