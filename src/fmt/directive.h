#pragma once

#include <vyx/fmt.h>

namespace vyx::fmt {

/// Appends a message to a directive's text. Returns 0, as every directive does.
template <typename... Args>
int append(MpmDirective *directive, int code, Args... args) {
  return mpm_GetMessage(0, code, &directive->result, args...);
}

}  // namespace vyx::fmt
