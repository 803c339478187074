// Turns a command-line value into a statement, without letting it become anything more.
#pragma once

#include <vyx/cfg.h>

#include "support/text.h"

namespace vyx::cfg {

/// Returns 0 if the reader would stay within the value's statement, and else prints and returns
/// CFG_UNKNOWN_OPTION.
int checkArgument(const CfgArgValue &argument);

/// Appends the statement of an argument that has passed that check.
void appendStatement(Text &text, const CfgArgValue &argument);

}  // namespace vyx::cfg
