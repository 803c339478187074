// How the module reports: at once, since its messages are for the person who wrote the text.
#pragma once

#include <vyx/cfg.h>

#include "mda/store/model.h"

namespace vyx::cfg {

/// Prints a message and returns its code.
template <typename... Args>
int report(int code, Args... args) {
  cfg__OutputError(0, code, args...);
  return code;
}

/// report(), after the current line with a caret under the current token.
inline int reportSyntax(int code) { return cfg__OutputError(CFG_SHOW_SYNTAX, code); }

/// report() of a message that shows an entity's number.
inline int reportEntity(int code, db_ptr entity) {
  return report(code, static_cast<int32_t>(mda::numberOf(entity)));
}

inline int reportUnexpectedEnd() { return report(CFG_UNEXPECTED_EOF, cfg__LineCount); }

}  // namespace vyx::cfg
