// What becomes of a mapping's output: it is checked, committed or passed on, and deleted. The steps
// that the generic copy takes on every entity are inline, so that the dispatch's own path for a
// copy that it commits runs them without further calls.
#pragma once

#include <vyx/map.h>

#include "map/creations.h"
#include "map/dispatch.h"
#include "mda/entity/lock.h"
#include "mda/entity/parents.h"

namespace vyx::map {

/// Copies an entity, with all that it reaches, into a model and records the copy's back pointers.
/// `tracking` serves as mda__EntityTrackingData for the copying alone.
int copyInto(int model, db_ptr entity, MdaAppData *tracking, db_ptr *copy);

/// map_ProcessEntity(), for the library's own mappings.
int processEntity(int options, db_ptr output, MapInfo *info);

/// Commits an output that the running operation commits, or passes it to the dispatcher.
/// `untouched` tells whether a commit kept the output itself without a look at it.
int commitOrPassOn(db_ptr output, const MdaDirEntry &entry, MapInfo *info, bool &untouched);

/// Deletes an output that nobody kept, unless it has parents.
int discard(db_ptr output);

/// map__GenericCopy() with a tracking table, which may already hold the copy.
int trackedGenericCopy(db_ptr entity, MapInfo *info);

/// Forgets the copy of an entity that a tracking table records.
void untrack(MdaAppData *tracking, db_ptr entity);

[[gnu::always_inline]] inline int checkOutput(db_ptr output, const DdfDtf &dtf,
                                              const MapDefinition &mapping) {
  if (!mapping.target.ddf) return fail(MAP_NO_TARGET_DDF, output, output, mapping.name);
  if (!produces(mapping, dtf)) {
    return fail(MAP_UNEXPECTED_DTF, &mapping.target, &dtf, output, output, mapping.name);
  }
  return mapping.flags & MAP_GENERAL ? 0 : fail(MAP_NON_GENERAL_MAP, output, output, mapping.name);
}

/// map_CommitEntity(). `untouched` tells whether the output itself was kept without a look at it.
/// `entry`, if given, is the output's live directory entry, which nothing has changed since.
[[gnu::always_inline]] inline int commit(db_ptr output, MapInfo *info, db_ptr *committed,
                                         bool *untouched, const MdaDirEntry *entry = nullptr) {
  db_ptr entity = output;
  if (!(info->flags & MAP_TRANSIENT)) {
    if (const int status = copyInto(info->model, output, mda__EntityTrackingData, &entity)) {
      return status;
    }
    traceStep("  ## Copying %<PTR> (%<PTR2>) to %<PTR> (%<PTR2>)\n", output, output, entity,
              entity);
  }
  traceStep("  ## Committing %<PTR> (%<PTR2>)\n", entity, entity);
  const bool as_is = entity == output;
  const int keeping =
      as_is && entry ? keep(entity, *entry, untouched) : keep(entity, as_is ? untouched : nullptr);
  *committed = info->output = entity;
  if (!info->commit_list || olm_AddObject(0, info->commit_list, OLM_LAST, &entity)) return keeping;
  return lastErrorOr(OLM_NOMEMORY);
}

/// Deletes what a copy into a model that failed has registered since a serial, and gives its
/// failure. Cold, so that the steps after a copy that succeeds lie together.
[[gnu::cold]] int undoCopy(int status, int model, uint64_t since, MdaAppData *tracking);

/// copyOut() while a step is open, which records the copies that it registers. `entry`, if given,
/// is the entity's live directory entry.
[[gnu::always_inline]] inline int copyRecorded(int model, db_ptr entity, MdaAppData *tracking,
                                               db_ptr *copy, MdaDirEntry *entry = nullptr) {
  mda::EntityLock lock = entry ? mda::EntityLock(entity, *entry) : mda::EntityLock(entity);
  if (!lock) return lock.error();

  // A copy that fails part of the way leaves none of the entities that it has registered.
  const uint64_t since = latestSerial();
  void *image = nullptr;
  {
    const ScopedValue tracked(mda__EntityTrackingData, tracking);
    if (const int status = mda_CopyEntity2(0, model, nullptr, lock.image(), &image)) {
      lock.release();
      return undoCopy(status, model, since, tracking);
    }
  }
  int status = lock.release();
  if (!status) status = mda_CreateEntity(MDA_SET_BACKPTRS, image, copy);
  if (status) {
    mda_FreeEntity(0, image);
    return undoCopy(status, model, since, tracking);
  }
  return 0;
}

/// copyOut() while no step is open: it opens one of its own for the copy.
int copyOutsideSteps(int model, db_ptr entity, MdaAppData *tracking, db_ptr *copy);

/// copyInto(), inline in the generic copy.
[[gnu::always_inline]] inline int copyOut(int model, db_ptr entity, MdaAppData *tracking,
                                          db_ptr *copy) {
  if (steps::open == 0) [[unlikely]] {
    return copyOutsideSteps(model, entity, tracking, copy);
  }
  return copyRecorded(model, entity, tracking, copy);
}

/// processEntity(), inline in the generic copy, which runs it on every entity.
[[gnu::always_inline]] inline int process(int options, db_ptr output, MapInfo *info) {
  const MdaDirEntry *entry = mda::findLiveEntry(output);  // Null for MDA_NULL_PTR too.
  if (!entry) return fail(MAP_INVALID_PTR);
  const DdfDtf dtf = {mda::modelRecordOf(output).ddf, entry->tf};
  const MapDefinition &mapping = *info->operation->definition;
  if (isConditional(mapping)) return fail(MAP_NO_PROCESS_CONDITIONAL, output, output, mapping.name);

  const bool kept = options & MAP_KEEP_OUTPUT;
  const bool commits = info->operation->options & MAP_COMMIT;
  // A commit of the output itself makes it MapInfo::output, which is kept.
  const bool committed_as_is =
      commits && info->flags & MAP_TRANSIENT && info->dispatch == map_DispatchEntity;
  bool spared = kept || committed_as_is || !isLeftover(output);
  const bool must_be_alone = info->flags & MAP_TRANSIENT && !commits;
  if (!spared && must_be_alone && mda::findParents(output)) {
    fail(MAP_HAS_PARENTS, output, output);
    spared = true;
  }
  if (const int status = checkOutput(output, dtf, mapping)) return status;

  if (committed_as_is && !kept) {
    // The commit makes the output MapInfo::output, which is kept, and so spared.
    bool untouched = false;
    db_ptr committed = MDA_NULL_PTR;
    const int result = commit(output, info, &committed, &untouched, entry);
    const int keeping = untouched ? 0 : keep(output);
    const int lost = lostRecord();
    return lost ? lost : keeping ? keeping : result;
  }

  // Whether a commit kept the output without a look at it. Nothing has happened since but the
  // growth of the list of commits, so keeping it again would change nothing.
  bool untouched = false;
  // Only a commit of the output as it is takes the entry, and before it nothing has run but reads.
  const int result = commitOrPassOn(output, *entry, info, untouched);
  // A dispatcher keeps an output by making it MapInfo::output.
  int keeping = 0;
  if (kept || output == info->output) {
    if (!untouched) keeping = keep(output);
    spared = true;
  }
  const int deletion = spared ? 0 : discard(output);
  // An entity whose creation could not be recorded is never deleted, the output perhaps.
  const int lost = lostRecord();
  return deletion ? deletion : lost ? lost : keeping ? keeping : result;
}

namespace held {

/// Room for the operations of the generic copies under way, innermost last: their dispatches nest
/// as deep as dispatches may, and a callback may call a copy of its own at each level.
constexpr int kCapacity = 2 * MAP_MAX_DEPTH;
extern MapOperation operations[kCapacity];
extern int count;

}  // namespace held

/// Holds a context's running operation as it was when the copy of a generic copy began. The copy
/// runs the target model's callbacks, which may clear the operation's DTF, and so free it, or
/// enable more, which changes it; what becomes of the copy is settled by the operation that made
/// it, as the dispatch's own path for a committed copy settles it before it copies. The copy is
/// held outside the frame, which every level of a deep dispatch repeats.
class HeldOperation : NonCopyable {
 public:
  explicit HeldOperation(MapInfo *info) : info_(info) {
    if (!info->operation || held::count == held::kCapacity) return;
    held::operations[held::count++] = *info->operation;
    operation_ = info->operation;
  }
  /// Points the context at the operation as it was, for the processing of the copy. The copies
  /// that the callbacks made have ended by then, so that this one is the innermost.
  void apply() const {
    if (operation_) info_->operation = &held::operations[held::count - 1];
  }
  ~HeldOperation() {
    if (!operation_) return;
    --held::count;
    info_->operation = operation_;
  }

 private:
  MapInfo *info_;
  MapOperation *operation_ = nullptr;
};

/// map__GenericCopy(), of any context.
[[gnu::always_inline]] inline int genericCopy(db_ptr entity, MapInfo *info) {
  if (info->tracking) return trackedGenericCopy(entity, info);
  mda__EntityTrackingData = nullptr;  // Whatever the client had set ends with this copy.
  const HeldOperation held(info);
  db_ptr copy = MDA_NULL_PTR;
  if (const int status = copyOut(info->model, entity, nullptr, &copy)) return status;
  held.apply();
  const int result = process(0, copy, info);
  // A dispatcher that the processing called may have set a table.
  if (info->tracking && !mda::findLiveEntry(copy)) untrack(info->tracking, entity);
  return result;
}

}  // namespace vyx::map
