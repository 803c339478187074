// What the rest of the module needs to know of the text's lowest level.
#pragma once

#include <vyx/cfg.h>

#include "support/ascii.h"

namespace vyx::cfg {

/// Puts the scan position at the first line of a text.
void beginPass(int pass, const char *text);

inline bool inFilePass() { return cfg__Parsing & CFG_PASS_FILE; }

/// The number of bytes in the line end at a position; 0 if there is none.
int lineEndAt(const char *position);

constexpr bool continuesName(char c) { return ascii::isAlnum(c) || c == '_'; }

/// Whether a position behind an opening quote holds the closing one.
constexpr bool closesString(const char *position) {
  return position[0] == '"' && position[-1] != '\\';
}

constexpr bool opensBlockComment(const char *position) {
  return position[0] == '/' && position[1] == '*';
}

}  // namespace vyx::cfg
