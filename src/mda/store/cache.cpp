#include "mda/store/cache.h"

#include "mda/store/entity_lists.h"
#include "mda/store/swap.h"
#include "mpm/report.h"

namespace vyx::mda {

MdaEntityListSet *waiting_entities[MDA_MAX_MODELS + 1];

namespace {

constexpr int16_t kEnd = -1;

/// Makes two places neighbours. Either may be an end of the chain.
void join(MdaModelRec &model, int16_t earlier, int16_t later) {
  (earlier == kEnd ? model.cache_head : model.cache[earlier].next) = later;
  (later == kEnd ? model.cache_tail : model.cache[later].previous) = earlier;
}

void unlink(MdaModelRec &model, int16_t index) {
  join(model, model.cache[index].previous, model.cache[index].next);
}

void append(MdaModelRec &model, int16_t index) {
  join(model, model.cache_tail, index);
  join(model, index, kEnd);
}

/// mda__FlushCache() of a model that has a cache.
int flushPlace(MdaModelRec &model, int16_t index) {
  if (index < 0 || index >= model.cache_size) return fail(MDA_INVALID_ARG);
  db_ptr &entity = model.cache[index].entity;
  if (entity == MDA_NULL_PTR) return 0;
  MdaDirEntry &entry = entryOf(entity);
  if (entry.Mloc && entry.status & MDA_STATUS_NEEDFLUSH) {
    if (!findLiveEntry(entity)) return fail(MDA_INVALID_PTR);
    if (const int status = swapOut(0, model, entry)) return status;
  }
  dropImage(entry);
  entity = MDA_NULL_PTR;
  return 0;
}

}  // namespace

void resetCache(MdaModelRec &model) {
  join(model, kEnd, kEnd);
  for (int index = 0; index < model.cache_size; ++index) {
    model.cache[index].entity = MDA_NULL_PTR;
    append(model, static_cast<int16_t>(index));
  }
}

int createWaitingList(int model) {
  return mda_AllocateEntityList2(0, 1, model, &waiting_entities[model]);
}

void freeWaitingList(int model) {
  mda_FreeEntityList(std::exchange(waiting_entities[model], nullptr));
}

MdaCacheEntry *placeOf(db_ptr entity) {
  const MdaModelRec &model = modelRecordOf(entity);
  if (!model.cache) return nullptr;
  MdaCacheEntry &place = model.cache[entryOf(entity).status & MDA_STATUS_CACHE_INDEX];
  return place.entity == entity ? &place : nullptr;
}

void leaveCache(db_ptr entity) {
  if (MdaEntityListSet *waiters = waiting_entities[modelOf(entity)];
      waiters && waiters->count[0] > 0) {
    mda_RemoveFromEntityList(waiters, 0, entity);
  }
  MdaCacheEntry *place = placeOf(entity);
  if (!place) return;
  MdaModelRec &model = modelRecordOf(entity);
  const auto index = static_cast<int16_t>(place - model.cache);
  place->entity = MDA_NULL_PTR;
  unlink(model, index);
  join(model, index, model.cache_head);
  join(model, kEnd, index);
}

int waitOutside(db_ptr entity) {
  MdaEntityListSet *waiters = waiting_entities[modelOf(entity)];
  return waiters ? mda_AddToEntityList(waiters, 0, entity) : 0;
}

void settleWaiting(int model) {
  giveBackRoom(model);
  MdaEntityListSet *waiters = waiting_entities[model];
  while (waiters && waiters->count[0] > 0) {
    const db_ptr entity = waiters->first[0];
    const int status = mda__SwapToDisk(0, entity);
    mda_RemoveFromEntityList(waiters, 0, entity);
    if (status) {
      // The next time begins with the next one, so that no entity can hold up the others.
      mda_AddToEntityList(waiters, 0, entity);
      return;
    }
  }
}

int enterCache(db_ptr entity) {
  MdaModelRec &model = modelRecordOf(entity);
  if (!model.cache) return 0;
  leaveCache(entity);
  settleWaiting(modelOf(entity));

  const int16_t index = model.cache_head;
  if (const int status = flushPlace(model, index)) {
    // The entity in that place cannot be stored now, which need not hold up the others.
    if (waitOutside(model.cache[index].entity)) return status;
    model.cache[index].entity = MDA_NULL_PTR;
  }
  unlink(model, index);
  append(model, index);
  model.cache[index].entity = entity;
  uint32_t &status = entryOf(entity).status;
  status = (status & ~MDA_STATUS_CACHE_INDEX) | index;
  return 0;
}

}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda__FlushCache(int model, int16_t index) {
  MdaModelRec *record = findModel(model);
  if (!record) return fail(MDA_INVALID_MODEL);
  return record->cache ? flushPlace(*record, index) : 0;
}
