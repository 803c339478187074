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

/// Calls `visit` for at most `limit` of the children that an image names, until it fails.
int forEachChild(void *image, size_t limit, FunctionRef<int(db_ptr)> visit) {
  return forEachReference(image, [&](void *element) {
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

/// replaceParent(), with the references that the walk over the image's fields finds.
int replaceParentOf(void *image, db_ptr old_parent, db_ptr new_parent) {
  if (!hasReferences(image)) return 0;
  const auto replace = [](db_ptr child, db_ptr from, db_ptr to) {
    const int status = from ? mda_DeletePtr(from, child) : 0;
    return status ? status : addParent(to, child);
  };

  size_t done = 0;
  const int status = forEachChild(image, SIZE_MAX, [&](db_ptr child) {
    const int failure = replace(child, old_parent, new_parent);
    done += !failure;
    return failure;
  });
  if (status && done > 0) {
    forEachChild(image, done, [&](db_ptr child) { return replace(child, new_parent, old_parent); });
  }
  return status;
}

/// Calls `visit` for each child that the runs of pointers in an image name, at most `limit` of
/// them, until it fails: forEachChild() of an image whose references lie where the runs say.
template <typename Visit>
int forEachChildIn(const std::byte *image, std::span<const PointerRun> runs, size_t limit,
                   Visit visit) {
  for (const PointerRun &run : runs) {
    const std::byte *const first = image + run.offset;
    for (ptrdiff_t i = 0; i < run.count; ++i) {
      const auto child = load<db_ptr>(first + i * ptrdiff_t{sizeof(db_ptr)});
      if (!canBeChild(child)) continue;
      if (limit-- == 0) return MDA_STOP;
      if (const int failure = visit(child)) return failure;
    }
  }
  return 0;
}

/// replaceParentOf() from no parent to `parent`, with the references found where the map says
/// wherever it covers the image's type.
int addParentOf(void *image, db_ptr parent, const ReferenceMap &map) {
  if (!hasReferences(image)) return 0;
  const MdaEntityHdr &header = headerOf(image);
  const auto tfi = static_cast<size_t>(header.tfi);
  if (modelRecordOf(header.own).ddf != map.ddf || tfi >= map.types.size() ||
      map.types[tfi].first < 0) {
    return replaceParentOf(image, MDA_NULL_PTR, parent);
  }
  const auto runs =
      map.runs.subspan(static_cast<size_t>(map.types[tfi].first),
                       static_cast<size_t>(map.types[tfi].end - map.types[tfi].first));
  const auto *const bytes = static_cast<const std::byte *>(image);
  size_t done = 0;
  const int status = forEachChildIn(bytes, runs, SIZE_MAX, [&](db_ptr child) {
    const int failure = addParent(parent, child);
    done += !failure;
    return failure;
  });
  if (status && done > 0) {
    // Undone as replaceParentOf() undoes it: the record of a parent just added is removed without
    // memory, and none is added in its place.
    forEachChildIn(bytes, runs, done, [&](db_ptr child) { return mda_DeletePtr(parent, child); });
  }
  return status;
}

/// Removes `parent` from the records of the first `done` children that the runs of pointers in an
/// image name, as addParentOf() undoes what it has added.
[[gnu::noinline, gnu::cold]] void forgetParentIn(const std::byte *image,
                                                 std::span<const PointerRun> runs, size_t done,
                                                 db_ptr parent) {
  forEachChildIn(image, runs, done, [&](db_ptr child) { return mda_DeletePtr(parent, child); });
}

/// canBeChild() and addParent() for the parents of one model, with what they ask of that model read
/// once: the model's table of parents exists and the model wants them, so that a child of the same
/// model needs only its entry and its record.
class ModelChildren {
 public:
  explicit ModelChildren(int model) : model_(model), record_(mda__Model[model]) {}

  bool admits(db_ptr child) const {
    if (modelOf(child) != model_) return canBeChild(child);
    const int64_t number = numberOf(child);
    return number < record_.next_number && !(entryOf(record_, number).status & MDA_STATUS_DELETED);
  }

  /// Of a child that admits() has admitted.
  int add(db_ptr parent, db_ptr child) const {
    const int64_t number = numberOf(child);
    if (modelOf(child) != model_) return addParent(parent, child);
    // Number 0 is exempt, and is passed over as addParent() passes over it.
    if (number == 0) return 0;
    MdaParentRec *record = nullptr;
    const int status = touchRecord(record_.backptrs, number, record);
    return status ? status : appendParent(*record, parent);
  }

  int model() const { return model_; }
  const MdaModelRec &record() const { return record_; }

 private:
  int model_;
  const MdaModelRec &record_;
};

/// addParentOf() for the entities of one model that rebuildParents() reads as they lie.
class ModelParents {
 public:
  ModelParents(int model, const ReferenceMap &map) : children_(model), map_(map) {}

  int add(void *image, db_ptr parent) const {
    const MdaEntityHdr &header = headerOf(image);
    const auto tfi = static_cast<size_t>(header.tfi);
    const MdaModelRec &record = children_.record();
    if (modelOf(header.own) != children_.model() || record.ddf != map_.ddf ||
        tfi >= map_.types.size() || map_.types[tfi].first < 0) {
      return addParentOf(image, parent, map_);
    }
    if (!ddf::hasPointers(*record.ddf, header.tfi)) return 0;
    const auto runs =
        map_.runs.subspan(static_cast<size_t>(map_.types[tfi].first),
                          static_cast<size_t>(map_.types[tfi].end - map_.types[tfi].first));
    const auto *const bytes = static_cast<const std::byte *>(image);
    size_t done = 0;
    for (const PointerRun &run : runs) {
      const std::byte *const first = bytes + run.offset;
      for (ptrdiff_t i = 0; i < run.count; ++i) {
        const auto child = load<db_ptr>(first + i * ptrdiff_t{sizeof(db_ptr)});
        if (!children_.admits(child)) continue;
        if (const int status = children_.add(parent, child)) {
          if (done > 0) forgetParentIn(bytes, runs, done, parent);
          return status;
        }
        ++done;
      }
    }
    return 0;
  }

 private:
  ModelChildren children_;
  const ReferenceMap &map_;
};

/// mda__SetBackPtrs() with the references found where the map says.
///
/// An entity's references are walked without its lock where nothing can evict its image, as in a
/// memory-only model, and the lock and its unlock would change nothing. The image is then read
/// while nobody holds it.
int setBackPtrsOf(db_ptr entity, const MdaDirEntry &entry, const ReferenceMap &map) {
  if (isMemoryOnly(modelRecordOf(entity)) && isIdleLock(entity, entry)) {
    return addParentOf(entry.Mloc, entity, map);
  }
  EntityLock lock(entity);
  if (!lock) return lock.error();
  const int status = addParentOf(lock.image(), entity, map);
  return status ? status : lock.release();
}

}  // namespace

int replaceParent(void *image, db_ptr old_parent, db_ptr new_parent) {
  return replaceParentOf(image, old_parent, new_parent);
}

int rebuildParents(int model, const ReferenceMap &map) {
  if (!findModel(model)) return 0;
  mda__FreeBackPtrs(0, model);
  if (const int status = createParentTable(model)) return status;
  MdaModelRec &record = mda__Model[model];
  record.want_backptrs = 1;
  const bool memory_only = isMemoryOnly(record);
  const ModelParents parents(model, map);
  // forEachEntity() of the model, without a call through a reference for each entity.
  const int64_t limit = record.next_number;
  for (int64_t i = 1; i < limit; ++i) {
    const db_ptr entity = makePtr(model, i);
    const MdaDirEntry *entry = findLiveEntry(entity);
    if (!entry) continue;
    // setBackPtrsOf(), with what it asks of the model once: recording parents changes neither the
    // model's options nor its DDF.
    const int status = memory_only && isIdleLock(entity, *entry)
                           ? parents.add(entry->Mloc, entity)
                           : setBackPtrsOf(entity, *entry, map);
    if (status) return status;
  }
  return 0;
}

namespace {

/// rebuildParentsFrom() of one block, once the table is there.
int addParentsFrom(const ModelChildren &children, std::span<const Reference> references) {
  size_t first = 0;  // The first reference of the entity whose references are being recorded.
  size_t done = 0;   // Its references that have been recorded.
  for (size_t i = 0; i < references.size(); ++i) {
    const auto [parent, child] = references[i];
    if (parent != references[first].parent) {
      first = i;
      done = 0;
    }
    if (!children.admits(child)) continue;
    if (const int status = children.add(parent, child)) {
      // Undone as addParentOf() undoes it.
      for (const Reference &added : references.subspan(first, i - first)) {
        if (done == 0) break;
        if (!canBeChild(added.child)) continue;
        if (mda_DeletePtr(parent, added.child)) break;
        --done;
      }
      return status;
    }
    ++done;
  }
  return 0;
}

}  // namespace

int rebuildParentsFrom(int model, std::span<const std::span<const Reference>> blocks) {
  if (!findModel(model)) return 0;
  mda__FreeBackPtrs(0, model);
  if (const int status = createParentTable(model)) return status;
  mda__Model[model].want_backptrs = 1;
  // What setBackPtrsOf() does for each entity, which its references alone decide here, since
  // nothing would lock it.
  const ModelChildren children(model);
  for (const std::span<const Reference> block : blocks) {
    if (const int status = addParentsFrom(children, block)) return status;
  }
  return 0;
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
  // A child that cannot be recorded is refused before the old one is forgotten: recording that
  // one again would put the parent last among the old child's parents.
  if (!isExempt(new_child) && !canBeChild(new_child)) return fail(MDA_INVALID_PTR);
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
