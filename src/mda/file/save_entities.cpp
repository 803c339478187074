// Saving some entities together with all that they reach.

#include <span>

#include <vyx/core.h>

#include "mda/entity/lock.h"
#include "mda/entity/work_list.h"
#include "otm/tree.h"

namespace vyx::mda {
namespace {

/// How VYX_CLEANUP_ERR identifies the one clean-up here, wherever its code moves.
constexpr int kCleanupLine = 160;

using Walk = WorkList<db_ptr, db_ptr>;

bool isChosen(db_ptr entity) { return otm::findNode(*mda__SMTree, &entity) != nullptr; }

int choose(db_ptr entity) {
  return otm_AddObject(0, mda__SMTree, &entity) ? 0 : fail(MDA_TREE_ERR);
}

/// Queues the values of the references, not their addresses, so that a chain of any length is
/// followed without keeping it in memory.
int enter(Walk &walk, db_ptr entity, void *image) {
  if (const int status = walk.enter(entity)) return status;
  return forEachReference(image, [&](void *element) {
    const auto target = load<db_ptr>(element);
    return target == MDA_NULL_PTR ? 0 : walk.add(target);
  });
}

// An entity is put in the tree before its references are queued, which ends cycles: with A
// referring to B and B back to A, the second visit to A finds it chosen and returns 0.
int visit(Walk &walk, db_ptr entity) {
  if (isChosen(entity)) return 0;
  if (const int status = choose(entity)) return status;
  EntityLock lock(entity);
  if (!lock) return lock.error();
  if (const int status = enter(walk, entity, lock.image())) return status;
  return lock.release();
}

int chooseDescendants(db_ptr root, void *image) {
  Walk walk;
  if (const int status = enter(walk, root, image)) return status;
  while (!walk.empty()) {
    if (const auto entity = walk.next()) {
      // Whatever failed in the visit, the caller gets MDA_STOP in its place.
      if (visit(walk, *entity)) return MDA_STOP;
    } else {
      walk.leave();
    }
  }
  return 0;
}

// The root stays locked until the whole walk is over, while a descendant's lock is released before
// the next one is visited.
int chooseWithDescendants(db_ptr root) {
  if (isChosen(root)) return 0;
  if (const int status = choose(root)) return status;
  EntityLock lock(root);
  if (!lock) return lock.error();
  const int status = chooseDescendants(root, lock.image());
  if (!status) return lock.release();
  // The lock is released after a failed walk too; if that also fails, VYX_CLEANUP_ERR replaces the
  // walk's status.
  return lock.release() ? fail(VYX_CLEANUP_ERR, __FILE_NAME__, kCleanupLine) : status;
}

}  // namespace
}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda_SaveEntities(int options, const char *file_name, int count, const db_ptr *entities) {
  if (options & MDA_SKIP_FILE) return 0;
  if (count < 1) return fail(MDA_INVALID_ARG);
  if (!entities) return fail(MDA_NULL_MEMPTR);

  const otm::OwnedTree tree(otm_CreateTree(0, sizeof(db_ptr), mda_CompPTRs, 0));
  if (!tree) return fail(MDA_TREE_ERR);
  // While this is set, writeRecord() passes over every entity that is not in the tree.
  const ScopedValue chosen(mda__SMTree, tree.get());
  for (const db_ptr entity : std::span(entities, count)) {
    if (const int status = chooseWithDescendants(entity)) return status;
  }
  // The first entity's model is the one saved. A reference from it into another model is written
  // as null, with a warning, even if its target was chosen.
  const int32_t model = modelOf(entities[0]);
  return mda_SaveModel(options, file_name, 1, &model);
}
