// The JIS mappings as constants, from which all three tables are filled.
#pragma once

#include <cstdint>

#include <vyx/unl.h>

namespace vyx::unl {

/// The lowest row byte and cell byte of a JIS code.
constexpr int kFirstJisByte = 0x21;

/// The code points of one row; 0 where a code has no character.
using JisRow = uint16_t[UNL_JIS_COLUMNS];

extern const JisRow kJis208[UNL_JIS208_ROWS];
extern const JisRow kJis212[UNL_JIS212_ROWS];

}  // namespace vyx::unl
