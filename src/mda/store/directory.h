// A model's directory and the life of its entity numbers:
//
//   never used -> reserved <-> live -> deleted -> reserved ...
//
// Every number below `next_number` has an entry. Number 0 stays reserved. The deleted numbers, and
// only they, are on the free chain.
#pragma once

#include "mda/store/model.h"

namespace vyx::mda {

/// An entity that mda_LockEntity() or lockImage() has locked, and its entry, which spares its
/// unlock a second lookup. While `entity` matches, `entry` is where findEntry() would find it, in
/// the model that the entity was locked in: whatever frees pages of a directory, takes back numbers
/// or takes models out of use calls forgetRecentLock() before anyone can unlock again. The entry
/// need not be live any more. When nothing is remembered, `entity` is the null pointer and `entry`
/// a deleted entry of no model, which nobody writes.
struct RecentLock {
  db_ptr entity;
  MdaDirEntry *entry;
};
extern RecentLock recent_lock;

void forgetRecentLock();

inline void rememberLock(db_ptr entity, MdaDirEntry &entry) { recent_lock = {entity, &entry}; }

/// Makes a directory in which only number 0 is taken. On failure, freeDirectory() cleans up.
int createDirectory(MdaModelRec &model);
void freeDirectory(MdaModelRec &model);

/// Frees the pages beyond the first, which no number may be using.
void shrinkDirectory(MdaModelRec &model);

/// Forgets all numbers but 0, with their side-table records. None may still have an image.
void restartNumbering(int model);

/// Reserves the next number never used, which the pages must cover.
inline int64_t takeNewNumber(MdaModelRec &model) {
  entryOf(model, model.next_number) = {nullptr, noStoredCopy(model), DDF_NO_TF,
                                       MDA_STATUS_RESERVED};
  return model.next_number++;
}

/// mda__AllocatePtr() of a model that is in use, which mostly takes a number never used.
inline int takeNumber(int model, db_ptr *entity) {
  MdaModelRec &record = mda__Model[model];
  if (record.free_chain != 0 || record.next_number > record.dir_last) {
    return mda__AllocatePtr(model, entity);
  }
  *entity = makePtr(model, takeNewNumber(record));
  return 0;
}

/// Leaves a number, which has no image or stored copy, reserved.
void reserveNumber(db_ptr entity);

/// Puts a number, which has no image or stored copy, on the free chain.
void releaseNumber(db_ptr entity, uint32_t kept_status = 0);

}  // namespace vyx::mda
