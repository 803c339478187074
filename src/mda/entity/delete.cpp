// Deleting entities, alone or with their children, and renumbering them.

#include "mda/entity/delete.h"

#include "ddf/current.h"
#include "mda/entity/lock.h"
#include "mda/entity/parents.h"
#include "mda/entity/work_list.h"
#include "mda/store/cache.h"
#include "mda/store/directory.h"
#include "mda/store/entity_lists.h"
#include "mda/store/events.h"
#include "mda/store/swap.h"
#include "mpm/report.h"

namespace vyx::mda {
namespace {

int listIndexOf(db_ptr entity) { return ddf::tfiIn(*modelRecordOf(entity).ddf, tfOf(entity)); }

/// Makes each parent's reference to an entity null.
int cutFromParents(db_ptr entity) {
  int32_t count = 0;
  db_ptr *parents = nullptr;
  const int status = mda_GetParents(0, entity, &count, &parents);
  const Owned<db_ptr[]> owner(parents);
  return status ? status : mda_ModifyParents(0, count, parents, entity, MDA_NULL_PTR);
}

/// One mda_DeepDeleteEntity(). The entities on its work list are locked and marked as doomed.
class DeepDeletion : NonCopyable {
 public:
  explicit DeepDeletion(int options) : options_(options & MDA_DELETE_ALL_CHILDREN ? options : 0) {}

  ~DeepDeletion() {
    while (!work_.empty()) spare(work_.leave());
  }

  int run(db_ptr root) {
    if (isDoomed(root)) return 0;
    if (const int status = cutFromParents(root)) return status;
    if (const int status = enter(root)) return status;

    while (!work_.empty()) {
      // An event callback may have deleted the entity, and its elements with it.
      const bool present = isDoomed(work_.top());
      if (const auto element = present ? work_.next() : std::nullopt) {
        if (visit(static_cast<MDA_PTR *>(*element))) return MDA_STOP;
        continue;
      }
      if (const int status = present ? mda__FreePtr(options_, work_.top()) : 0) {
        return work_.depth() == 1 ? status : MDA_STOP;
      }
      work_.leave();
    }
    return 0;
  }

 private:
  static void spare(db_ptr entity) {
    if (!isDoomed(entity)) return;
    entryOf(entity).status &= ~kDoomed;
    mda_UnlockEntity(MDA_MODIFIED, entity);
  }

  int enter(db_ptr entity) {
    EntityLock lock(entity);
    if (!lock) return lock.error();
    if (const int status = work_.enter(entity)) return status;
    entryOf(entity).status |= kDoomed;
    return work_.addReferences(lock.dismiss(), Subentities::kSkip);
  }

  int visit(MDA_PTR *element) {
    const db_ptr parent = work_.top();
    const auto child = load<db_ptr>(element);
    if (!findLiveEntry(child)) return 0;
    if (isDoomed(child)) {
      store<db_ptr>(element, MDA_NULL_PTR);  // A cycle that no parent record knew of.
      return 0;
    }

    const int parents = parentCount(child);
    if (parents > 1 && !options_) return mda_ModifyPtr(parent, MDA_NULL_PTR, element);

    // Searching the parent for the element in hand would take quadratic time for many children.
    const bool only_here = parents == 1 && findParent(child, [=](db_ptr p) { return p == parent; });
    const int status =
        only_here ? mda_ModifyPtr(parent, MDA_NULL_PTR, element) : cutFromParents(child);
    return status ? status : enter(child);
  }

  int options_;
  WorkList<db_ptr, void *> work_;
};

/// Makes an entity's image and its children's records speak of a new number, as a modification of
/// the entity under its old one. On failure they speak of the old.
int renameImage(db_ptr old_entity, db_ptr new_entity) {
  EntityLock lock(old_entity);
  if (!lock) return lock.error();
  if (const int status = replaceParent(lock.image(), old_entity, new_entity)) return status;

  const MdaEntityHdr header = lock.header();
  lock.header().own = new_entity;
  if (header.orig == old_entity) lock.header().orig = new_entity;
  const int status = lock.release(MDA_MODIFIED);

  // An unlock that fails leaves the image in memory.
  if (MdaDirEntry *entry = status ? findLiveEntry(old_entity) : nullptr) {
    headerOf(entry->Mloc) = header;
    entry->status |= MDA_STATUS_NEEDFLUSH;
    replaceParent(entry->Mloc, new_entity, old_entity);
  }
  return status;
}

/// Whether an entity's image, resident or kept as its stored copy in memory, is the one that
/// renameImage() has renamed. An image that is only in the swap file is taken to be.
bool isRenamed(const MdaDirEntry &entry, db_ptr new_entity) {
  const bool parked = !entry.Mloc && isMemoryOnly(modelRecordOf(new_entity));
  const void *image = parked ? parkedImage(entry) : entry.Mloc;
  return !image || headerOf(image).own == new_entity;
}

}  // namespace

void unregister(int options, db_ptr entity) {
  MdaModelRec &model = modelRecordOf(entity);
  MdaDirEntry &entry = entryOf(entity);
  dropStoredCopy(model, entry);
  leaveCache(entity);
  if (!(options & MDA_KEEP_IMAGE)) dropImage(entry);

  --model.live_count;
  leaveLists(entity);
  if (options & MDA_KEEP_RESERVED) {
    reserveNumber(entity);
  } else {
    releaseNumber(entity);
  }
  forgetEntity(entity);
}

}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda__FreePtr(int options, db_ptr entity) {
  if (!findLiveEntry(entity)) return fail(MDA_INVALID_PTR);
  if (runningEvent(entity) == MDA_EVENT_DELETED) return 0;
  // The caller cannot take an image that is read in only by the steps below.
  if (!entryOf(entity).Mloc) options &= ~MDA_KEEP_IMAGE;

  if (modelRecordOf(entity).want_backptrs) {
    if (findParents(entity) && !(options & MDA_IGNORE_PARENTS)) return fail(MDA_HAS_PARENTS);
    if (const int status = options & MDA_NO_BACKPTR_UPDATE ? 0 : mda_DeleteBackPtrs(0, entity)) {
      return status;
    }
  }
  if (db_ptr told = entity; !findLiveEntry(entity) || !announce(MDA_EVENT_DELETED, &told)) return 0;

  unregister(options, entity);
  mda__ZeroAppData(options, entity);
  return 0;
}

int mda_DeepDeleteEntity(int options, db_ptr entity) {
  if (entity == MDA_NULL_PTR) return 0;
  if (!findLiveEntry(entity)) return fail(MDA_INVALID_PTR);
  if (parentCount(entity) > 1 && !(options & (MDA_IGNORE_PARENTS | MDA_DELETE_ALL_CHILDREN))) {
    return 0;
  }
  return DeepDeletion(options).run(entity);
}

int mda_ReplaceDbptr(int /*options*/, db_ptr old_entity, db_ptr new_entity) {
  if (modelOf(old_entity) != modelOf(new_entity)) return fail(MDA_MODELS_DIFFER);
  if (!findEntry(new_entity)) return fail(MDA_INVALID_PTR);
  if (!isReserved(new_entity)) return fail(MDA_ENTITY_NOT_DELETED);
  MdaDirEntry *entry = findLiveEntry(old_entity);
  if (!entry || entry->status & MDA_STATUS_RWLOCK || runningEvent(old_entity)) {
    return fail(MDA_INVALID_PTR);
  }

  // Take the memory for the new links first, so that nothing can fail once the image is renamed.
  MdaEntityListSet *lists = modelRecordOf(old_entity).entity_lists;
  if (const int status = prepareMember(*lists, new_entity)) return status;
  if (const int status = renameImage(old_entity, new_entity)) return status;
  // The callbacks of the modification may have deleted the entity, or cleared the model, and given
  // either number to another entity since.
  entry = findLiveEntry(old_entity);
  if (!entry || !isReserved(new_entity) || !isRenamed(*entry, new_entity)) {
    return fail(MDA_INVALID_PTR);
  }

  // The old number leaves the lists of the client's sets too, since it names nothing from now on.
  leaveLists(old_entity);
  mda_AddToEntityList(lists, listIndexOf(old_entity), new_entity);
  if (db_ptr told = old_entity; !announce(MDA_EVENT_DELETED, &told)) return 0;

  if (MdaCacheEntry *place = placeOf(old_entity)) place->entity = new_entity;
  entryOf(new_entity) = *entry;
  releaseNumber(old_entity, entry->status);
  return 0;
}
