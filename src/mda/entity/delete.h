#pragma once

#include "mda/store/model.h"

namespace vyx::mda {

/// The status bit of an entity that is to be deleted after its children. Deleting it clears the
/// bit.
constexpr uint32_t kDoomed = 1 << 24;

inline bool isDoomed(db_ptr entity) {
  const MdaDirEntry *entry = findLiveEntry(entity);
  return entry && entry->status & kDoomed;
}

/// Takes a live entity out of its model and out of every list set, without an event or a change to
/// any other side table. Of the deletion options it knows MDA_KEEP_IMAGE and MDA_KEEP_RESERVED.
/// Room in the swap file that cannot be released now is released later.
void unregister(int options, db_ptr entity);

}  // namespace vyx::mda
