#include "mda/store/directory.h"

#include "mda/store/side_tables.h"
#include "mpm/report.h"
#include "support/memory.h"

namespace vyx::mda {
namespace {

constexpr int64_t kFirstSlots = 1024;

/// What recent_lock names when it names nothing: no number's entry, never live, so never written.
MdaDirEntry no_entry = {nullptr, 0, DDF_NO_TF, MDA_STATUS_DELETED};

int64_t pageCount(const MdaModelRec &model) { return (model.dir_last + 1) / MDA_PAGE_ENTRIES; }

int addPage(MdaModelRec &model) {
  if (model.dir_last == kNumberMask) return fail(MDA_NO_MORE_PTR);
  if (pageCount(model) == model.dir_slots) {
    if (!resizeArray(model.dir_pages, model.dir_slots * 2)) return fail(MDA_REALLOC_ERR);
    model.dir_slots *= 2;
  }
  auto page = allocatePage<MdaDirEntry>(MDA_PAGE_ENTRIES);
  if (!page) return fail(MDA_MALLOC_ERR);
  model.dir_pages[pageCount(model)] = page.release();
  model.dir_last += MDA_PAGE_ENTRIES;
  return 0;
}

void keepPages(MdaModelRec &model, int64_t count) {
  forgetRecentLock();
  for (; pageCount(model) > count; model.dir_last -= MDA_PAGE_ENTRIES) {
    std::free(model.dir_pages[pageCount(model) - 1]);
  }
}

}  // namespace

RecentLock recent_lock = {MDA_NULL_PTR, &no_entry};

void forgetRecentLock() { recent_lock = {MDA_NULL_PTR, &no_entry}; }

int createDirectory(MdaModelRec &model) {
  model.dir_last = -1;
  model.dir_slots = kFirstSlots;
  model.dir_pages = allocateArray<MdaDirEntry *>(kFirstSlots).release();
  if (!model.dir_pages) return fail(MDA_MALLOC_ERR);
  if (const int status = addPage(model)) return status;
  takeNewNumber(model);
  return 0;
}

void freeDirectory(MdaModelRec &model) {
  keepPages(model, 0);
  std::free(model.dir_pages);
}

void shrinkDirectory(MdaModelRec &model) {
  keepPages(model, 1);
  model.dir_slots = kFirstSlots;
}

void restartNumbering(int model) {
  MdaModelRec &record = mda__Model[model];
  forgetRecentLock();
  while (record.next_number > 1) mda__ZeroAppData(0, makePtr(model, --record.next_number));
  record.free_chain = 0;
}

void reserveNumber(db_ptr entity) {
  MdaDirEntry &entry = entryOf(entity);
  entry = {nullptr, noStoredCopy(modelRecordOf(entity)), entry.tf, MDA_STATUS_RESERVED};
}

void releaseNumber(db_ptr entity, uint32_t kept_status) {
  MdaDirEntry &entry = entryOf(entity);
  const int64_t next_free = std::exchange(modelRecordOf(entity).free_chain, numberOf(entity));
  entry = {nullptr, next_free, entry.tf, kept_status | MDA_STATUS_DELETED};
}

}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda__AllocatePtr(int model, db_ptr *entity) {
  MdaModelRec *record = findModel(model);
  if (!record) return fail(MDA_INVALID_MODEL);

  if (record->free_chain != 0) {
    *entity = makePtr(model, record->free_chain);
    record->free_chain = entryOf(*entity).Dloc;
    return mda__ZeroAppData(0, *entity);  // Renumbering and some deletions leave records behind.
  }
  if (record->next_number > record->dir_last) {
    if (const int status = addPage(*record)) return status;
  }
  *entity = makePtr(model, takeNewNumber(*record));
  return 0;
}

int mda_ReserveEntity2(int /*options*/, int model, db_ptr *entity) {
  if (const int status = mda__AllocatePtr(model, entity)) return status;
  reserveNumber(*entity);
  return 0;
}

int mda_IsValidDbptr(db_ptr entity) { return findLiveEntry(entity) != nullptr; }

int mda_IsDeleted(db_ptr entity) {
  const MdaDirEntry *entry = findEntry(entity);
  return entry && entry->status & MDA_STATUS_DELETED;
}

int mda_ReadTypeForm(db_ptr entity, int32_t *type, int32_t *form) {
  const int32_t tf = tfOf(entity);
  *type = tf >> 16;
  *form = static_cast<int16_t>(tf);
  return entity == MDA_NULL_PTR || findEntry(entity) ? 0 : fail(MDA_INVALID_PTR);
}
