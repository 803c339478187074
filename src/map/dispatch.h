// What the steps of a dispatch share: an entity's DTF, and the trace.
#pragma once

#include <optional>

#include "map/internal.h"
#include "mda/store/model.h"

namespace vyx::map {

constexpr int kTraceEntities = 1;
constexpr int kTraceSteps = 2;

inline bool tracing(int level) { return map__DbgTrace >= level; }

template <typename... Args>
void traceStep(const char *format, Args... args) {
  if (tracing(kTraceSteps)) [[unlikely]] {
    emit(format, args...);
  }
}

/// The DTF of a live entity or of MDA_NULL_PTR; nothing for anything else.
inline std::optional<DdfDtf> dtfOf(db_ptr entity) {
  if (entity == MDA_NULL_PTR) return DdfDtf{nullptr, DDF_NO_TF};
  const MdaDirEntry *entry = mda::findLiveEntry(entity);
  if (!entry) return std::nullopt;
  return DdfDtf{mda::modelRecordOf(entity).ddf, entry->tf};
}

}  // namespace vyx::map
