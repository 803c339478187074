// How the library's own code reports a failure: `return fail(CODE, arguments...)`.
#pragma once

#include <cstddef>
#include <cstdio>

#include <vyx/mpm.h>

namespace vyx {

/// Records a message at level ERROR and returns its code.
template <typename... Args>
[[gnu::cold]] int fail(int code, Args... args) {
  mpm__SetError(0, code, MPM_ERROR, args...);
  return code;
}

/// fail(), for a function that returns a pointer.
template <typename... Args>
std::nullptr_t failNull(int code, Args... args) {
  fail(code, args...);
  return nullptr;
}

/// Records a message at level WARNING and returns its code.
template <typename... Args>
int warn(int code, Args... args) {
  mpm__SetError(0, code, MPM_WARNING, args...);
  return code;
}

/// The code of a nested call that failed with a null pointer. An exception callback may have
/// cleared the stack since, and the failure must not then pass for success.
inline int lastErrorOr(int code) { return mpm__LastError ? mpm__LastError : code; }

}  // namespace vyx
