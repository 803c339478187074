// Converts tokens into names, numbers and strings.

#include "cfg/literals.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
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
  const bool fits = value >= INT32_MIN && value <= INT32_MAX;
  result = fits ? static_cast<int32_t>(value) : 0;
  return fits ? 0 : reportSyntax(CFG_RANGE_ERROR);
}

/// Whether a zero is written with its first digit beyond 10^308, where no other number could be.
bool isZeroBeyondRange(std::string_view mantissa, std::string_view exponent) {
  const auto digit_count = std::ranges::count_if(mantissa, ascii::isDigit);
  const int64_t decimals = std::ssize(mantissa.substr(mantissa.find('.') + 1));
  const int64_t power =
      std::clamp<int64_t>(scanInt32(exponent).value_or(0) - decimals, -kMaxExponent, kMaxExponent);
  return power + digit_count - 1 > kMaxExponent;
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
  const int status = doubleValue(token, result);
  if (status == CFG_MALLOC_ERROR) return report(status);
  return status ? reportSyntax(status) : 0;
}

}  // namespace

int doubleValue(std::string_view token, double &value) {
  const std::string_view mantissa = token.substr(0, token.find_first_of("EeDd"));
  const std::string_view exponent = token.substr(std::min(mantissa.size() + 1, token.size()));
  const double sign = mantissa.starts_with('-') ? -1 : 1;
  value = sign * 0.0;
  if (std::ranges::none_of(mantissa, ascii::isDigit)) return 0;  // A lone point.

  Text literal;  // With an exponent letter that the conversion knows.
  if (!literal.append(mantissa).append('e').append(exponent).ok()) return CFG_MALLOC_ERROR;
  std::string_view text = literal.view();
  value = scanDouble(text).value_or(value);

  if (!std::isnormal(value)) value = writtenEndOfRange(token).value_or(value);
  const bool zero_written =
      std::ranges::none_of(mantissa, [](char c) { return c > '0' && c <= '9'; });
  const bool beyond = std::isinf(value) || (zero_written && isZeroBeyondRange(mantissa, exponent));
  if (beyond) value = 0;
  return beyond ? CFG_RANGE_ERROR : 0;
}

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
