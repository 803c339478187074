// What becomes of a mapping's output, apart from the steps that output.h has inline.

#include "map/output.h"

#include "map/deletion.h"

namespace vyx::map {

namespace held {

MapOperation operations[kCapacity] = {};
int count = 0;

}  // namespace held

namespace {

/// The live copy that a tracking table, which may be null, records for an entity; else null.
db_ptr trackedCopy(MdaAppData *tracking, db_ptr entity) {
  db_ptr copy = MDA_NULL_PTR;
  const bool recorded = tracking && mda_ReadAppData(tracking, entity, &copy) == 0;
  return recorded && mda::findLiveEntry(copy) ? copy : MDA_NULL_PTR;
}

void track(MdaAppData *tracking, db_ptr entity, db_ptr copy) {
  if (tracking) mda_WriteAppData(tracking, entity, &copy);
}

}  // namespace

int commitOrPassOn(db_ptr output, const MdaDirEntry &entry, MapInfo *info, bool &untouched) {
  const bool own_dispatcher = info->dispatch == map_DispatchEntity;
  if (own_dispatcher && info->operation->options & MAP_COMMIT) {
    db_ptr committed = MDA_NULL_PTR;
    return commit(output, info, &committed, &untouched, &entry);
  }
  traceStep("          ** Invoking %s with %<PTR> (%<PTR2>)\n",
            own_dispatcher ? "map_DispatchEntity" : "application dispatcher", output, output);
  return info->dispatch(output, info);
}

int discard(db_ptr output) {
  const int status = deleteOutput(output);
  if (status == MAP_HAS_PARENTS) return 0;
  traceStep("  ## Deleting %<PTR> (%<PTR2>)\n", output, output);
  return status;
}

int undoCopy(int status, int model, uint64_t since, MdaAppData *tracking) {
  discardCopies(model, since, tracking);
  return status;
}

int copyOutsideSteps(int model, db_ptr entity, MdaAppData *tracking, db_ptr *copy) {
  const CreationScope copying;
  return copyRecorded(model, entity, tracking, copy);
}

int copyInto(int model, db_ptr entity, MdaAppData *tracking, db_ptr *copy) {
  return copyOut(model, entity, tracking, copy);
}

void untrack(MdaAppData *tracking, db_ptr entity) { track(tracking, entity, MDA_NULL_PTR); }

int trackedGenericCopy(db_ptr entity, MapInfo *info) {
  db_ptr copy = trackedCopy(info->tracking, entity);
  const HeldOperation held(info);
  if (!copy) {
    mda__EntityTrackingData = nullptr;  // Whatever the client had set ends with this copy.
    if (const int status = copyOut(info->model, entity, info->tracking, &copy)) return status;
    track(info->tracking, entity, copy);
  }
  held.apply();
  const int result = process(0, copy, info);
  // The number of a deleted copy is about to name some other entity.
  if (info->tracking && !mda::findLiveEntry(copy)) track(info->tracking, entity, MDA_NULL_PTR);
  return result;
}

int processEntity(int options, db_ptr output, MapInfo *info) {
  return process(options, output, info);
}

}  // namespace vyx::map

using namespace vyx;
using namespace vyx::map;

int map_ProcessEntity(int options, db_ptr output, MapInfo *info) {
  return processEntity(options, output, info);
}

int map_CommitEntity(int /*options*/, db_ptr output, MapInfo *info, db_ptr *committed) {
  return commit(output, info, committed, nullptr);
}

int map__GenericCopy(db_ptr entity, MapInfo *info) { return genericCopy(entity, info); }
