// Converts tokens into names, numbers and strings.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "cfg/report.h"
#include "support/ascii.h"
#include "support/scan.h"
#include "support/text.h"

namespace vyx::cfg {
namespace {

constexpr int64_t kMaxExponent = 308;

/// Copies a text whole or not at all.
bool copyIfItFits(std::string_view text, char *buffer, size_t size) {
  const bool fits = text.size() < size;
  buffer[fits ? text.copy(buffer, size) : 0] = '\0';
  return fits;
}

int convertName(std::string_view token, char *name) {
  if (!copyIfItFits(token, name, CFG_NAME_SIZE)) return reportSyntax(CFG_IDEN_EXP);
  ugn_GetLower(name);
  return 0;
}

int convertString(std::string_view token, char *string) {
  if (token.starts_with('"')) token.remove_prefix(1);
  if (token.ends_with('"')) token.remove_suffix(1);
  return copyIfItFits(token, string, CFG_STRING_SIZE) ? 0 : reportSyntax(CFG_RANGE_ERROR);
}

int convertInteger(std::string_view token, int32_t &result) {
  const int64_t value = scanInteger(token).value_or(0);
  const bool fits = value >= -INT32_MAX && value <= INT32_MAX;
  result = fits ? static_cast<int32_t>(value) : 0;
  return fits ? 0 : reportSyntax(CFG_RANGE_ERROR);
}

/// `value` times a power of ten: up to ten places at once, and the others one by one.
double scale(double value, int64_t exponent) {
  constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
  const auto apply = [&](double power) { value = exponent < 0 ? value / power : value * power; };
  const int64_t at_once = std::min(std::abs(exponent), std::ssize(kPowers) - int64_t{1});
  apply(kPowers[at_once]);
  for (int64_t places = at_once; places < std::abs(exponent); ++places) apply(10);
  return value;
}

/// The value of a literal that is zero or beyond the normal range; nothing if it is too large.
std::optional<double> valueAtTheLimits(std::string_view mantissa, std::string_view exponent) {
  double digits = 0;
  int64_t digit_count = 0;
  for (const char c : mantissa) {
    if (!ascii::isDigit(c)) continue;
    digits = digits * 10 + (c - '0');
    ++digit_count;
  }
  const int64_t limit = exponent.starts_with('-') ? -kMaxExponent : kMaxExponent;
  const int64_t decimals = std::ssize(mantissa.substr(mantissa.find('.') + 1));
  int64_t power = scanInt32(exponent).value_or(0) - decimals;
  if (std::abs(power) > kMaxExponent) power = limit;

  const double value = scale(digits, power);
  if (power + digit_count - 1 > kMaxExponent || std::isinf(value)) return std::nullopt;
  return mantissa.starts_with('-') ? -value : value;
}

/// The writer's 16 digits round both ends of the normal range to just outside it.
std::optional<double> writtenEndOfRange(std::string_view token) {
  const double sign = token.starts_with('-') ? -1 : 1;
  if (sign < 0) token.remove_prefix(1);
  if (token == "1.797693134862316e+308") return sign * DBL_MAX;
  if (token == "2.225073858507201e-308") return sign * DBL_MIN;
  return std::nullopt;
}

int convertDouble(std::string_view token, double &result) {
  result = 0;
  const bool exponent_lacks_digits = token.find_last_of("EeDd+-") == token.size() - 1;
  if (exponent_lacks_digits && *cfg__BufferPtr == ' ') return reportSyntax(0);

  const std::string_view mantissa = token.substr(0, token.find_first_of("EeDd"));
  const std::string_view exponent = token.substr(std::min(mantissa.size() + 1, token.size()));
  Text literal;
  if (!literal.append(mantissa).append('e').append(exponent).ok()) return report(CFG_MALLOC_ERROR);

  std::string_view text = literal.view();
  std::optional<double> value = scanDouble(text);
  if (!value || !std::isnormal(*value)) value = writtenEndOfRange(token);
  if (!value) value = valueAtTheLimits(mantissa, exponent);
  if (!value) return reportSyntax(CFG_RANGE_ERROR);
  result = *value;
  return 0;
}

}  // namespace
}  // namespace vyx::cfg

using namespace vyx::cfg;

int cfg__ExtractToken(int kind, void *result) {
  const std::string_view token(cfg__TokenPtr, cfg__BufferPtr);
  switch (kind) {
    case CFG_TK_IDENT: return convertName(token, static_cast<char *>(result));
    case CFG_TK_INT: return convertInteger(token, *static_cast<int32_t *>(result));
    case CFG_TK_DOUBLE: return convertDouble(token, *static_cast<double *>(result));
    case CFG_TK_STRING: return convertString(token, static_cast<char *>(result));
    default: return report(CFG__UNKNOWN_TYPE);
  }
}
