// Reading the arguments of an enabling from an argument list or a text.

#include "map/arguments.h"

#include <vyx/mda.h>

#include "map/internal.h"
#include "support/text.h"

// Chooses where map__GetArg reads from: 1 for the text, 0 for the argument list.
int32_t map__StrArgs = 0;
// The next unread word of the text, or null once no word is left.
const char *map__StrArgsPtr = nullptr;
// Points at the caller's own list, so each va_arg through it moves the caller's position too.
va_list *map__VaArgs = nullptr;

namespace vyx::map {
namespace {

constexpr const char *kSeparators = " ,\t\n";

/// The first word of a text, or null.
const char *firstWord(const char *text) {
  text += std::strspn(text, kSeparators);
  return *text ? text : nullptr;
}

// The prefix is optional, so "MAP_PARAM" and "PARAM" give the same token. Case matters.
int parseToken(std::string_view word, void *value) {
  constexpr std::string_view kPrefix = "MAP_";
  constexpr std::pair<std::string_view, int32_t> kTokens[] = {
      {"END", MAP_END}, {"PARAM", MAP_PARAM}, {"MODEL", MAP_MODEL}, {"COMMIT", MAP_COMMIT}};

  if (word.starts_with(kPrefix)) word.remove_prefix(kPrefix.size());
  for (const auto &[name, token] : kTokens) {
    if (word != name) continue;
    store(value, token);
    return 0;
  }
  return fail(MAP_PARSE_ERR);
}

int parseModel(std::string_view word, void *value) {
  // The length test comes first because a lone quote would otherwise count as both the opening and
  // the closing one.
  if (word.size() < 2 || word.front() != '\'' || word.back() != '\'') return fail(MAP_PARSE_ERR);
  // The word is a view into the middle of the text with no terminator of its own, so the lookup
  // needs a copy.
  Text name;
  if (!name.append(word.substr(1, word.size() - 2)).ok()) return fail(MAP_MALLOC_ERR);
  const int32_t model = mda_GetModelNum(name.c_str());
  if (model == 0) return fail(MAP_NO_MODEL, name.c_str());
  store(value, model);
  return 0;
}

int parseValue(int type, std::string_view word, void *value) {
  Text text;
  if (!text.append(word).ok()) return fail(MAP_MALLOC_ERR);
  return map__GetStringParameter(type, text.c_str(), value);
}

int parseWord(int kind, std::string_view word, void *value) {
  switch (kind) {
    case MAP_ARG_TOKEN: return parseToken(word, value);
    case MAP_ARG_MSGNAME: return parseValue(MAP_MSGNAME, word, value);
    case MAP_ARG_LONG: return parseValue(MAP_LONG, word, value);
    case MAP_ARG_DOUBLE: return parseValue(MAP_DOUBLE, word, value);
    case MAP_ARG_BOOL: return parseValue(MAP_BOOL, word, value);
    // Only MAP_ARG_MODEL arrives here, since map__GetArg has already refused kinds out of range.
    default: return parseModel(word, value);
  }
}

int takeFromText(int kind, void *value) {
  // A text may simply stop where a token is due, which reads as END, but a value that is due and
  // missing is an error.
  if (!map__StrArgsPtr) {
    return kind == MAP_ARG_TOKEN ? parseToken("END", value) : fail(MAP_PARSE_ERR);
  }
  const std::string_view word(map__StrArgsPtr, std::strcspn(map__StrArgsPtr, kSeparators));
  if (const int status = parseWord(kind, word, value)) return status;
  // Moves on only after the word was accepted. The view still points into the text, so its end is
  // where the search for the next word starts.
  map__StrArgsPtr = firstWord(word.data() + word.size());
  return 0;
}

// Reads a parameter's id and then its value. The id has to come first, because its definition
// alone tells which type the value has.
int readParameter(const char *mapping_name, Vector<MapParam> &params) {
  // By type of parameter.
  constexpr int kKinds[] = {MAP_ARG_LONG, MAP_ARG_DOUBLE, MAP_ARG_MSGNAME, MAP_ARG_BOOL};

  if (params.size() == MAP_MAX_PARAMS) {
    return fail(MAP_TOO_MANY_PARAMS, mapping_name, MAP_MAX_PARAMS);
  }
  MapParam param = {0, 0, {.real = 0}};
  if (const int status = map__GetArg(MAP_ARG_MSGNAME, &param.id)) return status;
  const MapParamDef *definition = findParameter(param.id);
  if (!definition) return fail(MAP_UNDEFINED_PARAM, mpm_GetMsgName(param.id));
  param.type = definition->type;
  // Must precede the next line, where the type is an index into kKinds.
  if (!isParameterType(param.type)) return VYX_MAP_INTERNAL_ERROR(map__EnableMapping);
  if (const int status = map__GetArg(kKinds[param.type], &param.value)) return status;
  return params.push(param) ? 0 : fail(MAP_MALLOC_ERR);
}

}  // namespace

int readArguments(int options, va_list *source, const char *mapping_name, Arguments &arguments) {
  map__StrArgs = options & MAP_STRARGS ? 1 : 0;
  const ScopedValue list(map__VaArgs, source);
  // The text is itself the next argument in the list and must not be null. One with nothing but
  // separators gives null here, and so reads as END at once.
  const ScopedValue text(map__StrArgsPtr,
                         map__StrArgs ? firstWord(va_arg(*source, const char *)) : nullptr);
  int status = 0;
  int32_t token = MAP_END;
  // Under MAP_STRARGS, "COMMIT MODEL 'm'" sets the option, then looks up m, then meets the end of
  // the text and returns 0. On an error, what was read before it stays in the arguments.
  while (!status && !(status = map__GetArg(MAP_ARG_TOKEN, &token))) {
    switch (token) {
      case MAP_END: return 0;
      case MAP_PARAM: status = readParameter(mapping_name, arguments.params); break;
      case MAP_MODEL: status = map__GetArg(MAP_ARG_MODEL, &arguments.model); break;
      case MAP_COMMIT: arguments.options |= MAP_COMMIT; break;
      default: return fail(MAP_UNKNOWN_TOKEN, token);
    }
  }
  return status;
}

}  // namespace vyx::map

using namespace vyx;
using namespace vyx::map;

int map__GetArg(int kind, void *value) {
  if (kind < MAP_ARG_TOKEN || kind > MAP_ARG_MODEL) return VYX_MAP_INTERNAL_ERROR(map__GetArg);
  if (map__StrArgs) return takeFromText(kind, value);
  if (kind == MAP_ARG_DOUBLE) {
    store(value, va_arg(*map__VaArgs, double));
  } else {
    // Integers, booleans, message names and models all come through the list as int, so a model is
    // given by number here but by quoted name in a text.
    store<int32_t>(value, va_arg(*map__VaArgs, int));
  }
  return 0;
}
