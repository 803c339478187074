// Creating entities, filling in their defaults and changing their types.

#include "mda/entity/create.h"

#include <span>

#include "ddf/current.h"
#include "ddf/field.h"
#include "mda/entity/delete.h"
#include "mda/entity/parents.h"
#include "mda/entity/watch.h"
#include "mda/memory/block.h"
#include "mda/store/cache.h"
#include "mda/store/directory.h"
#include "mda/store/entity_lists.h"
#include "mda/store/events.h"
#include "mpm/report.h"

namespace vyx::mda {

void (*creationWatcher)(db_ptr entity) = nullptr;

namespace {

/// The status that admit() gives an entity whose status is 0 or only MDA_STATUS_NEW.
constexpr uint32_t kAdmitted = MDA_STATUS_NEEDFLUSH;
constexpr uint32_t kAdmittedLocked = kAdmitted | kOneLock | MDA_STATUS_RWLOCK | MDA_STATUS_MODIFIED;

/// Gives an image a number, new or reserved as the options say, and a directory entry with the
/// given status.
[[gnu::always_inline]] inline int enrol(int options, int model, void *image, db_ptr *entity,
                                        uint32_t status = 0) {
  if (!(options & MDA_USE_DBPTR)) {
    if (const int error = takeNumber(model, entity)) return error;
  } else if (modelOf(*entity) != model || !isReserved(*entity)) {
    return fail(MDA_PTR_ALREADY_CREATED, *entity);
  }
  MdaEntityHdr &header = headerOf(image);
  header.own = *entity;
  if (numberOf(header.orig) == 0) header.orig = *entity;
  entryOf(mda__Model[model], numberOf(*entity)) = {image, noStoredCopy(mda__Model[model]),
                                                   header.tf, status};
  if (creationWatcher) creationWatcher(*entity);
  return 0;
}

/// Counts and lists an enrolled entity of a given TFI.
int list(MdaModelRec &model, int tfi, db_ptr entity) {
  ++model.live_count;
  return appendMember(*model.entity_lists, tfi, entity);
}

/// Lists an enrolled entity, which is counted already, and marks it as due to be stored.
int admit(db_ptr entity, bool locked) {
  MdaDirEntry &entry = entryOf(entity);
  entry.status |= MDA_STATUS_NEEDFLUSH;
  if (locked) entry.status = (entry.status + kOneLock) | MDA_STATUS_RWLOCK | MDA_STATUS_MODIFIED;
  return appendMember(*modelRecordOf(entity).entity_lists, headerOf(entry.Mloc).tfi, entity);
}

/// Stores a new entity that nobody has locked, if its model does not delay that.
int storeIfDue(db_ptr entity) {
  const bool due = writesAtOnce(modelRecordOf(entity)) && lockCount(entryOf(entity)) == 0;
  return due ? mda__SwapToDisk(MDA_SWAP_KEEP, entity) : 0;
}

/// Undoes a creation and leaves the image to whoever brought it.
void withdraw(int options, db_ptr entity) {
  unregister(MDA_KEEP_IMAGE | (options & MDA_USE_DBPTR ? MDA_KEEP_RESERVED : 0), entity);
}

/// What mda_CreateEntity() does after the announcement. On failure no reference stays recorded.
int completeCreation(int options, db_ptr entity, void *image) {
  if (const int status = admit(entity, options & MDA_KEEP_LOCKED)) return status;
  if (!(options & MDA_SET_BACKPTRS)) return storeIfDue(entity);

  if (const int status = replaceParent(image, MDA_NULL_PTR, entity)) return status;
  int status = storeIfDue(entity);
  if (!status && lockCount(entryOf(entity)) == 0) status = enterCache(entity);
  if (status) replaceParent(image, entity, MDA_NULL_PTR);
  return status;
}

/// Moves an entity to another list, which needs no memory. While mda_CreateEntity() announces it,
/// it is in none yet, and is left for admit().
void relist(MdaEntityListSet &lists, db_ptr entity, int from, int to) {
  const int32_t count = lists.count[from];
  mda_RemoveFromEntityList(&lists, from, entity);
  if (lists.count[from] < count) mda_AddToEntityList(&lists, to, entity);
}

/// Selects a union's first member. What another member left there would be nonsense to it.
void resetUnion(void *image, void *element, size_t size) {
  if (load<int16_t>(element) == 0) return;
  freeBlocksHeldIn(image, element, size);
  std::memset(element, 0, size);
}

void freeStrings(void *image, void *slots, size_t size) {
  // Most are null already, and then the chain need not be searched.
  const auto isSet = [](std::byte byte) { return byte != std::byte{0}; };
  if (std::ranges::any_of(std::span(byteAt(slots), size), isSet)) {
    freeBlocksHeldIn(image, slots, size);
  }
}

/// mda_MallocEntity2() after its checks.
[[gnu::always_inline]] inline int mallocChecked(int options, int model, int32_t tf, int tfi,
                                                void **image) {
  OwnedChain block = allocateBlock(MDA_MBLOCK_PLAIN, mda__Model[model].ddf->ent_sizes[tfi]);
  if (!block) return MDA_MALLOC_ERR;
  void *fresh = dataOf(block.release());
  OwnedImage owner(fresh);

  headerOf(fresh) = {tf, tfi, makePtr(model, 0), makePtr(model, 0)};
  if (const int status = options & MDA_DEFAULT_FIELDS ? mda_DefaultEntity(0, fresh) : 0) {
    return status;
  }
  *image = owner.release();
  return 0;
}

/// mda_AllocateEntity2() after its checks.
[[gnu::always_inline]] inline int allocateChecked(int options, int model, int32_t tf, int tfi,
                                                  void **image, db_ptr *entity) {
  void *fresh = nullptr;
  if (const int status = mallocChecked(options, model, tf, tfi, &fresh)) return status;
  OwnedImage owner(fresh);
  db_ptr number = options & MDA_USE_DBPTR ? *entity : MDA_NULL_PTR;
  // The entry takes at once the status that admit() would leave, before the entity is listed.
  const bool locked = !(options & MDA_LEAVE_UNLOCKED);
  const uint32_t admitted = MDA_STATUS_NEW | (locked ? kAdmittedLocked : kAdmitted);
  if (const int status = enrol(options, model, fresh, &number, admitted)) return status;

  int status = list(mda__Model[model], tfi, number);
  if (!status && !locked) status = storeIfDue(number);
  if (status) {
    withdraw(options, number);
    return status;
  }
  *entity = number;
  *image = owner.release();
  return 0;
}

}  // namespace

int allocateReserved(int model, int32_t tf, int tfi, void **image, db_ptr *entity) {
  return allocateChecked(MDA_USE_DBPTR, model, tf, tfi, image, entity);
}

bool settleCreated(db_ptr entity) {
  // Where the model keeps its images, nothing is announced or running and nobody listens for the
  // creation, the final unlock of an entity that still has the status its creation gave it only
  // settles that status.
  constexpr uint32_t kCreated = MDA_STATUS_NEW | kAdmittedLocked;
  const MdaModelRec *model = findQuickModel(entity);
  if (!model || announcing() || model->event_chains[MDA_EVENT_CREATED] ||
      numberOf(entity) >= model->next_number) {
    return false;
  }
  MdaDirEntry &entry = entryOf(*model, numberOf(entity));
  if (entry.status != kCreated || !entry.Mloc) return false;
  entry.status = kAdmitted;
  return true;
}

}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda__MallocEntity(int /*options*/, const DdfRecord *ddf, int32_t tf, void **image) {
  const int tfi = ddf::tfiIn(*ddf, tf);
  return tfi < 0 ? MDA_NO_TF : mda_Malloc(0, nullptr, ddf->ent_sizes[tfi], image);
}

int mda_MallocEntity2(int options, int model, int32_t tf, void **image) {
  const MdaModelRec *record = findModel(model);
  if (!record) return fail(MDA_INVALID_MODEL);
  const int tfi = ddf::tfiIn(*record->ddf, tf);
  if (tfi < 0) return MDA_NO_TF;
  return mallocChecked(options, model, tf, tfi, image);
}

int mda_AllocateEntity2(int options, int model, int32_t tf, void **image, db_ptr *entity) {
  const MdaModelRec *record = findModel(model);
  if (!record) return fail(MDA_INVALID_MODEL);
  const int tfi = ddf::tfiIn(*record->ddf, tf);
  if (tfi < 0) return MDA_NO_TF;
  return allocateChecked(options, model, tf, tfi, image, entity);
}

int mda_CreateEntity(int options, void *image, db_ptr *entity) {
  if (!image) return fail(MDA_NULL_MEMPTR);
  const MdaEntityHdr header = headerOf(image);
  MdaModelRec *model = findModel(modelOf(header.own));
  if (!model) return fail(MDA_INVALID_MODEL);
  if (header.tfi < 0 || ddf::tfiIn(*model->ddf, header.tf) != header.tfi) return fail(MDA_NO_TF);
  if (const MdaDirEntry *entry = findLiveEntry(header.own); entry && entry->Mloc == image) {
    return fail(MDA_PTR_ALREADY_CREATED, header.own);
  }
  if (const int status = enrol(options, modelOf(header.own), image, entity)) return status;

  // Counted before it is announced, as the live entity that it is to the callbacks, so that
  // whatever they do to it or to the model, a deletion or a clearing, leaves the count right.
  ++model->live_count;
  const db_ptr created = *entity;
  if (!announce(MDA_EVENT_CREATED, entity)) return 0;
  const int status = completeCreation(options, created, image);
  if (status) {
    // The image is the caller's again, and the number kept from any other entity, before the
    // deletion is announced, so that no callback can free the image with a model that it clears.
    unregister(MDA_KEEP_IMAGE | MDA_KEEP_RESERVED, created);
    headerOf(image) = header;
    db_ptr told = created;
    const bool kept = announce(MDA_EVENT_DELETED, &told);
    if (kept && !(options & MDA_USE_DBPTR) && isReserved(created)) releaseNumber(created);
  }
  return status;
}

int mda_DefaultEntity(int /*options*/, void *image) {
  return mda_TraverseEntity(MDA_TRAV_ALLOCATE, image, mda__DefaultEntity);
}

int mda__DefaultEntity(void *image, int count, int event, void *data, DdfField *field) {
  if (count <= 0 || !field) return 0;
  const ptrdiff_t size = ddf::elementSize(*field);
  if (event == DDF_TYPE_UNION) resetUnion(image, data, size);
  if (event == DDF_TYPE_VSTRING) freeStrings(image, data, count * size);
  for (ptrdiff_t i = 0; size > 0 && i < count; ++i) {
    ddf_GetFieldDefault(field, byteAt(data, i * size));
  }
  return 0;
}

int mda_SetTF(void *image, int32_t tf) {
  if (!image) return fail(MDA_NULL_MEMPTR);
  MdaEntityHdr &header = headerOf(image);
  const MdaModelRec *model = findModel(modelOf(header.own));
  if (!model) return fail(MDA_INVALID_MODEL);
  const int tfi = ddf::tfiIn(*model->ddf, tf);
  if (tfi < 0) return fail(MDA_NO_TF);
  if (blockOf(image)->size - kHeaderSize < model->ddf->ent_sizes[tfi]) return fail(MDA_INVALID_ARG);

  if (numberOf(header.own) != 0) {
    if (const int status = mda_MarkEntityModified(0, header.own)) return status;
    // The same type keeps the entity where it is in its list, which a walk over it may be in.
    if (tfi != header.tfi) relist(*model->entity_lists, header.own, header.tfi, tfi);
    entryOf(header.own).tf = tf;
  }
  header.tf = tf;
  header.tfi = tfi;
  return 0;
}
