// What the running dispatch has created, which is all that its cleanup may delete.
#pragma once

#include <utility>

#include <vyx/map.h>
#include <vyx/mda/base.h>
#include <vyx/mda/model.h>

#include "map/retired.h"
#include "mda/entity/lock.h"
#include "mda/entity/watch.h"
#include "support/function_ref.h"
#include "support/scope.h"

namespace vyx::map {

/// What the open steps share, which CreationScope reaches inline on every dispatch. Only
/// CreationScope and the functions of this header change it.
namespace steps {

extern int open;                           ///< The steps open now: the dispatches under way.
extern uint64_t begun[MAP_MAX_DEPTH + 1];  ///< The latest serial when each open step began.
extern uint64_t latest;                    ///< The serial of the latest creation.
extern bool lost;                          ///< Whether a creation could not be recorded.

struct Record {
  db_ptr entity;    ///< MDA_NULL_PTR in a free slot.
  uint64_t serial;  ///< 0 once kept.
};

extern db_ptr latest_entity;   ///< The entity of the latest creation, if it has a record ...
extern Record *latest_record;  ///< ... which is this one.
/// The record that waits beside the table. While it holds an entity the table holds none, and its
/// entity is latest_entity.
extern Record lone;
/// Whether the table has held a record since it was last emptied. Until it has, every record is
/// the one that waits beside it.
extern bool tabled;

/// Records a creation: mda::creationWatcher while any step is open.
void record(db_ptr entity);

/// end() of a table that has held records.
void endTabled();

/// Forgets every record, as the outermost step ends.
inline void end() {
  if (retired::waiting) retired::release();
  if (tabled) return endTabled();
  mda::creationWatcher = nullptr;
  lone = {};
  latest_entity = MDA_NULL_PTR;
  latest_record = nullptr;
  lost = false;
}

}  // namespace steps

/// Spans one dispatch step. While any is open, every entity that is created, in any model and by
/// anyone, is recorded with the time of its creation.
class [[nodiscard]] CreationScope : NonCopyable {
 public:
  CreationScope() {
    if (steps::open == 0) mda::creationWatcher = steps::record;
    steps::begun[steps::open++] = steps::latest;
  }
  ~CreationScope() {
    if (--steps::open == 0) steps::end();
  }
};

/// The serial of the latest creation: what is created from now on has a later one.
inline uint64_t latestSerial() { return steps::latest; }

/// Calls `visit` for every live entity that was created after a serial while a step was open, and
/// has been neither kept nor created again since. Needs no memory. What is created meanwhile is
/// not recorded.
void forEachCreatedSince(uint64_t serial, FunctionRef<void(db_ptr)> visit);

/// Whether as many steps are open as dispatches may nest, so that no other may open.
inline bool stepsFull() { return steps::open == MAP_MAX_DEPTH; }

/// Whether an entity is live, was created since the innermost open step began, and has been
/// neither committed nor kept since. Outside every step nothing is.
bool isLeftover(db_ptr entity);

/// Takes an entity out of the leftovers, with the leftovers that it reaches, which it needs: those
/// of every open step, since an outer step would otherwise delete them from under it. If
/// that cannot be worked out, every entity created so far is taken out, and the error is given.
/// `untouched`, if given, tells whether that needed no look at the entity, and so changed nothing
/// in the database: keeping it again before anything else happens would do just the same.
int keep(db_ptr entity, bool *untouched = nullptr);

/// keep() of an entity that may reach other leftovers, or whose lock may change something: a walk
/// over its references.
int keepReached(db_ptr entity);

/// keep() of a live entity whose directory entry the caller has at hand, where it need not be the
/// latest creation.
int keepAny(db_ptr entity, const MdaDirEntry &entry, bool *untouched);

/// keep() of a live entity whose directory entry the caller has at hand.
inline int keep(db_ptr entity, const MdaDirEntry &entry, bool *untouched) {
  if (steps::open == 0) return 0;
  // The one creation since the outermost step began has no leftover to reach, and when its lock
  // would also change nothing, no walk is needed.
  if (entity == steps::latest_entity && steps::latest == steps::begun[0] + 1) {
    steps::latest_record->serial = 0;
    if (!mda::isIdleLock(entity, entry)) return keepReached(entity);
    if (untouched) *untouched = true;
    return 0;
  }
  return keepAny(entity, entry, untouched);
}

/// Records MAP_TREE_ERR and gives it.
int failLostRecord();

/// MAP_TREE_ERR, once, if a creation could not be recorded; the entity is then never deleted.
inline int lostRecord() { return std::exchange(steps::lost, false) ? failLostRecord() : 0; }

}  // namespace vyx::map
