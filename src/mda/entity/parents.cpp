// Recording and forgetting references.

#include "mda/entity/parents.h"

#include "ddf/current.h"
#include "ddf/field.h"
#include "mda/entity/lock.h"
#include "mda/entity/traverse.h"
#include "mpm/report.h"

namespace vyx::mda {
namespace {

constexpr int kParentsPerBlock = 5;

/// Whether a number is live or reserved.
bool canBeChild(db_ptr child) {
  const MdaDirEntry *entry = findEntry(child);
  return entry && !(entry->status & MDA_STATUS_DELETED);
}

/// Whether there is nothing to record or forget about a child, whatever its number.
bool isExempt(db_ptr child) {
  const MdaModelRec *model = findModel(modelOf(child));
  return numberOf(child) == 0 || (model && !model->want_backptrs);
}

int createParentTable(int model) {
  return mda_AllocateAppData2(MDA_APPDATA_ZERO, sizeof(MdaParentRec), model,
                              &mda__Model[model].backptrs);
}

int appendParent(MdaParentRec &record, db_ptr parent) {
  if (record.kind == MDA_PARENTS_NONE) {
    record = {parent, MDA_PARENTS_ONE};
    return 0;
  }
  if (record.kind == MDA_PARENTS_ONE) {
    olm::OwnedList list(olm_CreateList(0, sizeof(db_ptr), kParentsPerBlock, nullptr));
    if (!list || !olm_AddObject(0, list.get(), OLM_LAST, &record.value)) {
      return fail(MDA_PAR_LIST_ERR);
    }
    record = {reinterpret_cast<int64_t>(list.release()), MDA_PARENTS_LIST};
  }
  return olm_AddObject(0, listOf(record), OLM_LAST, &parent) ? 0 : fail(MDA_PAR_LIST_ERR);
}

/// Records a parent of a number that has been handed out. Right after mda_DeletePtr() of the same
/// child this needs no memory, which is what makes every undoing here certain to succeed.
int addParent(db_ptr parent, db_ptr child) {
  if (isExempt(child) || numberOf(parent) == 0) return 0;
  const MdaModelRec &model = modelRecordOf(child);
  if (const int status = model.backptrs ? 0 : createParentTable(modelOf(child))) return status;
  MdaParentRec *record = nullptr;
  if (const int status = touchRecord(model.backptrs, numberOf(child), record)) return status;
  return appendParent(*record, parent);
}

/// The walk that finds every reference.
constexpr auto allReferences = [](void *image, FunctionRef<int(void *)> visit) {
  return forEachReference(image, visit);
};

/// Calls `visit` for at most `limit` of the children that an image names, until it fails.
int forEachChild(void *image, size_t limit, FunctionRef<int(db_ptr)> visit,
                 ReferenceWalk references = allReferences) {
  return references(image, [&](void *element) {
    const auto child = load<db_ptr>(element);
    if (!canBeChild(child)) return 0;
    return limit-- > 0 ? visit(child) : MDA_STOP;
  });
}

int redirectFirst(void *image, db_ptr parent, db_ptr old_child, db_ptr new_child, bool &found) {
  const int status = forEachReference(image, [&](void *element) {
    if (load<db_ptr>(element) != old_child) return 0;
    found = true;
    const int failure = mda_ModifyPtr(parent, new_child, static_cast<MDA_PTR *>(element));
    return failure ? failure : MDA_STOP;
  });
  return status == MDA_STOP ? 0 : status;
}

/// replaceParent() with the references that a walk finds.
int replaceParentOf(void *image, db_ptr old_parent, db_ptr new_parent, ReferenceWalk references) {
  if (!hasReferences(image)) return 0;
  const auto replace = [](db_ptr child, db_ptr from, db_ptr to) {
    const int status = from ? mda_DeletePtr(from, child) : 0;
    return status ? status : addParent(to, child);
  };

  size_t done = 0;
  const int status = forEachChild(
      image, SIZE_MAX,
      [&](db_ptr child) {
        const int failure = replace(child, old_parent, new_parent);
        done += !failure;
        return failure;
      },
      references);
  if (status && done > 0) {
    forEachChild(
        image, done, [&](db_ptr child) { return replace(child, new_parent, old_parent); },
        references);
  }
  return status;
}

/// Whether an entity's references can be walked without its lock. The image is then read while
/// nobody holds it, which is safe only where nothing can evict it, as in a memory-only model; there
/// it is enough that the lock and its unlock would change nothing.
bool lockChangesNothing(db_ptr entity, const MdaDirEntry &entry) {
  return isMemoryOnly(modelRecordOf(entity)) && isIdleLock(entity, entry);
}

/// mda__SetBackPtrs() with the references that a walk finds.
int setBackPtrsOf(db_ptr entity, ReferenceWalk references) {
  if (const MdaDirEntry *entry = findLiveEntry(entity);
      entry && lockChangesNothing(entity, *entry)) {
    return replaceParentOf(entry->Mloc, MDA_NULL_PTR, entity, references);
  }
  EntityLock lock(entity);
  if (!lock) return lock.error();
  const int status = replaceParentOf(lock.image(), MDA_NULL_PTR, entity, references);
  return status ? status : lock.release();
}

}  // namespace

int replaceParent(void *image, db_ptr old_parent, db_ptr new_parent) {
  return replaceParentOf(image, old_parent, new_parent, allReferences);
}

int rebuildParents(int model, ReferenceWalk references) {
  if (!findModel(model)) return 0;
  mda__FreeBackPtrs(0, model);
  if (const int status = createParentTable(model)) return status;
  mda__Model[model].want_backptrs = 1;
  return forEachEntity(model, [&](db_ptr entity) { return setBackPtrsOf(entity, references); });
}

}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda_AddPtr(db_ptr parent, db_ptr child, MDA_PTR *field) {
  if (field) store(field, child);
  if (isExempt(child)) return 0;
  return canBeChild(child) ? addParent(parent, child) : fail(MDA_INVALID_PTR);
}

int mda_DeletePtr(db_ptr parent, db_ptr child) {
  if (isExempt(child)) return 0;
  if (!findEntry(child)) return fail(MDA_INVALID_PTR);
  if (!modelRecordOf(child).backptrs) return fail(MDA_NO_BACKPTRS);

  MdaParentRec *record = findParents(child);
  if (!record) return fail(MDA_PAR_NOT_FOUND);
  const bool single = record->kind == MDA_PARENTS_ONE;
  const auto isParent = [parent](db_ptr recorded) { return recorded == parent; };
  if (!(single ? isParent(record->value) : olm::removeFirst<db_ptr>(listOf(*record), isParent))) {
    return fail(MDA_PAR_NOT_FOUND);
  }
  if (single || listOf(*record)->count == 0) clearParents(*record);
  return 0;
}

int mda_ModifyPtr(db_ptr parent, db_ptr new_child, MDA_PTR *field) {
  if (!field) return fail(MDA_NULL_MEMPTR);
  const auto old_child = load<db_ptr>(field);
  if (const int status = mda_DeletePtr(parent, old_child)) return status;
  if (const int status = mda_AddPtr(parent, new_child, nullptr)) {
    addParent(parent, old_child);
    return status;
  }
  store(field, new_child);
  return 0;
}

int mda_ModifyParents(int /*options*/, int count, const db_ptr *parents, db_ptr old_child,
                      db_ptr new_child) {
  bool found_in_all = true;
  for (int i = 0; i < count; ++i) {
    EntityLock lock(parents[i]);
    if (!lock) return lock.error();
    bool found = false;
    if (const int status = redirectFirst(lock.image(), parents[i], old_child, new_child, found)) {
      return status;
    }
    if (const int status = lock.release(MDA_MODIFIED)) return status;
    found_in_all &= found;
  }
  return found_in_all ? 0 : fail(MDA_CHILD_NOT_FOUND);
}

int mda__SetBackPtrs(int /*options*/, db_ptr entity) {
  EntityLock lock(entity);
  if (!lock) return lock.error();
  const int status = replaceParent(lock.image(), MDA_NULL_PTR, entity);
  return status ? status : lock.release();
}

int mda_DeleteBackPtrs(int /*options*/, db_ptr entity) {
  const MdaDirEntry *entry = findLiveEntry(entity);
  if (!entry) return fail(MDA_INVALID_PTR);
  const MdaModelRec &model = modelRecordOf(entity);
  if (!model.backptrs || !ddf::hasPointers(*model.ddf, ddf::tfiIn(*model.ddf, entry->tf))) return 0;

  // A failed eviction at the unlock does not count: the job is done by then.
  const EntityLock lock(entity);
  return lock ? replaceParent(lock.image(), entity, MDA_NULL_PTR) : lock.error();
}

int mda_SetBackPtrs(int options, int model) {
  const auto forEachModel = [&](auto action) {
    for (int number = 1; number <= MDA_MAX_MODELS; ++number) {
      const bool chosen = findModel(number) && (options & MDA_ALL_MODELS || number == model);
      if (const int status = chosen ? action(number) : 0) return status;
    }
    return 0;
  };

  // All tables are emptied first, since a model's entities may be parents in any other.
  const int status = forEachModel([](int number) {
    mda__FreeBackPtrs(0, number);
    const int failure = createParentTable(number);
    if (!failure) mda__Model[number].want_backptrs = 1;
    return failure;
  });
  if (status) return status;
  return forEachModel([](int number) {
    return forEachEntity(number, [](db_ptr entity) { return mda__SetBackPtrs(0, entity); });
  });
}
