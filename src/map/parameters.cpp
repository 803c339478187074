// The registry of parameters, and their values in operations and in text.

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

/// The text must end at a NUL.
std::optional<int32_t> parseMessageName(std::string_view text) {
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
    case MAP_DOUBLE: store(value, scanDouble(rest).value_or(0)); return 0;
    case MAP_MSGNAME: return storeParsed(parseMessageName(rest), value);
    case MAP_BOOL: return storeParsed(parseBool(rest), value);
    default: return VYX_MAP_INTERNAL_ERROR(map__GetStringParameter);
  }
}
