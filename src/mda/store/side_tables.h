// Side tables, reached in place.
#pragma once

#include <vyx/mda.h>

#include "olm/list.h"
#include "platform/platform.h"
#include "support/memory.h"

namespace vyx::mda {

/// The largest page of a table whose memory is claimed at once.
constexpr size_t kClaimedAtOnce = size_t{64} << 10;

/// `count` zero-filled records for a page of a table. Up to kClaimedAtOnce bytes, the system gives
/// them all memory at once, which costs less than a fault for each of its pages where it is first
/// written. A page of the directory or of the model's lists is written all over as numbers are
/// handed out, and calloc() mostly writes the zeros of a page of that size itself.
template <typename T>
Owned<T[]> allocatePage(size_t count) {
  const size_t size = std::max<size_t>(count, 1) * sizeof(T);
  if (size > kClaimedAtOnce) return allocateArray<T>(count);
  Owned<T[]> page(static_cast<T *>(std::malloc(size)));
  if (page) {
    platform::claimPages(page.get(), size);
    std::memset(page.get(), 0, size);
  }
  return page;
}

/// Makes mda__AppDataList unless it exists; false if memory ran out.
bool openRegistry();
void closeRegistry();

/// The record of an entity number; null if there is no table or its page has not been touched.
template <typename Record>
Record *findRecord(const MdaAppData *table, uint64_t number) {
  const uint64_t page = number / MDA_PAGE_ENTRIES;
  if (!table || page >= static_cast<uint64_t>(table->page_slots) || !table->pages[page]) {
    return nullptr;
  }
  const auto index = static_cast<ptrdiff_t>(number % MDA_PAGE_ENTRIES);
  return reinterpret_cast<Record *>(byteAt(table->pages[page], index * table->record_size));
}

/// Gives the record of an entity number, allocating its page if need be.
template <typename Record>
int touchRecord(MdaAppData *table, int64_t number, Record *&record) {
  record = findRecord<Record>(table, number);
  if (record) return 0;
  const int status = mda__ExpandAppData(table, number / MDA_PAGE_ENTRIES);
  record = findRecord<Record>(table, number);
  return status;
}

/// Frees every page of a table, which stays usable.
void clearTable(MdaAppData &table);

/// clearTable() for every table of a model number, such as those that a client keeps beyond the
/// model that last had the number.
void clearTablesOf(int model);

/// The list of a record of kind MDA_PARENTS_LIST.
inline OlmListHdr *listOf(const MdaParentRec &record) {
  return reinterpret_cast<OlmListHdr *>(record.value);
}

/// Leaves a record without parents.
void clearParents(MdaParentRec &record);

/// clearTable() for a back-pointer table, whose records own their lists.
void clearParentTable(MdaAppData &table);

}  // namespace vyx::mda
