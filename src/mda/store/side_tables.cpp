/*
 * Keeps records beside the entities in tables that are paged by entity number, so that memory is
 * spent only on pages that were touched. Reads and writes pass through accessRecord(), which
 * checks the model and adds a missing page. mda__AppDataList names the tables made here; through
 * it, an entity's records are zeroed in the tables of its model, and tables left over from an
 * earlier model of a number are emptied. Back-pointer tables need care of their own, since their
 * records can own lists.
 */
#include "mda/store/side_tables.h"

#include <bit>
#include <span>

#include "mda/store/entity_lists.h"
#include "mda/store/model.h"
#include "mpm/report.h"

OlmListHdr *mda__AppDataList = nullptr;

namespace vyx::mda {
namespace {

constexpr int kRegistryBlock = 10;
constexpr int32_t kFirstPageSlots = 1024;
constexpr int64_t kMaxPageSlots = int64_t{1} << 30;

// Rounds the slots up to a power of two: page 1024 needs 1025 and gets 2048. The limit keeps the
// result at 2^30 or less, which fits `page_slots`. The new slots must be null, since findRecord()
// takes anything else for a page.
int growPageTable(MdaAppData &table, int64_t page) {
  if (page >= kMaxPageSlots) return fail(MDA_NO_MORE_PTR);
  const uint64_t slots = std::bit_ceil(static_cast<uint64_t>(page) + 1);
  if (!resizeArray(table.pages, slots)) return fail(MDA_REALLOC_ERR);
  std::fill(table.pages + table.page_slots, table.pages + slots, nullptr);
  table.page_slots = static_cast<int32_t>(slots);
  return 0;
}

// Reading allocates the page too, so a record that was never written is not an error. On failure
// `record` stays null, which is what the callers test before they copy.
int accessRecord(MdaAppData *table, db_ptr entity, const void *buffer, std::byte *&record) {
  if (!table || !buffer) return fail(MDA_NULL_MEMPTR);
  if (modelOf(entity) != table->model) return fail(MDA_INVALID_PTR);
  return touchRecord(table, numberOf(entity), record);
}

}  // namespace

bool openRegistry() {
  if (!mda__AppDataList) {
    mda__AppDataList = olm_CreateList(0, sizeof(MdaAppDataRef), kRegistryBlock, nullptr);
  }
  return mda__AppDataList != nullptr;
}

void closeRegistry() {
  if (mda__AppDataList) olm_DeleteList(0, std::exchange(mda__AppDataList, nullptr));
}

// `top_page` is an index, hence the + 1; in a fresh table the span is the one null slot 0, which
// is harmless to free. The array of slots itself is kept for further use.
void clearTable(MdaAppData &table) {
  for (void *&page : std::span(table.pages, table.top_page + 1)) {
    std::free(std::exchange(page, nullptr));
  }
  table.top_page = 0;
}

void clearTablesOf(int model) {
  for (const MdaAppDataRef &ref : olm::Objects<MdaAppDataRef>(mda__AppDataList)) {
    if (ref.model == model) clearTable(*ref.table);
  }
}

void clearParents(MdaParentRec &record) {
  if (record.kind == MDA_PARENTS_LIST) olm_DeleteList(0, listOf(record));
  record = {};
}

void clearParentTable(MdaAppData &table) {
  for (void *page : std::span(table.pages, table.top_page + 1)) {
    if (page) std::for_each_n(static_cast<MdaParentRec *>(page), MDA_PAGE_ENTRIES, clearParents);
  }
  clearTable(table);
}

}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda_AllocateAppData2(int flags, size_t record_size, int model, MdaAppData **table) {
  *table = nullptr;
  if (!findModel(model)) return fail(MDA_INVALID_MODEL);
  // A page's size in bytes is held in 32 bits. Dividing the limit, rather than multiplying the
  // size, keeps the test itself from overflowing.
  if (record_size == 0 || record_size > INT32_MAX / MDA_PAGE_ENTRIES) return fail(MDA_INVALID_ARG);

  auto fresh = allocate<MdaAppData>();
  auto pages = allocateArray<void *>(kFirstPageSlots);
  const MdaAppDataRef ref = {fresh.get(), model};
  // Registering comes last, so that if any step fails the list holds no reference to a table that
  // is freed on return.
  if (!fresh || !pages || !openRegistry() || !olm_AddObject(0, mda__AppDataList, OLM_LAST, &ref)) {
    return fail(MDA_MALLOC_ERR);
  }
  *fresh = {.top_page = 0,
            .page_slots = kFirstPageSlots,
            .page_bytes = static_cast<int32_t>(record_size * MDA_PAGE_ENTRIES),
            .per_page = MDA_PAGE_ENTRIES,
            .record_size = static_cast<int32_t>(record_size),
            .flags = static_cast<uint32_t>(flags),
            .model = model,
            .pages = pages.release()};
  *table = fresh.release();
  return 0;
}

int mda_FreeAppData(MdaAppData *table) {
  if (!table) return fail(MDA_NULL_MEMPTR);
  // The reference goes first, as a later walk of the list would otherwise reach freed memory.
  olm::removeFirst<MdaAppDataRef>(mda__AppDataList,
                                  [table](const MdaAppDataRef &ref) { return ref.table == table; });
  clearTable(*table);
  std::free(table->pages);
  std::free(table);
  return 0;
}

int mda__ExpandAppData(MdaAppData *table, int64_t page) {
  if (page < 0) return fail(MDA_INVALID_ARG);
  if (page >= table->page_slots) {
    if (const int status = growPageTable(*table, page)) return status;
  }
  // Zero bytes serve both flags, since they are also the null db_ptr.
  void *&records = table->pages[page];
  // A page that exists is left alone, so its records survive a repeated call. If memory runs out,
  // the slot stays null and the table remains valid, even if it has just grown.
  if (!records) records = allocatePage<std::byte>(table->page_bytes).release();
  if (!records) return fail(MDA_MALLOC_ERR);
  table->top_page = std::max(table->top_page, page);
  return 0;
}

int mda_ReadAppData(MdaAppData *table, db_ptr entity, void *record) {
  std::byte *stored = nullptr;
  const int status = accessRecord(table, entity, record, stored);
  if (stored) std::memcpy(record, stored, table->record_size);
  return status;
}

int mda_WriteAppData(MdaAppData *table, db_ptr entity, const void *record) {
  // Writing for the null pointer is quietly ignored, but reading for it fails, since its model
  // number 0 matches no table.
  if (entity == MDA_NULL_PTR) return 0;
  std::byte *stored = nullptr;
  const int status = accessRecord(table, entity, record, stored);
  if (stored) std::memcpy(stored, record, table->record_size);
  return status;
}

int mda__ZeroAppData(int options, db_ptr entity) {
  // A set may still hold the number of an entity that is gone. Zeroing its links in place would
  // cut the list after its predecessor, so it leaves each list first, which zeroes them too.
  leaveLists(entity);
  for (const MdaAppDataRef &ref : olm::Objects<MdaAppDataRef>(mda__AppDataList)) {
    if (ref.model != modelOf(entity)) continue;
    // Looks without touching, so that deleting an entity allocates no pages.
    void *record = findRecord<void>(ref.table, numberOf(entity));
    if (!record) continue;

    // Plain records can be zeroed as bytes. In the back-pointer table that would lose a list the
    // record owns, so clearParents() frees it first, unless either option asks for the record to
    // be kept.
    if (ref.table != mda__Model[ref.model].backptrs) {
      std::memset(record, 0, ref.table->record_size);
    } else if (!(options & (MDA_NO_BACKPTR_UPDATE | MDA_KEEP_PARENT_RECORD))) {
      clearParents(*static_cast<MdaParentRec *>(record));
    }
  }
  return 0;
}

int mda__FillPtr(int count, db_ptr value, db_ptr *array) {
  std::fill_n(array, count, value);
  return 0;
}
