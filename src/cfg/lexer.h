// What the rest of the module needs to know of the text's lowest level.
#pragma once

#include <algorithm>
#include <string_view>

#include <vyx/cfg.h>

#include "support/ascii.h"

namespace vyx::cfg {

/// Puts the scan position at the first line of a text.
void beginPass(int pass, const char *text);

inline bool inFilePass() { return cfg__Parsing & CFG_PASS_FILE; }

/// The number of bytes in the line end at a position; 0 if there is none.
int lineEndAt(const char *position);

constexpr bool continuesName(char c) { return ascii::isAlnum(c) || c == '_'; }

/// Whether a name of the DDF, written as a header or a parameter, reads back as itself: a name
/// token that fits, and in lower case, since the reader turns every name into that.
constexpr bool readsBackAsName(std::string_view name) {
  return !name.empty() && name.size() < CFG_NAME_SIZE && ascii::isLower(name.front()) &&
         std::ranges::all_of(name, [](char c) { return continuesName(c) && !ascii::isUpper(c); });
}

/// Whether a position behind an opening quote holds the closing one.
constexpr bool closesString(const char *position) {
  return position[0] == '"' && position[-1] != '\\';
}

/// Whether bytes, put between double quotes, read back as themselves: they fit, hold no line end
/// of either system, and each quote among them follows a backslash, none of which ends them.
constexpr bool readsBackQuoted(std::string_view contents) {
  if (contents.size() >= CFG_STRING_SIZE || contents.ends_with('\\')) return false;
  for (size_t i = 0; i < contents.size(); ++i) {
    if (contents[i] == '\r' || contents[i] == '\n') return false;
    if (contents[i] == '"' && (i == 0 || contents[i - 1] != '\\')) return false;
  }
  return true;
}

constexpr bool opensBlockComment(const char *position) {
  return position[0] == '/' && position[1] == '*';
}

}  // namespace vyx::cfg
