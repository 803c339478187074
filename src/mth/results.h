// How the module hands out arrays, and how it reports that it could not.
#pragma once

#include <vyx/mth.h>

#include "mpm/report.h"
#include "support/vector.h"

namespace vyx::mth {

/// fail(), at level FATAL.
[[gnu::cold]] inline int failFatally(int code) {
  mpm__SetError(0, code, MPM_FATAL);
  return code;
}

/// Gives the caller a copy of `values`, null if there are none, and their number in items of
/// `per_item` doubles. A failure writes nothing.
inline int handOut(const Vector<double> &values, size_t per_item, int32_t *count, double **array) {
  Owned<double[]> copy;
  if (!values.empty()) {
    if (values.size() / per_item <= INT32_MAX) copy = values.copy();
    if (!copy) return failFatally(MTH_NOMEMORY);
  }
  *count = static_cast<int32_t>(values.size() / per_item);
  *array = copy.release();
  return 0;
}

}  // namespace vyx::mth
