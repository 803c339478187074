#include "cfg/statement.h"

#include <algorithm>

#include <vyx/mpm.h>

#include "cfg/lexer.h"

namespace vyx::cfg {
namespace {

bool isQuoted(const CfgArgValue &argument) {
  return argument.field_type == DDF_TYPE_FSTRING || argument.field_type == DDF_TYPE_VSTRING;
}

bool isName(std::string_view text) {
  return !text.empty() && text.size() < CFG_NAME_SIZE && ascii::isAlpha(text.front()) &&
         std::ranges::all_of(text, continuesName);
}

bool hasSeparator(const char *value) { return std::strpbrk(value, ";:") != nullptr; }

/// The end of a string's contents: its closing quote, a line end or the end of the value.
const char *endOfString(const char *contents) {
  if (*contents == '"') return contents;
  while (*contents && *contents != '\r' && *contents != '\n' && !closesString(contents)) ++contents;
  return contents;
}

bool isSafeQuoted(const CfgArgValue &argument) {
  const std::string_view value = argument.value;
  if (*endOfString(argument.value) != '\0' || value.ends_with('\\')) return false;
  // The recovery from a syntax error knows no strings, and would resume inside this one.
  const bool is_readable = isName(argument.field_name) && value.size() < CFG_STRING_SIZE;
  return is_readable || !hasSeparator(argument.value);
}

/// A comment or string that the value leaves open would swallow the statement's ";".
bool isSafeUnquoted(const char *value) {
  if (hasSeparator(value)) return false;
  for (const char *position = value; *position; ++position) {
    if (*position == '#' || opensBlockComment(position)) return false;
    if (*position == '"') {
      position = endOfString(position + 1);
      if (*position != '"') return false;
    }
  }
  return true;
}

}  // namespace

int checkArgument(const CfgArgValue &argument) {
  const bool is_safe = isQuoted(argument) ? isSafeQuoted(argument) : isSafeUnquoted(argument.value);
  return is_safe ? 0 : mpm__IssueError(0, CFG_UNKNOWN_OPTION, MPM_ERROR, argument.value);
}

void appendStatement(Text &text, const CfgArgValue &argument) {
  const std::string_view quote = isQuoted(argument) ? "\"" : "";
  text.append(argument.field_name).append('=');
  text.append(quote).append(argument.value).append(quote).append(';');
}

}  // namespace vyx::cfg
