// The arguments of one enabling.
#pragma once

#include <vyx/map.h>

#include "support/vector.h"

namespace vyx::map {

struct Arguments {
  uint32_t options = 0;
  int32_t model = 0;
  Vector<MapParam> params;
};

/// Reads an argument list, or under MAP_STRARGS the text that it holds, up to MAP_END. The name is
/// for messages.
int readArguments(int options, va_list *source, const char *mapping_name, Arguments &arguments);

}  // namespace vyx::map
