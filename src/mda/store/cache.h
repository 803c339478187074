// The entities that a swapping model keeps in memory though they are unlocked.
//
// An entity holds at most one place, and none while it is locked. The index in its status is a
// hint that counts only while that place names the entity. Empty places gather at the head, so they
// are reused before anything is evicted.
#pragma once

#include "mda/store/model.h"

namespace vyx::mda {

/// Empties every place, and chains them in index order. A memory-only model has none.
void resetCache(MdaModelRec &model);

/// The place that an entity holds, or null.
MdaCacheEntry *placeOf(db_ptr entity);

/// Gives up an entity's place, if it has one. Its image stays.
void leaveCache(db_ptr entity);

/// Gives a resident entity the most recent place, evicting the least recent. If that fails, both
/// stay in memory.
int enterCache(db_ptr entity);

}  // namespace vyx::mda
