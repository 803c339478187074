// The registry of parameters, and their values in operations and in text.

#include <algorithm>
#include <charconv>
#include <limits>

#include "map/internal.h"
#include "support/ascii.h"
#include "support/memory.h"
#include "support/scan.h"

OtmTreeHdr *map__Parameters = nullptr;

namespace vyx::map {
namespace {

/// False, with nothing copied, for an unknown type.
bool copyValue(int type, const void *from, void *to) {
  if (!isParameterType(type)) return false;
  std::memmove(to, from, type == MAP_DOUBLE ? sizeof(double) : sizeof(int32_t));
  return true;
}

bool isHexDigit(char c) { return ascii::isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

/// Whether a hexadecimal number after "0x" that no double can hold, such as "0.0001p-1070", is too
/// large rather than too small. Its first digit that is not 0 gives its power of 2 to within 4,
/// whatever the digits after it, and the two ends of the range lie more than 2000 powers apart.
bool isHugeHex(std::string_view number) {
  constexpr int64_t kFar = int64_t{1} << 40;  // Far beyond either end, and far from overflow.
  const size_t p = number.find_first_of("pP");
  const std::string_view digits = number.substr(0, p);
  std::string_view exponent = number.substr(p == number.npos ? number.size() : p + 1);
  const size_t leading = digits.find_first_not_of("0.");
  if (leading == digits.npos) return false;
  const auto point = static_cast<int64_t>(std::min(digits.find('.'), digits.size()));
  const auto first = static_cast<int64_t>(leading);
  // The power of 16 that the leading digit counts.
  const int64_t place =
      std::clamp<int64_t>(first < point ? point - 1 - first : point - first, -kFar, kFar);
  const int64_t power = std::clamp<int64_t>(scanInteger(exponent).value_or(0), -kFar, kFar);
  return 4 * place + power >= 0;
}

/// A hexadecimal number after "0x", as strtod() reads it but in every locale; nothing if the text
/// holds none.
std::optional<double> scanHexDouble(std::string_view text) {
  std::string_view rest = text;
  const bool negative = takeSign(rest);
  if (rest.size() < 3 || rest[0] != '0' || (rest[1] | 0x20) != 'x') return std::nullopt;
  rest.remove_prefix(2);
  const bool has_digit =
      isHexDigit(rest[0]) || (rest[0] == '.' && rest.size() > 1 && isHexDigit(rest[1]));
  if (!has_digit) return std::nullopt;

  double value = 0;
  const auto [end, error] =
      std::from_chars(rest.begin(), rest.end(), value, std::chars_format::hex);
  if (error == std::errc::result_out_of_range) {
    value = isHugeHex({rest.begin(), end}) ? std::numeric_limits<double>::infinity() : 0;
  }
  return negative ? -value : value;
}

/// A number as strtod() reads it, hexadecimal too, whatever the locale; 0 if there is none.
double parseDouble(std::string_view text) {
  if (const auto hex = scanHexDouble(text)) return *hex;
  return scanDouble(text).value_or(0);
}

/// A code written as a number, in decimal or after "0x" in hexadecimal, and nothing after it.
std::optional<int32_t> parseCode(std::string_view text) {
  std::string_view rest = text;
  const bool negative = takeSign(rest);
  const bool hex = rest.size() > 2 && rest[0] == '0' && (rest[1] | 0x20) == 'x';
  if (hex) rest.remove_prefix(2);
  if (rest.empty() || !isHexDigit(rest[0]) || (!hex && !ascii::isDigit(rest[0]))) return {};
  uint32_t magnitude = 0;
  const auto [end, error] = std::from_chars(rest.begin(), rest.end(), magnitude, hex ? 16 : 10);
  if (error != std::errc() || end != rest.end()) return std::nullopt;
  return static_cast<int32_t>(negative ? 0 - magnitude : magnitude);
}

/// A message's full name, or its code as a number; the text must end at a NUL. No full name is a
/// number, since it holds an underscore.
std::optional<int32_t> parseMessageName(std::string_view text) {
  if (const auto code = parseCode(text)) return code;
  int32_t code = 0;
  if (text.empty() || vyx_GetMsgDefine(text.data(), &code) != 0) return std::nullopt;
  return code;
}

std::optional<int32_t> parseBool(std::string_view text) {
  if (!text.empty() && ascii::isDigit(text.front())) return scanInt32(text);
  if (ascii::equalsIgnoringCase(text, "true")) return 1;
  if (ascii::equalsIgnoringCase(text, "false")) return 0;
  return std::nullopt;
}

template <typename T>
int storeParsed(std::optional<T> parsed, void *value) {
  if (!parsed) return fail(MAP_PARSE_ERR);
  store(value, *parsed);
  return 0;
}

}  // namespace
}  // namespace vyx::map

using namespace vyx;
using namespace vyx::map;

int map__DefineParameter(int /*options*/, int id, int type, void *default_addr) {
  if (findParameter(id)) return fail(MAP_PARAM_ALREADY_DEFINED, mpm_GetMsgName(id));
  const MapParamDef parameter = {id, type, default_addr};
  return otm_AddObject(0, map__Parameters, &parameter) ? 0 : fail(MAP_TREE_ERR);
}

int map_GetParameter(int options, const MapOperation *operation, int id, void *value) {
  const MapParam *last = nullptr;
  for (const MapParam &param : paramsOf(*operation)) {
    if (param.id == id) last = &param;
  }
  if (!last) {
    return options & MAP_USE_DEFAULT ? map_GetParameterDefault(0, id, value) : MAP_PARAM_ABSENT;
  }
  return copyValue(last->type, &last->value, value) ? 0 : VYX_MAP_INTERNAL_ERROR(map_GetParameter);
}

int map_GetParameterDefault(int /*options*/, int id, void *value) {
  const MapParamDef *parameter = findParameter(id);
  if (!parameter) return fail(MAP_UNDEFINED_PARAM, mpm_GetMsgName(id));
  if (copyValue(parameter->type, parameter->default_addr, value)) return 0;
  return VYX_MAP_INTERNAL_ERROR(map_GetParameterDefault);
}

int map_SetParameterDefault(int /*options*/, int id, const void *value) {
  const MapParamDef *parameter = findParameter(id);
  if (!parameter) return fail(MAP_UNDEFINED_PARAM, mpm_GetMsgName(id));
  if (copyValue(parameter->type, value, parameter->default_addr)) return 0;
  return VYX_MAP_INTERNAL_ERROR(map_SetParameterDefault);
}

int map__GetStringParameter(int type, const char *text, void *value) {
  std::string_view rest = skip(text, kBlanks);
  switch (type) {
    case MAP_LONG: store(value, scanInt32(rest).value_or(0)); return 0;
    case MAP_DOUBLE: store(value, parseDouble(rest)); return 0;
    case MAP_MSGNAME: return storeParsed(parseMessageName(rest), value);
    case MAP_BOOL: return storeParsed(parseBool(rest), value);
    default: return VYX_MAP_INTERNAL_ERROR(map__GetStringParameter);
  }
}
