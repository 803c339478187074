// Allocating, clearing and freeing models; the current model; tolerances.

#include <limits>

#include "ddf/current.h"
#include "dof/file.h"
#include "mda/store/cache.h"
#include "mda/store/directory.h"
#include "mda/store/entity_lists.h"
#include "mda/store/events.h"
#include "mda/store/side_tables.h"
#include "mda/store/swap.h"
#include "mpm/report.h"
#include "otm/tree.h"
#include "support/compare.h"
#include "support/text.h"

// Slot 0 is not handed out: numbers start at 1, and 0 stands for no model, both as an answer and
// as the current model.
MdaModelRec mda__Model[MDA_MAX_MODELS + 1];
MdaModelRec *mda__CurModel = nullptr;
int32_t mda__CurModelNum = 0;

namespace vyx::mda {

MdaModelRec *quick_models[size_t{1} << (64 - MDA_NUMBER_BITS)] = {};

namespace {

constexpr int kDefaultSwapPages = 16;
constexpr int kDefaultSwapPageSize = 4096;
constexpr double kDefaultTolerance = std::numeric_limits<double>::epsilon();

/// The first model slot that passes a test, or 0.
template <typename Test>
int firstSlot(Test test) {
  for (int number = 1; number <= MDA_MAX_MODELS; ++number) {
    if (test(mda__Model[number])) return number;
  }
  return 0;
}

// The DDF and the configuration tree are kept as pointers and are not freed with the model, so the
// caller must keep them alive as long as the model uses them.
void copyParams(const MdaModelParams &params, MdaModelRec &model) {
  copyText(model.name, boundedText(params.name, sizeof params.name));
  model.ddf = params.ddf;
  model.want_backptrs = params.want_backptrs;
  model.swap_stats = params.swap_stats;
  model.swap_pages = params.swap_pages;
  model.swap_page_size = params.swap_page_size;
  model.cfg_tree = params.cfg_tree;
  model.client1 = params.client1;
  model.client2 = params.client2;
  model.client3 = params.client3;
  model.on_alloc = params.on_alloc;
  model.on_before_restore = params.on_before_restore;
  model.on_after_restore = params.on_after_restore;
  model.on_free = params.on_free;
  model.on_current = params.on_current;
}

// For a memory-only model this succeeds and leaves `*file` alone, so it must be null beforehand.
// The file goes to a pointer of the caller's choice, which lets mda_ClearModel() hold the old and
// the new one at once.
int openSwapFile(const MdaModelRec &model, DofFile **file) {
  if (isMemoryOnly(model)) return 0;
  const int flags = DOF_TEMP | DOF_FREELIST | (model.swap_stats ? DOF_STATS : 0);
  const int status = dof_Open(flags, nullptr, model.swap_pages, model.swap_page_size, file);
  if (!status) dof::expectAppending(**file);
  return status;
}

/// The file is temporary, so a failure to close it loses nothing.
void closeSwapFile(MdaModelRec &model) {
  if (model.swap_file) dof_Close(0, std::exchange(model.swap_file, nullptr));
}

/// Allocates what a model owns. After a failure, dismantle() frees what there is.
int build(int number) {
  // The number must already be in use, because mda_AllocateAppData2() turns down one that
  // findModel() does not know.
  MdaModelRec &model = mda__Model[number];
  // Tables that outlive an earlier model of this number hold records of its entities, not of ours.
  clearTablesOf(number);
  model.default_tol = kDefaultTolerance;
  model.tol_tree = otm_CreateTree(0, sizeof(MdaTolerance), compareLeadingText, 0);
  if (!model.tol_tree) return lastErrorOr(OTM_NOMEMORY);
  if (const int status = createDirectory(model)) return status;

  // Only a model with a swap file gets a cache, and only one with a cache gets a waiting list
  // below.
  if (!isMemoryOnly(model)) {
    model.cache = allocateArray<MdaCacheEntry>(MDA_CACHE_SIZE).release();
    if (!model.cache) return fail(MDA_MALLOC_ERR);
    model.cache_size = MDA_CACHE_SIZE;
  }
  resetCache(model);
  if (const int status = openSwapFile(model, &model.swap_file)) return status;
  if (model.cache) {
    if (const int status = createWaitingList(number)) return status;
  }

  const int status = mda_AllocateEntityList2(0, model.ddf->n_entities, number, &model.entity_lists);
  if (status || !model.want_backptrs) return status;
  return mda_AllocateAppData2(MDA_APPDATA_ZERO, sizeof(MdaParentRec), number, &model.backptrs);
}

/// Frees what the entities have in memory, and leaves the directory for the caller to reset.
void dropEntities(int number) {
  const MdaModelRec &model = mda__Model[number];
  // Running announcements are told first, so that none goes on with an entity whose image is freed
  // here. The loop starts at 1 since number 0 never holds an entity. Only in a memory-only model
  // are stored copies dropped one by one, being images in memory; those in a swap file go when the
  // caller closes it.
  forgetEntities(number);
  for (int64_t i = 1; i < model.next_number; ++i) {
    MdaDirEntry &entry = entryOf(model, i);
    if (!isLive(entry)) continue;
    dropImage(entry);
    if (isMemoryOnly(model)) dropStoredCopy(model, entry);
  }
}

// The order matters. Entities are dropped while the directory can still be read, and the
// back-pointers go while the model is in use, since mda__FreeBackPtrs() would otherwise refuse the
// number and leave them. If build() failed before it made the directory, `next_number` is still 0
// from the blank record and there are no entities to visit.
void dismantle(int number) {
  MdaModelRec &model = mda__Model[number];
  dropEntities(number);
  mda__FreeBackPtrs(0, number);
  model.in_use = 0;
  quick_models[number] = nullptr;
  freeCallbacks(model);
  freeDirectory(model);
  std::free(model.cache);
  otm_DeleteTree(0, model.tol_tree);
  clearModelLists(number);
  freeWaitingList(number);
  mda_FreeEntityList(model.entity_lists);
  closeSwapFile(model);
  // Blocks remembered for release belong to the file just closed. Left in place, they would be
  // freed in the file of the next model with this number.
  forgetRoom(number);
  model = {};
}

// Builds the key for both setting and looking up a tolerance, so that a name is copied into the
// field in the same way each time.
MdaTolerance toleranceNamed(const char *name) {
  MdaTolerance tolerance = {};
  copyText(tolerance.name, name);
  return tolerance;
}

}  // namespace
}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda_GetModelDefaults(int /*options*/, MdaModelParams *params) {
  params->name[0] = '\0';
  params->ddf = nullptr;
  params->want_backptrs = params->swap_stats = 0;
  params->swap_pages = kDefaultSwapPages;
  params->swap_page_size = kDefaultSwapPageSize;
  params->cfg_tree = nullptr;
  params->client1 = params->client2 = params->client3 = 0;
  params->on_alloc = params->on_free = nullptr;
  params->on_before_restore = params->on_after_restore = nullptr;
  params->on_current = nullptr;
  return 0;
}

int mda_AllocateModel(int options, const MdaModelParams *params, int32_t *model) {
  if (!params->ddf) return fail(MDA_NO_DDF);
  const int number = firstSlot([](const MdaModelRec &slot) { return !slot.in_use; });
  if (number == 0) return fail(MDA_NO_MORE_MODEL);

  MdaModelRec &record = mda__Model[number] = {};
  record.in_use = 1;
  record.options = options;
  if (keepsImages(record.options)) quick_models[number] = &record;
  copyParams(*params, record);
  // After a failure the slot is free again, `*model` is not written, and neither on_alloc nor
  // on_free is called.
  if (const int status = build(number)) {
    dismantle(number);
    return status;
  }

  *model = number;
  // on_current runs before on_alloc, which therefore finds the new model current. The previous
  // model is looked up again afterwards, because a callback may have freed it. If there was none,
  // the new model stays current even with MDA_KEEP_CUR_MODEL.
  const int previous = mda__CurModelNum;
  mda_SetCurModel(number);
  if (record.on_alloc) record.on_alloc(options, number);
  if (options & MDA_KEEP_CUR_MODEL && findModel(previous)) mda_SetCurModel(previous);
  return 0;
}

int mda_ClearModel(int /*options*/, int model) {
  MdaModelRec *record = findModel(model);
  if (!record) return fail(MDA_INVALID_MODEL);
  // The new swap file is opened before anything is dropped, so that a failure leaves the model and
  // its entities as they were.
  DofFile *swap_file = nullptr;
  if (const int status = openSwapFile(*record, &swap_file)) return status;

  // This has to precede restartNumbering(), because it finds the entities by running up to
  // `next_number`.
  dropEntities(model);
  record->live_count = 0;
  if (record->backptrs) clearParentTable(*record->backptrs);
  clearModelLists(model);
  restartNumbering(model);
  shrinkDirectory(*record);
  resetCache(*record);
  closeSwapFile(*record);
  forgetRoom(model);
  record->swap_file = swap_file;
  return 0;
}

int mda_FreeModel(int options, int model) {
  MdaModelRec *record = findModel(model);
  if (!record) return fail(MDA_INVALID_MODEL);
  // The callback is taken out of the record before it is called, so a nested mda_FreeModel() from
  // within it does not call it again. That nested call frees the model, which is why `in_use` is
  // tested afterwards.
  if (record->on_free) std::exchange(record->on_free, nullptr)(options, model);
  if (record->in_use) dismantle(model);
  return model == mda__CurModelNum ? mda_SetCurModel(0) : 0;
}

int mda__FreeBackPtrs(int /*options*/, int model) {
  MdaModelRec *record = findModel(model);
  if (!record) return fail(MDA_INVALID_MODEL);
  if (!record->backptrs) return 0;
  // The records own their parent lists, while mda_FreeAppData() frees only pages. Without this
  // step the lists would leak.
  clearParentTable(*record->backptrs);
  return mda_FreeAppData(std::exchange(record->backptrs, nullptr));
}

int mda_GetModelInfo(int model, MdaModelParams *params) {
  const MdaModelRec *record = findModel(model);
  if (!record) return warn(MDA_INVALID_MODEL);
  const DdfRecord &ddf = *record->ddf;
  copyText(params->name, record->name);
  copyText(params->ddf_name, ddf.name);
  params->ddf = record->ddf;
  // Version and release become one number: version 3, release 7 gives 307. The product is formed
  // in 64 bits, so it cannot overflow before it is narrowed.
  params->ddf_version = static_cast<int32_t>(int64_t{ddf.version} * 100 + ddf.release);
  params->cfg_tree = record->cfg_tree;
  params->live_count = static_cast<int32_t>(record->live_count);
  params->entity_lists = record->entity_lists;
  params->want_backptrs = record->want_backptrs;
  return 0;
}

int mda_GetModelNum(const char *name) {
  return firstSlot(
      [name](const MdaModelRec &slot) { return slot.in_use && std::strcmp(slot.name, name) == 0; });
}

// Finding nothing is no error: `*model` is then 0 and the status still 0. If several models share
// the DDF, the lowest number wins.
int mda_FindModelByDDF(int /*options*/, const DdfRecord *ddf, int32_t *model) {
  *model = firstSlot([ddf](const MdaModelRec &slot) { return slot.in_use && slot.ddf == ddf; });
  return 0;
}

int mda_SetCurModel(int model) {
  // Choosing the current model again does nothing, so on_current is not called for it.
  if (model == mda__CurModelNum) return 0;
  MdaModelRec *record = findModel(model);
  if (!record && model != 0) return fail(MDA_INVALID_MODEL);

  // Both globals are set before the callback, which thus sees its model as current and may itself
  // switch to another. Model 0 clears them but leaves the current DDF as it is.
  mda__CurModel = record;
  mda__CurModelNum = model;
  if (record) {
    ddf::makeCurrent(record->ddf);
    if (record->on_current) record->on_current(model);
  }
  return 0;
}

void mda_SetTol2(int model, const char *name, double value) {
  const MdaModelRec *record = findModel(model);
  if (!record) {
    fail(MDA_INVALID_MODEL);
    return;
  }
  const MdaTolerance key = toleranceNamed(name);
  // The key goes in with value 0; the real value is then written through the pointer to the stored
  // object, which is null if adding failed.
  auto *stored = static_cast<MdaTolerance *>(otm_AddObject(0, record->tol_tree, &key));
  if (stored) stored->value = value;
}

// An unknown model gives the built-in default without a report, whereas a name that has not been
// set gives the model's own default.
double mda_GetTol2(int model, const char *name) {
  const MdaModelRec *record = findModel(model);
  if (!record) return kDefaultTolerance;
  const MdaTolerance key = toleranceNamed(name);
  const auto *stored = otm::find<MdaTolerance>(record->tol_tree, &key);
  return stored ? stored->value : record->default_tol;
}
