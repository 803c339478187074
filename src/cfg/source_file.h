// Reading a configuration file into memory.
#pragma once

#include "support/text.h"

namespace vyx::cfg {

/// Reads a whole file and takes its line terminator. Returns 0, CFG_MALLOC_ERROR, or as
/// cfg__GetFileType().
int readSourceFile(const char *file_name, Text &text);

}  // namespace vyx::cfg
