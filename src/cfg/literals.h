// The conversion that the reader applies to numbers, for the writer to check what it prints.
#pragma once

#include <string_view>

namespace vyx::cfg {

/// The nearest double to a double token, whatever the locale: 0, CFG_RANGE_ERROR for one beyond the
/// range of doubles, which sets `value` to 0, or CFG_MALLOC_ERROR. Reports nothing.
int doubleValue(std::string_view token, double &value);

}  // namespace vyx::cfg
