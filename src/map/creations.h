// What the running dispatch has created, which is all that its cleanup may delete.
#pragma once

#include <utility>

#include <vyx/map.h>
#include <vyx/mda/base.h>
#include <vyx/mda/model.h>

#include "mda/entity/watch.h"
#include "support/scope.h"

namespace vyx::map {

/// What the open steps share, which CreationScope reaches inline on every dispatch. Only
/// CreationScope and the functions of this header change it.
namespace steps {

extern int open;                           ///< The steps open now: the dispatches under way.
extern uint64_t begun[MAP_MAX_DEPTH + 1];  ///< The latest serial when each open step began.
extern uint64_t latest;                    ///< The serial of the latest creation.
extern bool lost;                          ///< Whether a creation could not be recorded.

/// Records a creation: mda::creationWatcher while any step is open.
void record(db_ptr entity);

/// Forgets every record, as the outermost step ends.
void end();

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

/// Whether as many steps are open as dispatches may nest, so that no other may open.
inline bool stepsFull() { return steps::open == MAP_MAX_DEPTH; }

/// Whether an entity is live, was created since the innermost open step began, and has been
/// neither committed nor kept since. Outside every step nothing is.
bool isLeftover(db_ptr entity);

/// Takes an entity out of the leftovers, with the leftovers that it reaches, which it needs. If
/// that cannot be worked out, every entity created so far is taken out, and the error is given.
/// `untouched`, if given, tells whether that needed no look at the entity, and so changed nothing
/// in the database: keeping it again before anything else happens would do just the same.
int keep(db_ptr entity, bool *untouched = nullptr);

/// keep() of a live entity whose directory entry the caller has at hand.
int keep(db_ptr entity, const MdaDirEntry &entry, bool *untouched);

/// Records MAP_TREE_ERR and gives it.
int failLostRecord();

/// MAP_TREE_ERR, once, if a creation could not be recorded; the entity is then never deleted.
inline int lostRecord() { return std::exchange(steps::lost, false) ? failLostRecord() : 0; }

}  // namespace vyx::map
