// Locking and unlocking.
//
// A locked entity is resident and outside the cache. An unlocked one is resident, with or without a
// place in the cache, or has a stored copy; its image is dropped only if that copy is up to date,
// or if the client asks to go back to it.

#include "mda/entity/lock.h"

#include "mda/store/cache.h"
#include "mda/store/directory.h"
#include "mda/store/events.h"
#include "mda/store/swap.h"
#include "mpm/report.h"

namespace vyx::mda {
namespace {

/// Announces what has happened to an entity under its locks; false if it has gone meanwhile.
bool announceChange(db_ptr entity, MdaDirEntry &entry) {
  if (!(entry.status & (MDA_STATUS_NEW | MDA_STATUS_MODIFIED))) return true;
  const int event = entry.status & MDA_STATUS_NEW ? MDA_EVENT_CREATED : MDA_EVENT_MODIFIED;
  entry.status &= ~MDA_STATUS_NEW;
  return announce(event, &entity);
}

/// Decides where the image of an entity that nobody is using goes.
int putAway(db_ptr entity, MdaDirEntry &entry) {
  const MdaModelRec &model = modelRecordOf(entity);
  const bool invalid = entry.status & MDA_STATUS_INVALID;
  entry.status &= ~MDA_STATUS_INVALID;
  if (invalid && entry.Dloc != noStoredCopy(model)) {
    dropImage(entry);
    entry.status &= ~kChanged;
  }
  if (!entry.Mloc) return 0;

  if (writesAtOnce(model)) {
    if (const int status = mda__SwapToDisk(MDA_SWAP_KEEP, entity)) {
      waitOutside(entity);
      return status;
    }
  }
  entry.status &= ~MDA_STATUS_MODIFIED;
  return enterCache(entity);
}

/// In a model that stores at every final unlock, the stored copy is what going back finds, so a
/// store that has failed is done before the entity can change again.
int storePending(db_ptr entity, const MdaDirEntry &entry) {
  const MdaModelRec &model = modelRecordOf(entity);
  const bool pending = writesAtOnce(model) && !isMemoryOnly(model) && lockCount(entry) == 0 &&
                       entry.Mloc && entry.status & MDA_STATUS_NEEDFLUSH;
  return pending ? mda__SwapToDisk(MDA_SWAP_KEEP, entity) : 0;
}

/// Whether the last unlock of a resident entity of a memory-only model can only settle its status:
/// nothing is announced to anyone or running, and there is neither a cache nor a copy to store.
bool settlesOnly(int options, db_ptr entity, const MdaDirEntry &entry) {
  const MdaModelRec &model = modelRecordOf(entity);
  if (options & MDA_DELETE || announcing() || !isMemoryOnly(model) || writesAtOnce(model)) {
    return false;
  }
  if (!entry.Mloc || entry.status & MDA_STATUS_INVALID) return false;
  if (!(entry.status & (MDA_STATUS_NEW | MDA_STATUS_MODIFIED))) return true;
  const int event = entry.status & MDA_STATUS_NEW ? MDA_EVENT_CREATED : MDA_EVENT_MODIFIED;
  return !model.event_chains[event];
}

/// The final unlock that settlesOnly() does not cover, apart from the quick steps around it.
[[gnu::noinline]] int finalUnlock(int options, db_ptr entity, MdaDirEntry &entry) {
  const int locks = lockCount(entry);
  const bool in_callback = runningEvent(entity) != 0;
  if (!in_callback && !announceChange(entity, entry)) return 0;

  const bool locked_again = lockCount(entry) > locks;
  if (!locked_again) entry.status &= ~MDA_STATUS_RWLOCK;
  const bool owned = !in_callback && !locked_again;
  if (owned && !(options & MDA_DELETE)) return putAway(entity, entry);

  entry.status &= ~MDA_STATUS_MODIFIED;
  if (!(options & MDA_DELETE)) return 0;
  const int status = mda__FreePtr(0, entity);
  // An entity that could not be deleted is put away like any other, within the cache's bound.
  if (status && owned && findLiveEntry(entity)) putAway(entity, entry);
  return status;
}

// GCC may give a function of this file a signature of its own; noipa keeps the written one, so
// that a jump to it finds its arguments where the caller had them. Clang keeps it unasked.
#if __has_cpp_attribute(gnu::noipa)
#define VYX_SAME_SIGNATURE [[gnu::noipa]]
#else
#define VYX_SAME_SIGNATURE [[gnu::noinline]]
#endif

/// lockImage() of an entity that lockQuickly() does not take, or of no entity.
[[gnu::noinline]] int lockSlowly(db_ptr entity, void **image) {
  *image = nullptr;
  MdaDirEntry *entry = findLiveEntry(entity);
  if (!entry) return fail(MDA_INVALID_PTR);
  return lockLive(entity, *entry, image);
}

/// mda_LockEntity() of an entity that lockQuickly() does not take, or of no entity. It takes the
/// arguments of mda_LockEntity() in their places, which the call then leaves alone.
VYX_SAME_SIGNATURE int lockStored(int /*options*/, db_ptr entity, void **image) {
  *image = nullptr;
  const MdaDirEntry *entry = findLiveEntry(entity);
  if (!entry) return fail(MDA_INVALID_PTR);
  if (const int status = storePending(entity, *entry)) return status;
  return lockSlowly(entity, image);
}

/// An unlock without options of the entity that recent_lock names, given its entry, where it only
/// takes a lock away, whoever listens: the entity is live and has another, or this is the final one
/// of a resident entity with nothing to announce or drop. mda_LockEntity() and lockImage()
/// remember only entities of models that keepsImages(), so there is nothing to store or cache
/// either. False if it is not so simple, and nothing has changed.
bool unlockRecent(MdaDirEntry &entry) {
  const uint32_t status = entry.status;
  constexpr uint32_t kFinal = MDA_STATUS_LOCK_COUNT | MDA_STATUS_NEW | MDA_STATUS_MODIFIED |
                              MDA_STATUS_INVALID | MDA_STATUS_DELETED | MDA_STATUS_RESERVED;
  // Without a lock, the count of `unlocked` is the largest there is.
  const uint32_t unlocked = status - kOneLock;
  if (!(unlocked & kFinal) && entry.Mloc) [[likely]] {
    entry.status = unlocked & ~MDA_STATUS_RWLOCK;
    return true;
  }
  if (isLive(entry) && (status & MDA_STATUS_LOCK_COUNT) > kOneLock) {
    entry.status = status - kOneLock;
    return true;
  }
  return false;
}

/// An unlock, without options or with MDA_MODIFIED only, of a live entity of a quick model that has
/// a lock, where it takes a lock away and at most settles the status, as settlesOnly() says. False
/// for any other, and nothing has changed.
bool unlockQuickly(int options, db_ptr entity) {
  const MdaModelRec *model = findQuickModel(entity);
  if (options & ~MDA_MODIFIED || !model || numberOf(entity) >= model->next_number) return false;
  MdaDirEntry &entry = entryOf(*model, numberOf(entity));
  uint32_t status = entry.status | (options & MDA_MODIFIED ? kChanged : 0);
  if (!isLive(entry) || !(status & MDA_STATUS_LOCK_COUNT)) return false;
  status -= kOneLock;
  if (!(status & MDA_STATUS_LOCK_COUNT)) {
    if (announcing() || !entry.Mloc || status & MDA_STATUS_INVALID) return false;
    if (status & (MDA_STATUS_NEW | MDA_STATUS_MODIFIED)) {
      const int event = status & MDA_STATUS_NEW ? MDA_EVENT_CREATED : MDA_EVENT_MODIFIED;
      if (model->event_chains[event]) return false;
    }
    status &= ~(MDA_STATUS_NEW | MDA_STATUS_RWLOCK | MDA_STATUS_MODIFIED);
  }
  entry.status = status;
  return true;
}

/// mda_UnlockEntity() of any entity, with any options.
VYX_SAME_SIGNATURE int unlockEntity(int options, db_ptr entity) {
  if (unlockQuickly(options, entity)) return 0;
  MdaDirEntry *entry = findLiveEntry(entity);
  if (!entry) return fail(MDA_INVALID_PTR);
  if (options & MDA_MODIFIED) entry->status |= kChanged;
  if (options & MDA_INVALIDATE) {
    if (!writesAtOnce(modelRecordOf(entity))) return fail(MDA_NOLONGER_SUPPORTED);
    entry->status |= MDA_STATUS_INVALID;
  }

  if (lockCount(*entry) == 0) return 0;
  entry->status -= kOneLock;
  if (lockCount(*entry) > 0 && !(options & MDA_FORCE_UNLOCK)) return 0;
  if (settlesOnly(options, entity, *entry)) {
    entry->status &= ~(MDA_STATUS_NEW | MDA_STATUS_RWLOCK | MDA_STATUS_MODIFIED);
    return 0;
  }
  return finalUnlock(options, entity, *entry);
}

/// Locks a live and resident entity of a quick model that has room for another lock, which has no
/// cache to leave and no store pending. False for any other entity, and nothing has changed.
inline bool lockQuickly(db_ptr entity, void **image) {
  const MdaModelRec *model = findQuickModel(entity);
  if (!model || numberOf(entity) >= model->next_number) return false;
  return mda::lockQuickly(entity, entryOf(*model, numberOf(entity)), image);
}

}  // namespace
}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int vyx::mda::lockImage(db_ptr entity, void **image) {
  if (lockQuickly(entity, image)) return 0;
  return lockSlowly(entity, image);
}

int vyx::mda::lockLive(db_ptr entity, MdaDirEntry &entry, void **image) {
  *image = nullptr;
  if (lockCount(entry) == kMaxLocks) return fail(MDA_TOO_MANY_LOCKS);

  leaveCache(entity);
  if (!entry.Mloc && !mda__SwapFromDisk(0, entity)) return lastErrorOr(DOF_READ_ERR);
  entry.status = (entry.status + kOneLock) | MDA_STATUS_RWLOCK;
  // The library's own steps unlock as soon as they are done, mostly without options.
  if (keepsImages(modelRecordOf(entity).options)) rememberLock(entity, entry);
  *image = entry.Mloc;
  return 0;
}

int mda_LockEntity(int options, db_ptr entity, void **image) {
  if (lockQuickly(entity, image)) return 0;
  return lockStored(options, entity, image);
}

int mda_UnlockEntity(int options, db_ptr entity) {
  if (options == 0 && entity == recent_lock.entity && unlockRecent(*recent_lock.entry)) return 0;
  return unlockEntity(options, entity);
}

int mda_MarkEntityModified(int /*options*/, db_ptr entity) {
  MdaDirEntry *entry = findLiveEntry(entity);
  if (!entry) return fail(MDA_INVALID_PTR);
  if (!(entry->status & MDA_STATUS_RWLOCK)) return fail(MDA_NOT_RWLOCKED);
  entry->status |= kChanged;
  return 0;
}
