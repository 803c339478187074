// The current DDF, and the one-entry cache of its last TF lookup.
#pragma once

#include <vyx/ddf.h>

#include "support/scope.h"

namespace vyx::ddf {

inline void makeCurrent(DdfRecord *ddf) {
  ddf__TempDDF = std::exchange(ddf__Current, ddf);
  ddf__SavedTF = DDF_NO_TF;
}

/// Makes a DDF current until the end of the scope.
class [[nodiscard]] ScopedCurrent : NonCopyable {
 public:
  explicit ScopedCurrent(DdfRecord *ddf) { makeCurrent(ddf); }
  ~ScopedCurrent() { makeCurrent(previous_); }

 private:
  DdfRecord *previous_ = ddf__Current;
};

/// The TFI of a TF in any DDF, or -1. Reads the cache if it applies and never changes it.
inline int tfiIn(const DdfRecord &ddf, int32_t tf) {
  // DDF_NO_TF marks the cache as empty, so it never is a hit.
  if (&ddf == ddf__Current && tf == ddf__SavedTF && tf != DDF_NO_TF) return ddf__SavedTFI;
  return ddf_FindTF(ddf.typeforms, ddf.n_entities, tf);
}

/// The TFI of a TF in the current DDF, or -1. Refills the cache.
inline int currentTfi(int32_t tf) {
  ddf__SavedTFI = ddf__Current ? tfiIn(*ddf__Current, tf) : -1;
  ddf__SavedTF = tf;
  return ddf__SavedTFI;
}

}  // namespace vyx::ddf
