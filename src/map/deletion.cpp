// Deleting an output together with the children that it leaves without parents.
//
// Only leftovers of the running dispatch step are ever deleted: what it created and did not keep.
// Whatever else an output reaches, the translator's source data or what was committed, stays, in
// any model and whether or not the model records back pointers.
//
// An entity is on map__del_list while its children are visited. Exactly then it is marked as
// doomed, so that a reference back to it is recognised without a search.

#include "map/deletion.h"

#include <bit>

#include "map/creations.h"
#include "map/internal.h"
#include "mda/entity/delete.h"
#include "mda/entity/lock.h"
#include "mda/entity/parents.h"
#include "mda/entity/work_list.h"
#include "support/compare.h"

MapDeletionStack map__del_list = {};
int32_t map__del_list_block_count = 0;

namespace vyx::map {
namespace {

/// The frames are empty: a deletion keeps its entities on map__del_list.
struct Frame {};

using Children = mda::WorkList<Frame, db_ptr>;

/// Enters a frame with the entities that an entity refers to, or on failure none. They are queued
/// by value, so that a long chain is not held in memory by its locks.
int enterChildren(Children &work, db_ptr entity) {
  mda::EntityLock lock(entity);
  if (!lock) return lock.error();
  if (const int status = work.enter({})) return status;

  int queueing = 0;
  if (mda::hasReferences(lock.image())) {
    // A damaged image can still be deleted, with the children that were found in it.
    mda::forEachReference(lock.image(), [&](void *element) {
      const auto child = load<db_ptr>(element);
      const bool exists = mda::findLiveEntry(child) || mda::isReserved(child);
      return queueing = exists ? work.add(child) : 0;
    });
  }
  const int status = queueing ? queueing : lock.release();
  if (status) work.leave();
  return status;
}

/// Works out, without changing anything, which entities the deletion of an output would take.
class Forecast {
 public:
  explicit Forecast(db_ptr output) : output_(output) {}

  int run() {
    if (!tallies_) return fail(MAP_TREE_ERR);
    int status = enterChildren(work_, output_);
    while (!status && !work_.empty()) {
      if (const auto child = work_.next()) {
        status = dropReference(*child);
      } else {
        work_.leave();
      }
    }
    return status;
  }

  bool takes(db_ptr entity) const {
    const Tally *tally = otm::find<Tally>(tallies_.get(), &entity);
    return entity == output_ || (tally && tally->parents_left <= 0);
  }

 private:
  struct Tally {
    db_ptr entity;
    int32_t parents_left;
  };

  int dropReference(db_ptr child) {
    if (takes(child) || !isLeftover(child)) return 0;
    const Tally untouched = {child, mda::parentCount(child)};
    auto *tally = static_cast<Tally *>(otm_AddObject(0, tallies_.get(), &untouched));
    if (!tally) return fail(MAP_TREE_ERR);
    return --tally->parents_left > 0 ? 0 : enterChildren(work_, child);
  }

  db_ptr output_;
  otm::OwnedTree tallies_{otm_CreateTree(0, sizeof(Tally), compareLeading<db_ptr>, 0)};
  Children work_;
};

/// Refuses an output that has a parent other than descendants which would go with it.
int checkParents(db_ptr output) {
  if (!mda::findParents(output)) return 0;
  Forecast forecast(output);
  if (const int status = forecast.run()) return status;
  const auto stays = [&](db_ptr parent) { return !forecast.takes(parent); };
  return mda::findParent(output, stays) ? fail(MAP_HAS_PARENTS, output, output) : 0;
}

bool isDeletable(db_ptr entity) { return isLeftover(entity) && !mda::isDoomed(entity); }

db_ptr innermost() { return map__del_list.entities[map__del_list.count - 1]; }

int beginDeletion(Children &work, db_ptr entity) {
  if (map__del_list.count >= int64_t{map__del_list_block_count} * MAP_DEL_LIST_BLOCK - 1) {
    if (const int status = growDeletionStack()) return status;
  }
  if (const int status = enterChildren(work, entity)) return status;
  map__del_list.entities[map__del_list.count++] = entity;
  if (MdaDirEntry *entry = mda::findLiveEntry(entity)) entry->status |= mda::kDoomed;
  return 0;
}

/// Takes the innermost entity from a child's parents, and dooms the child if that was its last.
int releaseChild(Children &work, db_ptr child) {
  // A reference without a back pointer stays on the error stack, and its child is left alone.
  if (mda_DeletePtr(innermost(), child) != 0) return 0;
  return isDeletable(child) && !mda::findParents(child) ? beginDeletion(work, child) : 0;
}

int finishDeletion(Children &work) {
  const db_ptr entity = innermost();
  // An event callback may have deleted it already, and its number may name another entity by now.
  const int status =
      mda::isDoomed(entity) ? mda__FreePtr(MDA_IGNORE_PARENTS | MDA_NO_BACKPTR_UPDATE, entity) : 0;
  if (mda::isDoomed(entity)) mda::entryOf(entity).status &= ~mda::kDoomed;
  --map__del_list.count;
  work.leave();
  return status;
}

}  // namespace

int growDeletionStack() {
  // The memory doubles ahead of the count of blocks, or a long chain would take quadratic time.
  const auto blocks = static_cast<size_t>(map__del_list_block_count);
  const size_t room = std::bit_ceil(blocks + 1);
  if (room / 2 == blocks && !resizeArray(map__del_list.entities, room * MAP_DEL_LIST_BLOCK)) {
    return fail(MAP_MALLOC_ERR);
  }
  ++map__del_list_block_count;
  return 0;
}

void freeDeletionStack() {
  std::free(std::exchange(map__del_list, {}).entities);
  map__del_list_block_count = 0;
}

void discardCopies(int model, uint64_t since, MdaAppData *tracking) {
  const auto forEachCopy = [&](auto visit) {
    forEachCreatedSince(since, [&](db_ptr entity) {
      if (mda::modelOf(entity) == model) visit(entity);
    });
  };
  // First every copy leaves the parents of what it refers to, while all of them are live, so that
  // each can then go without a look at its children.
  forEachCopy([](db_ptr copy) {
    mda::EntityLock lock(copy);
    if (!lock || !mda::hasReferences(lock.image())) return;
    mda::forEachReference(lock.image(), [&](void *element) {
      const auto child = load<db_ptr>(element);
      if (mda::findLiveEntry(child)) mda_DeletePtr(copy, child);
      return 0;
    });
  });
  bool deleted = false;
  forEachCopy([&](db_ptr copy) {
    deleted |= mda__FreePtr(MDA_IGNORE_PARENTS | MDA_NO_BACKPTR_UPDATE, copy) == 0;
  });
  // The table names copies by number, and the numbers of those that went will name other
  // entities. A copy that failed at once, as into a model of another schema, leaves none.
  const MdaModelRec *sources = tracking && deleted ? mda::findModel(tracking->model) : nullptr;
  for (int64_t number = 1; sources && number < sources->next_number; ++number) {
    const db_ptr source = mda::makePtr(tracking->model, number);
    db_ptr copy = MDA_NULL_PTR;
    if (mda_ReadAppData(tracking, source, &copy) != 0 || copy == MDA_NULL_PTR) continue;
    if (!mda::findLiveEntry(copy)) {
      copy = MDA_NULL_PTR;
      mda_WriteAppData(tracking, source, &copy);
    }
  }
}

int deleteOutput(db_ptr output) {
  if (!isDeletable(output)) return 0;
  if (const int status = checkParents(output)) return status;

  Children work;
  int first_failure = beginDeletion(work, output);
  while (!work.empty()) {
    const auto child = work.next();
    const int status = child ? releaseChild(work, *child) : finishDeletion(work);
    if (!first_failure) first_failure = status;
  }
  return first_failure;
}

}  // namespace vyx::map
