// Recording the entities that dispatch steps create.
//
// Each record holds an entity and the serial number of its creation. A step notes the serial at
// which it began, so an entity is its own exactly when its record is later, and nested steps,
// whose creations are inside the outer step's span, need no records of their own. A number that
// the database hands out again gets a new serial, so a record never speaks for an older entity of
// that number. Keeping an entity clears its record's serial, which makes it older than every step.

#include "map/creations.h"

#include "map/internal.h"
#include "mda/entity/lock.h"
#include "mda/entity/traverse.h"
#include "mda/entity/watch.h"
#include "mda/store/model.h"
#include "support/compare.h"
#include "support/vector.h"

namespace vyx::map {
namespace {

struct Record {
  db_ptr entity;
  uint64_t serial;  ///< 0 once kept.
};

otm::OwnedTree records;
uint64_t latest = 0;  ///< The serial of the latest creation.
uint64_t begun[MAP_MAX_DEPTH + 1] = {};
int open_steps = 0;
bool lost = false;

void recordCreation(db_ptr entity) {
  if (!records) records = otm::createQuietly(sizeof(Record), compareLeading<db_ptr>);
  Record *record = otm::find<Record>(records.get(), &entity);
  if (!record && records) {
    const Record fresh = {entity, 0};
    record = static_cast<Record *>(otm::insertQuietly(*records, &fresh));
  }
  if (record) {
    record->serial = ++latest;
  } else {
    lost = true;
  }
}

Record *leftoverRecord(db_ptr entity) {
  if (open_steps == 0 || !mda::findLiveEntry(entity)) return nullptr;
  Record *record = otm::find<Record>(records.get(), &entity);
  return record && record->serial > begun[open_steps - 1] ? record : nullptr;
}

}  // namespace

CreationScope::CreationScope() {
  if (open_steps++ == 0) mda::creationWatcher = recordCreation;
  begun[open_steps - 1] = latest;
}

CreationScope::~CreationScope() {
  if (--open_steps > 0) return;
  mda::creationWatcher = nullptr;
  records.reset();
  lost = false;
}

bool isLeftover(db_ptr entity) { return leftoverRecord(entity) != nullptr; }

int keep(db_ptr entity) {
  if (open_steps == 0 || !mda::findLiveEntry(entity)) return 0;
  if (Record *record = otm::find<Record>(records.get(), &entity)) record->serial = 0;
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
      Record *child = leftoverRecord(load<db_ptr>(element));
      if (!child) return 0;
      child->serial = 0;
      return reached.push(child->entity) ? 0 : fail(MAP_MALLOC_ERR);
    });
  }
  // What it reaches is not known, so nothing created so far may go.
  if (status) {
    for (int step = 0; step < open_steps; ++step) begun[step] = latest;
  }
  return status;
}

int lostRecord() { return std::exchange(lost, false) ? fail(MAP_TREE_ERR) : 0; }

}  // namespace vyx::map
