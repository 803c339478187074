// Recording the entities that dispatch steps create.
//
// Each record holds an entity and the serial number of its creation. A step notes the serial at
// which it began, so an entity is its own exactly when its record is later, and nested steps,
// whose creations are inside the outer step's span, need no records of their own. A number that
// the database hands out again gets a new serial, so a record never speaks for an older entity of
// that number. Keeping an entity clears its record's serial, which makes it older than every step,
// and so the same as no record at all.
//
// The records are a hash table with open addressing, in which a null entity marks a free slot. A
// dispatch that creates only a few entities uses fixed slots and allocates nothing; a larger table
// lives until the outermost step ends. The first record while the table is empty waits beside it,
// and joins it only when another entity is created, so that a dispatch that creates one entity
// neither searches the table nor empties it. Together they hold just the records that the table
// would hold alone, so the table grows at the creation that would fill more than half of it. If
// memory has run out, it fills further, up to its last free slot, and only then loses a record.

#include "map/creations.h"

#include <bit>

#include "map/internal.h"
#include "mda/entity/lock.h"
#include "mda/entity/traverse.h"
#include "mda/entity/watch.h"
#include "mda/store/model.h"
#include "support/vector.h"

namespace vyx::map {

namespace steps {

int open = 0;
uint64_t begun[MAP_MAX_DEPTH + 1] = {};
uint64_t latest = 0;
bool lost = false;
db_ptr latest_entity = MDA_NULL_PTR;
Record *latest_record = nullptr;
Record lone = {};
bool tabled = false;

}  // namespace steps

namespace {

using steps::begun;
using steps::latest;
using steps::latest_entity;
using steps::latest_record;
using steps::lone;
using steps::lost;
using steps::Record;

/// A table is at most half full while memory lasts, so that a search for a missing entity ends
/// soon.
constexpr size_t kFixedSlots = 32;

Record fixed_slots[kFixedSlots] = {};
/// The fixed slots in use, in the order of their use, so that emptying them costs what they held.
uint8_t fixed_used[kFixedSlots] = {};

Record *slots = fixed_slots;
size_t capacity = kFixedSlots;  ///< A power of two.
size_t used = 0;                ///< Slots that are not free.

/// Where the search for an entity starts: its bits, spread over the whole table.
size_t home(db_ptr entity, size_t size) {
  constexpr uint64_t kGolden = 0x9E3779B97F4A7C15;
  const int bits = std::countr_zero(size);
  return static_cast<size_t>((static_cast<uint64_t>(entity) * kGolden) >> (64 - bits));
}

/// The entity's slot, or else the free slot at which its search ended.
Record &slotOf(Record *table, size_t size, db_ptr entity) {
  size_t index = home(entity, size);
  while (table[index].entity != MDA_NULL_PTR && table[index].entity != entity) {
    index = (index + 1) & (size - 1);
  }
  return table[index];
}

Record *findRecord(db_ptr entity) {
  if (entity == latest_entity) return latest_record;
  Record &slot = slotOf(slots, capacity, entity);
  return slot.entity == entity ? &slot : nullptr;
}

void emptyFixedSlots() {
  const size_t count = slots == fixed_slots ? used : 0;
  for (size_t i = 0; i < count; ++i) fixed_slots[fixed_used[i]] = {};
}

/// Moves the records into a table twice as large, leaving out those that were kept, which speak
/// for nothing. On failure the table stays as it was.
bool grow() {
  const size_t size = capacity * 2;
  auto *table = static_cast<Record *>(std::calloc(size, sizeof(Record)));
  if (!table) return false;
  size_t moved = 0;
  for (size_t index = 0; index < capacity; ++index) {
    const Record &record = slots[index];
    if (record.entity == MDA_NULL_PTR || record.serial == 0) continue;
    slotOf(table, size, record.entity) = record;
    ++moved;
  }
  emptyFixedSlots();
  if (slots != fixed_slots) std::free(slots);
  slots = table;
  capacity = size;
  used = moved;
  latest_entity = MDA_NULL_PTR;
  latest_record = nullptr;
  return true;
}

/// Empties the table, and gives back the memory of a large one.
void clearRecords() {
  emptyFixedSlots();
  if (slots != fixed_slots) {
    std::free(std::exchange(slots, fixed_slots));
    capacity = kFixedSlots;
  }
  used = 0;
  lone = {};
  latest_entity = MDA_NULL_PTR;
  latest_record = nullptr;
  steps::tabled = false;
}

/// Moves the waiting record into the table, which holds none and so needs no growth.
void joinTable() {
  Record &slot = slotOf(slots, capacity, lone.entity);
  if (slots == fixed_slots) fixed_used[0] = static_cast<uint8_t>(&slot - fixed_slots);
  slot = std::exchange(lone, {});
  used = 1;
  if (latest_record == &lone) latest_record = &slot;
}

/// Records a creation in the table, which the waiting record joins first.
[[gnu::noinline]] void recordInTable(db_ptr entity) {
  steps::tabled = true;
  if (used == 0) joinTable();
  Record *slot = &slotOf(slots, capacity, entity);
  if (slot->entity == MDA_NULL_PTR) {
    if ((used + 1) * 2 > capacity) {
      if (grow()) {
        slot = &slotOf(slots, capacity, entity);
      } else if (used + 2 > capacity) {
        // Without memory the table fills beyond half, but one slot stays free, at which every
        // search for a missing entity ends.
        lost = true;
        return;
      }
    }
    if (slots == fixed_slots) fixed_used[used] = static_cast<uint8_t>(slot - fixed_slots);
    slot->entity = entity;
    ++used;
  }
  slot->serial = ++latest;
  latest_entity = entity;
  latest_record = slot;
}

/// The record of a live entity that was created since an open step began, and not kept since.
Record *recordSince(int step, db_ptr entity) {
  if (steps::open == 0 || !mda::findLiveEntry(entity)) return nullptr;
  Record *record = findRecord(entity);
  return record && record->serial > begun[step] ? record : nullptr;
}

Record *leftoverRecord(db_ptr entity) { return recordSince(steps::open - 1, entity); }

}  // namespace

/// Keeps an entity and the leftovers of every open step that it reaches, by a walk over their
/// references.
int keepReached(db_ptr entity) {
  Vector<db_ptr> reached;
  int status = reached.push(entity) ? 0 : fail(MAP_MALLOC_ERR);
  while (!status && !reached.empty()) {
    const db_ptr next = reached.pop();
    mda::EntityLock lock(next);
    if (!lock) {
      status = lock.error();
      break;
    }
    if (!mda::hasReferences(lock.image())) continue;
    status = mda::forEachReference(lock.image(), [&](void *element) {
      Record *child = recordSince(0, load<db_ptr>(element));
      if (!child) return 0;
      child->serial = 0;
      return reached.push(child->entity) ? 0 : fail(MAP_MALLOC_ERR);
    });
  }
  // What it reaches is not known, so nothing created so far may go.
  if (status) {
    for (int step = 0; step < steps::open; ++step) begun[step] = latest;
  }
  return status;
}

void steps::record(db_ptr entity) {
  if (used == 0 && (lone.entity == MDA_NULL_PTR || lone.entity == entity)) {
    lone = {entity, ++latest};
    latest_entity = entity;
    latest_record = &lone;
    return;
  }
  recordInTable(entity);
}

void steps::endTabled() {
  mda::creationWatcher = nullptr;
  clearRecords();
  lost = false;
}

bool isLeftover(db_ptr entity) { return leftoverRecord(entity) != nullptr; }

int keep(db_ptr entity, bool *untouched) {
  const MdaDirEntry *entry = steps::open > 0 ? mda::findLiveEntry(entity) : nullptr;
  return entry ? keep(entity, *entry, untouched) : 0;
}

int keepAny(db_ptr entity, const MdaDirEntry &entry, bool *untouched) {
  if (steps::open == 0) return 0;
  if (Record *record = findRecord(entity)) record->serial = 0;
  // Every leftover was created since the outermost step began. If nothing else was, the walk
  // could find none, and when its lock would also change nothing, it is not needed.
  const uint64_t since = begun[0];
  const bool alone = latest == since || (latest == since + 1 && entity == latest_entity);
  if (alone && mda::isIdleLock(entity, entry)) {
    if (untouched) *untouched = true;
    return 0;
  }
  return keepReached(entity);
}

void forEachCreatedSince(uint64_t serial, FunctionRef<void(db_ptr)> visit) {
  // A record made now could move the table under the walk.
  const ScopedValue unwatched(mda::creationWatcher, nullptr);
  const auto wanted = [&](const Record &record) {
    return record.entity != MDA_NULL_PTR && record.serial > serial &&
           mda::findLiveEntry(record.entity);
  };
  if (wanted(lone)) visit(lone.entity);
  for (size_t index = 0; index < capacity; ++index) {
    if (wanted(slots[index])) visit(slots[index].entity);
  }
}

int failLostRecord() { return fail(MAP_TREE_ERR); }

}  // namespace vyx::map
