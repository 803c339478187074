// Tables and parameters as text: for people to read, and as mapping files.

#include <charconv>

#include <vyx/ugn.h>

#include "map/internal.h"
#include "olm/list.h"
#include "support/ascii.h"
#include "support/format.h"
#include "support/scan.h"
#include "support/text.h"

namespace vyx::map {
namespace {

/// How one part of a dump writes parameter values.
struct ValueStyle {
  const char *real_format;
  /// A double that the format would change gets the digits that it needs, and a message that its
  /// name does not give back is written as its code.
  bool exact;
  const char *yes;
  const char *no;
};

constexpr ValueStyle kOperationStyle = {"%f", false, "true", "false"};
constexpr ValueStyle kStatementStyle = {"%f", true, "TRUE", "FALSE"};
constexpr ValueStyle kDefaultStyle = {"%g", false, "true", "false"};
constexpr ValueStyle kAssignmentStyle = {"%g", true, "true", "false"};

bool readsBack(const char *format, double value) {
  Text text;
  appendFormat(text, format, value);
  std::string_view digits = text.view();
  return text.ok() && scanDouble(digits) == value;
}

void writeDouble(double value, const ValueStyle &style) {
  if (!style.exact || readsBack(style.real_format, value)) return emit(style.real_format, value);
  char shortest[sizeof "-2.2250738585072014e-308"] = {};
  std::to_chars(shortest, std::end(shortest) - 1, value);
  emit("%s", shortest);
}

/// Whether a message's name reads back as its code, both as a value and as the name of an
/// assignment. A code without a message, 0 among them, has none; of two messages of one name only
/// the first has; and a name that holds what ends a word, a name or a statement, or opens a
/// comment, is cut short where it is read.
bool hasOwnName(int32_t code) {
  const std::string_view name = mpm_GetMsgName(code);
  const size_t underscore = name.find('_');
  int32_t found = 0;
  // No other name could be one, and vyx_GetMsgDefine() would record it as malformed.
  if (underscore != 3 && underscore != 4) return false;
  if (!ascii::isAlpha(name.front()) || name.find_first_of(" ,\t\n\r=;#\"'") != name.npos ||
      name.find("/*") != name.npos) {
    return false;
  }
  return vyx_GetMsgDefine(name.data(), &found) == 0 && found == code;
}

void writeMessageName(int32_t code, const ValueStyle &style) {
  if (!style.exact || hasOwnName(code)) return emit("%s", mpm_GetMsgName(code));
  char digits[sizeof "ffffffff"] = {};
  std::to_chars(digits, std::end(digits) - 1, static_cast<uint32_t>(code), 16);
  emit(code == 0 ? "0" : "0x%s", digits);
}

/// False, with nothing written, for an unknown type.
bool writeValue(int type, const void *value, const ValueStyle &style) {
  switch (type) {
    case MAP_LONG: emit("%ld", load<int32_t>(value)); return true;
    case MAP_DOUBLE: writeDouble(load<double>(value), style); return true;
    case MAP_MSGNAME: writeMessageName(load<int32_t>(value), style); return true;
    case MAP_BOOL: emit("%s", load<int32_t>(value) ? style.yes : style.no); return true;
    default: return false;
  }
}

/// Writes each of an operation's values: `before`, its name, `between`, the value and `after`.
int writeParams(const MapOperation &operation, const char *before, const char *between,
                const ValueStyle &style, const char *after) {
  for (const MapParam &param : paramsOf(operation)) {
    emit(before);
    writeMessageName(param.id, style);
    emit(between);
    if (!writeValue(param.type, &param.value, style)) {
      return VYX_MAP_INTERNAL_ERROR(map_DbgDumpTable);
    }
    emit(after);
  }
  return 0;
}

void dumpDefinition(const MapDefinition &mapping) {
  constexpr std::pair<uint32_t, const char *> kShownFlags[] = {{MAP_CHAINABLE, "CHAINABLE"},
                                                               {MAP_GENERAL, "GENERAL"},
                                                               {MAP_TRANSIENT, "TRANSIENT"},
                                                               {MAP_CONDITIONAL, "CONDITIONAL"}};

  emit("\n\"%s\"\n  DTF: %<DTF>\n  Flags:  ", mapping.name, &mapping.source);
  for (const auto &[flag, name] : kShownFlags) {
    if (mapping.flags & flag) emit("%s  ", name);
  }
  if (mapping.names) {
    emit("\n  Mapping Lists/Conditionals:\n");
    for (const char *name : namesOf(mapping)) emit("       \"%s\"\n", name);
  } else {
    emit("\n  Function: 0x%p\n", reinterpret_cast<void *>(mapping.callback));
  }
}

void dumpDefinitions(const MapTableRec &table, bool with_generic) {
  emit("\n**** Defined mappings:\n");
  forEachObject<MapDefinition>(table.definitions, [&](const MapDefinition &mapping) {
    if (with_generic || !(mapping.flags & MAP_GENERIC)) dumpDefinition(mapping);
    return 0;
  });
}

const char *labelOf(const MapOperation &operation) {
  if (operation.next == MAP_NEXT_CONDITIONAL) return " <CONDITIONAL HEADER>";
  if (isListHead(operation)) return " <MAPPING LIST HEADER>";
  return operation.next == MAP_NEXT_FINAL ? " <FINAL MAPPING OPERATION>" : "";
}

int dumpOperations(const MapDtfEntry &entry) {
  if (entry.operations->count == 0) return 0;  // It maps nothing.
  emit("\nDTF: %<DTF>\n", &entry.dtf);
  for (const auto &operation : olm::Objects<MapOperation>(entry.operations)) {
    emit("  \"%s\"%s\n", operation.definition->name, labelOf(operation));
    emit("      Next operation: %ld\n", operation.next);
    emit("      Target model:  ");
    emit(operation.model == 0 ? "Use default\n" : "%d\n", operation.model);
    emit("      Options:  %s\n", operation.options & MAP_COMMIT ? "COMMIT  " : "");
    if (operation.param_count > 0) emit("      Parameters:\n");
    if (const int status = writeParams(operation, "          ", " = ", kOperationStyle, "\n")) {
      return status;
    }
  }
  return 0;
}

/// Writes a mapping's name between double quotes. An empty comment goes between the characters of
/// "/*", which would open one, and of CR LF, which a reader takes as one line end: the reader joins
/// what stands on either side of a comment.
void writeName(const char *lead, const char *name) {
  Text kept;
  for (const char *c = name; *c != '\0'; ++c) {
    kept.append(*c);
    if ((c[0] == '/' && c[1] == '*') || (c[0] == '\r' && c[1] == '\n')) kept.append("/**/");
  }
  emit("%s\"%s\"", lead, kept.ok() ? kept.c_str() : name);
}

/// Writes the operations of a DTF as one list of names, until one of them makes each stand alone.
int writeStatements(const MapDtfEntry &entry) {
  if (entry.operations->count == 0) return 0;  // A lone ";" would not read back.
  bool separate = false;
  for (int index = 0; const auto &operation : olm::Objects<MapOperation>(entry.operations)) {
    const char *name = operation.definition->name;
    const char *lead = separate ? ";\n " : index == 0 ? " " : index == 1 ? "=" : ",";
    writeName(lead, name);

    const bool names_model = index == 0 && operation.model != 0;
    if (names_model) emit(", MODEL, 'model%d'", operation.model);
    if (operation.options & MAP_COMMIT) emit(",COMMIT");
    if (const int status = writeParams(operation, ", MAP_PARAM, ", ", ", kStatementStyle, "")) {
      return status;
    }
    separate = separate || names_model || std::strstr(name, "improved");
    ++index;
  }
  emit(";\n");
  return 0;
}

int dumpParameter(const MapParamDef &parameter, bool file_form) {
  const ValueStyle &style = file_form ? kAssignmentStyle : kDefaultStyle;
  writeMessageName(parameter.id, style);
  emit(" = ");
  if (!writeValue(parameter.type, parameter.default_addr, style)) {
    return VYX_MAP_INTERNAL_ERROR(map_DbgDumpParameters);
  }
  emit(file_form ? ";\n" : "   (default_addr = %p)\n", parameter.default_addr);
  return 0;
}

/// Writes a directory as it is, or, where that would not read back, between quotes with each quote
/// in it doubled.
void writeDirectory(std::string_view directory) {
  if (!needsQuotes(directory)) return emit("%s", directory.data());
  Text quoted;
  quoted.append('"');
  for (const char c : directory) quoted.append(c, c == '"' ? 2 : 1);
  quoted.append('"');
  emit("%s", quoted.ok() ? quoted.c_str() : "");
}

}  // namespace
}  // namespace vyx::map

using namespace vyx;
using namespace vyx::map;

int map_DbgDumpTable(int options, MapTableRec *table) {
  if (!table) return 0;
  const int only = options & (MAP_DUMP_DEFINED | MAP_DUMP_ENABLED | MAP_DUMP_FILE);
  const auto wants = [only](int part) { return only == 0 || only == part; };

  if (wants(MAP_DUMP_DEFINED)) dumpDefinitions(*table, options & MAP_DUMP_GENERIC);
  if (wants(MAP_DUMP_ENABLED)) {
    emit("\n**** Enabled mappings:\n");
    if (const int status = forEachObject<MapDtfEntry>(table->enabled, dumpOperations)) {
      return status;
    }
  }
  if (!wants(MAP_DUMP_FILE)) return 0;
  emit("\n/* Ascii Mapping File*/\n");
  return forEachObject<MapDtfEntry>(table->enabled, writeStatements);
}

int map_DbgDumpMapping(int /*options*/, MapTableRec *table, const char *name) {
  if (!table) return 0;
  if (const MapDefinition *mapping = findDefinition(*table, name)) {
    dumpDefinition(*mapping);
  } else {
    emit("Could not locate mapping %s", name);
  }
  return 0;
}

int map_DbgDumpParameters(int options) {
  if (!map__Parameters) return 0;
  const bool file_form = options & MAP_DUMP_PARAMFILE;
  emit(file_form ? "\n/* Defined parameters */\n\n" : "\n**** Defined parameters:\n\n");
  return forEachObject<MapParamDef>(map__Parameters, [&](const MapParamDef &parameter) {
    return dumpParameter(parameter, file_form);
  });
}

int map_DbgDumpEnv(int /*options*/, MapTableRec *table) {
  if (!table) return 0;
  if (const int status = map_DbgDumpTable(MAP_DUMP_FILE, table)) return status;
  if (const int status = map_DbgDumpParameters(MAP_DUMP_PARAMFILE)) return status;
  char *directory = nullptr;
  if (const int status = ugn_GetEnv(0, kTempVariable, &directory)) return status;
  if (!directory) return 0;
  emit("\n\n/* RAVira Environment */\n\n%s = ", kTempVariable);
  writeDirectory(directory);
  emit(";\n");
  return 0;
}
