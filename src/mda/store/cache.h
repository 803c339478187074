// The entities that a swapping model keeps in memory though they are unlocked.
//
// An entity holds at most one place, and none while it is locked. The index in its status is a
// hint that counts only while that place names the entity. Empty places gather at the head, so they
// are reused before anything is evicted.
//
// An unlocked entity that could not be stored for want of room waits, resident and outside the
// cache, so that it holds up no other. Before an entity takes a place, those that wait are stored
// as far as there is room, which brings the model back within the cache's bound once the disk has
// room again.
#pragma once

#include "mda/store/model.h"
#include "mda/store/swap.h"

namespace vyx::mda {

/// The entities of each swapping model that wait, oldest first, in one list.
extern MdaEntityListSet *waiting_entities[MDA_MAX_MODELS + 1];

/// Empties every place, and chains them in index order. A memory-only model has none.
void resetCache(MdaModelRec &model);

/// Makes the list of a swapping model's waiting entities; frees it.
int createWaitingList(int model);
void freeWaitingList(int model);

/// The place that an entity holds, or null.
MdaCacheEntry *placeOf(db_ptr entity);

/// Gives up an entity's place, or its wait for one, if it has either. Its image stays.
void leaveCache(db_ptr entity);

/// Lets an unlocked, resident entity wait, after its store has failed. Fails only for lack of
/// memory.
int waitOutside(db_ptr entity);

/// Stores the entities that wait, as far as there is room, and gives back the room of the swap
/// file that could not be released before.
void settleWaiting(int model);

/// Whether enterCache() would leave everything as it is: the entity, whose entry is given, holds
/// the most recent place, or the model has no cache, and nothing waits to be stored or given back.
inline bool isSettledInCache(db_ptr entity, const MdaDirEntry &entry) {
  const MdaModelRec &model = modelRecordOf(entity);
  if (!model.cache) return true;
  if (model.cache_tail < 0) return false;
  const MdaCacheEntry &newest = model.cache[model.cache_tail];
  const auto index = static_cast<int16_t>(entry.status & MDA_STATUS_CACHE_INDEX);
  const MdaEntityListSet *waiters = waiting_entities[modelOf(entity)];
  return index == model.cache_tail && newest.entity == entity &&
         !(waiters && waiters->count[0] > 0) && !hasRoomToGiveBack(modelOf(entity));
}

/// Gives a resident entity the most recent place. The least recent is evicted, or waits if it
/// cannot be stored, so that only a lack of memory fails; then both stay in memory.
int enterCache(db_ptr entity);

}  // namespace vyx::mda
