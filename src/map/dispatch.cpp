// Finding the operation that an entity goes to, and running it.

#include "map/dispatch.h"

#include "map/creations.h"
#include "map/output.h"
#include "olm/list.h"

FILE *MAP__TRACE_FILE = nullptr;
int32_t map__DbgTrace = 0;

namespace vyx::map {
namespace {

bool accepts(const DdfDtf &source, const DdfDtf &dtf) {
  if (source.ddf != dtf.ddf) return false;
  return source.tf == dtf.tf || source.tf == DDF_ANY_TF ||
         source.tf == DDF_MAKE_TF(DDF_TF_TYPE(dtf.tf), DDF_ANY_FORM);
}

/// The chain's operation at the context's position, or null.
MapOperation *operationAt(const MapInfo &info) {
  int position = 0;
  for (MapOperation &operation : olm::Objects<MapOperation>(info.chain->operations)) {
    if (++position == info.position) return &operation;
  }
  return nullptr;
}

/// Moves from the operation at the context's position, which may be null, past the heads of lists
/// to an operation with a callback; null if there is none.
MapOperation *skipListHeads(MapInfo &step, MapOperation *operation) {
  while (operation && isListHead(*operation)) {
    traceStep("  @%d \"%s\"   <LIST HEADER>\n", step.level, operation->definition->name);
    ++step.position;
    operation = operationAt(step);
  }
  return operation;
}

void enterChain(MapInfo &step, MapDtfEntry *chain) {
  step.chain = chain;
  step.position = 1;
  step.origin = chain->dtf;
  step.output = MDA_NULL_PTR;
  step.saved_dispatch = std::exchange(step.dispatch, map_DispatchEntity);
}

void leaveChain(MapInfo &step) {
  step.chain = nullptr;
  step.dispatch = step.saved_dispatch;
}

/// Finds the operation with which the chain goes on. Leaves it null if the entity is to start a
/// chain of its own.
int continueChain(db_ptr entity, const DdfDtf &dtf, MapInfo &step, MapOperation *&operation) {
  // A chain whose DTF was cleared meanwhile is used up: the entity goes by its own DTF.
  if (retired::waiting && retired::isGone(step.chain)) [[unlikely]] {
    leaveChain(step);
    return 0;
  }
  if (step.position <= step.chain->operations->count) {
    MapOperation *receiver = skipListHeads(step, operationAt(step));
    if (!receiver) return fail(MAP_LIST_ERR);
    const DdfDtf &expected = receiver->definition->source;
    if (accepts(expected, dtf)) {
      operation = receiver;
      return 0;
    }
    if (step.operation->definition->target.tf != DDF_ANY_TF) {
      return fail(MAP_INCORRECT_TYPE, entity, entity, &expected, &dtf);
    }
  }
  leaveChain(step);
  return 0;
}

/// Finds the first operation of the entity's DTF. Leaves it null if the entity is to be ignored.
int startChain(db_ptr entity, const DdfDtf &dtf, MapInfo &step, MapOperation *&operation) {
  // An enabling that failed may have left an entry without operations, which maps nothing.
  MapDtfEntry *chain = findEnabled(*step.table, dtf);
  if (chain && chain->operations->count > 0) {
    enterChain(step, chain);
    // The chain's first operation is at the position that it starts from.
    operation = skipListHeads(step, &*olm::Objects<MapOperation>(chain->operations).begin());
    return operation ? 0 : fail(MAP_LIST_ERR);
  }
  if (!(step.options & MAP_IGNORE_UNMAPPED)) return fail(MAP_NO_MAPPING, entity, entity);
  traceStep("  @%d Ignoring db_ptr: %<PTR> (%<PTR2>) with non-mapped dtf: %<DTF>\n", step.level,
            entity, entity, &dtf);
  return 0;
}

int32_t destinationOf(const MapOperation &operation, db_ptr entity, int32_t model) {
  const MapDefinition &mapping = *operation.definition;
  if (operation.model != 0) return operation.model;
  if (mapping.source.ddf == mapping.target.ddf) return mda::modelOf(entity);
  if (mapping.source.ddf) mda_FindModelByDDF(0, mapping.target.ddf, &model);
  return model;
}

/// Makes an operation the running one, and points the context at what receives its outputs.
void advance(MapInfo &step, MapOperation &operation, db_ptr entity) {
  step.operation = &operation;
  step.flags = (step.flags & ~MAP_TRANSIENT) | (operation.definition->flags & MAP_TRANSIENT);
  step.position = operation.next > 0 ? operation.next : step.position + 1;
  if (operation.next == MAP_NEXT_FINAL) leaveChain(step);
  step.model = destinationOf(operation, entity, step.model);
}

void traceEntity(db_ptr entity, const DdfDtf &dtf) {
  traceStep("\n\n");
  emit("*** Mapping %<PTR> (%<PTR2>), dtf: %<DTF>\n", entity, entity, &dtf);
}

int traceOperation(db_ptr entity, const DdfDtf &dtf, const MapInfo &step) {
  emit("  @%d \"%s\"%s\n", step.level, step.operation->definition->name,
       step.operation->next == MAP_NEXT_CONDITIONAL ? "   <CONDITIONAL HEADER>" : "");
  db_ptr origin = MDA_NULL_PTR;
  if (const int status = mda_ReadOrigDbptr(0, entity, &origin)) return status;
  emit("          db_ptr: %<PTR> (%<PTR2>), orig_db_ptr: %<PTR2>\n", entity, entity, origin);
  emit("          dtf: %<DTF>, dst mdl: %d\n", &dtf, step.model);
  return 0;
}

/// The first operation of the chain that an entity of a DTF starts, where it is a generic copy that
/// a dispatch may run on a path of its own; null for any other. That path leaves out what its
/// conditions make idle: no chain is under way, nothing is traced, there is no tracking table, and
/// the copy is committed as it is, since the mapping makes transient outputs of its own source and
/// target, the chain ends with it, and the client's dispatcher is the engine. Whatever may fail
/// before the copy, apart from the copy itself, is left to the general path, which reports it.
const MapOperation *plainCopyOf(const MapInfo &info, const DdfDtf &dtf) {
  if (info.chain || info.tracking || info.dispatch != map_DispatchEntity) return nullptr;
  if (tracing(kTraceEntities) || stepsFull()) return nullptr;
  const MapDtfEntry *chain = findEnabled(*info.table, dtf);
  if (!chain || chain->operations->count == 0) return nullptr;
  const MapOperation &operation = *olm::Objects<MapOperation>(chain->operations).begin();
  const MapDefinition &mapping = *operation.definition;
  constexpr uint32_t kKind = MAP_TRANSIENT | MAP_GENERAL | MAP_CONDITIONAL;
  const bool plain = mapping.callback == map__GenericCopy && operation.next == MAP_NEXT_FINAL &&
                     operation.options & MAP_COMMIT &&
                     (mapping.flags & kKind) == (MAP_TRANSIENT | MAP_GENERAL) && mapping.target.ddf;
  return plain ? &operation : nullptr;
}

/// A failure of the copy that dispatchPlainCopy() makes, before anything is committed.
[[gnu::noinline, gnu::cold]] int failPlainCopy(int status, MapInfo &info) {
  info.output = MDA_NULL_PTR;
  return status;
}

/// What a commit of the copy has left to do where something is not as usual: keep the copy with a
/// look at it, report a record of a creation that was lost, and say which failure came first.
[[gnu::noinline]] int endPlainCommit(db_ptr copy, bool untouched, int result) {
  const int keeping = untouched ? 0 : keep(copy);
  const int lost = lostRecord();
  return lost ? lost : keeping ? keeping : result;
}

/// map_DispatchEntity() of a live entity, given its directory entry, whose first operation
/// plainCopyOf() has found: the steps that the general path takes for it, in the same order,
/// through the generic copy, the processing of its output and the commit of that output as it is.
[[gnu::always_inline]] inline int dispatchPlainCopy(db_ptr entity, MdaDirEntry &source,
                                                    const MapOperation &operation, MapInfo &info) {
  const MapDefinition &mapping = *operation.definition;
  const int32_t model = destinationOf(operation, entity, info.model);
  // Read before anything runs that could change the client's context, as a step's copy is.
  OlmListHdr *const commit_list = info.commit_list;
  const CreationScope creations;

  mda__EntityTrackingData = nullptr;  // Whatever the client had set ends with this copy.
  db_ptr copy = MDA_NULL_PTR;
  if (const int status = copyRecorded(model, entity, nullptr, &copy, &source)) [[unlikely]] {
    return failPlainCopy(status, info);
  }
  const MdaDirEntry *entry = mda::findLiveEntry(copy);
  if (!entry) [[unlikely]] {
    return failPlainCopy(fail(MAP_INVALID_PTR), info);
  }
  const DdfDtf dtf = {mda::modelRecordOf(copy).ddf, entry->tf};
  if (const int status = checkOutput(copy, dtf, mapping)) [[unlikely]] {
    return failPlainCopy(status, info);
  }

  traceStep("  ## Committing %<PTR> (%<PTR2>)\n", copy, copy);
  bool untouched = false;
  int result = keep(copy, *entry, &untouched);
  if (commit_list && !olm_AddObject(0, commit_list, OLM_LAST, &copy)) [[unlikely]] {
    result = lastErrorOr(OLM_NOMEMORY);
  }
  if (!untouched || steps::lost) [[unlikely]] {
    result = endPlainCommit(copy, untouched, result);
  }
  // As the output of the step, which is all that flows back into the client's context.
  info.output = copy;
  return result;
}

/// map_DispatchEntity() of a live entity or of MDA_NULL_PTR, given the parts of its DTF, with any
/// context. They come apart, so that a call of it can take the place of its caller's frame.
[[gnu::noinline]] int dispatchGenerally(db_ptr entity, MapInfo *info, DdfRecord *ddf, int32_t tf) {
  const DdfDtf dtf = {ddf, tf};
  // The open steps count the dispatches under way, which MapInfo::level would miss when they
  // start from a fresh context.
  if (stepsFull()) return VYX_MAP_INTERNAL_ERROR(map_DispatchEntity);
  const CreationScope creations;
  if (tracing(kTraceEntities) && info->level == 0) traceEntity(entity, dtf);

  MapInfo step = *info;
  ++step.level;
  MapOperation *operation = nullptr;
  int status = step.chain ? continueChain(entity, dtf, step, operation) : 0;
  if (!status && !operation) status = startChain(entity, dtf, step, operation);
  if (!operation) return status;

  advance(step, *operation, entity);
  if (tracing(kTraceSteps) && (status = traceOperation(entity, dtf, step))) return status;
  status = operation->definition->callback(entity, &step);
  info->output = step.output;
  return status;
}

}  // namespace
}  // namespace vyx::map

using namespace vyx;
using namespace vyx::map;

int map_InitMapInfo(int /*options*/, MapInfo *info) {
  MapInfo cleared = {};
  cleared.dispatch = map_DispatchEntity;
  cleared.origin = info->origin;
  *info = cleared;
  return 0;
}

int map_DispatchEntity(db_ptr entity, MapInfo *info) {
  // A generic copy that commits what it copies takes a straight path of its own.
  if (MdaDirEntry *entry = mda::findLiveEntry(entity)) [[likely]] {
    const DdfDtf dtf = {mda::modelRecordOf(entity).ddf, entry->tf};
    if (const MapOperation *operation = plainCopyOf(*info, dtf)) [[likely]] {
      return dispatchPlainCopy(entity, *entry, *operation, *info);
    }
    return dispatchGenerally(entity, info, dtf.ddf, dtf.tf);
  }
  if (entity != MDA_NULL_PTR) return fail(MAP_INVALID_PTR);
  return dispatchGenerally(entity, info, nullptr, DDF_NO_TF);
}

int map_DispatchList(int /*options*/, MdaEntityListSet *set, int index, MapInfo *info) {
  if (index >= 0 && index < set->n_lists) set->cursor[index] = set->first[index];
  db_ptr entity = MDA_NULL_PTR;
  int status = 0;
  while (!(status = mda_CycleEntityList(set, index, &entity))) info->dispatch(entity, info);
  return status == MDA_END_OF_LIST ? 0 : status;
}

int map_InvokeMapping(const char *name, db_ptr entity, MapInfo *info) {
  const MapDefinition &running = *info->operation->definition;
  if (!isConditional(running)) return fail(MAP_INVOKE_NONCONDITIONAL, entity, entity, running.name);
  const MapDefinition *wanted = findDefinition(*info->table, name);
  if (!wanted) return fail(MAP_UNDEFINED, name);
  const auto dtf = dtfOf(entity);
  if (!dtf) return fail(MAP_INVALID_PTR);
  if (!accepts(wanted->source, *dtf)) {
    return fail(MAP_INCORRECT_TYPE, entity, entity, &wanted->source, &*dtf);
  }

  // The alternatives of a conditional whose DTF was cleared meanwhile are gone.
  if (retired::waiting && retired::isGone(info->chain)) return fail(MAP_LIST_ERR);
  while (const MapOperation *alternative = operationAt(*info)) {
    if (alternative->definition == wanted) return map_DispatchEntity(entity, info);
    info->position += alternative->definition->count;
  }
  return fail(MAP_LIST_ERR);
}

int map_DbgSetTracing(int level) {
  if (level != -1) map__DbgTrace = level;
  return 0;
}
