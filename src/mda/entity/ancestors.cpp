// Questions about an entity's parents and ancestors.

#include "mda/entity/parents.h"
#include "mda/entity/work_list.h"
#include "mpm/report.h"
#include "otm/tree.h"

namespace vyx::mda {
namespace {

/// Hands out the parents that pass a test.
template <typename Test>
int collectParents(db_ptr entity, Test test, int32_t *count, db_ptr **parents) {
  *count = 0;
  *parents = nullptr;
  // A null entity is no error but has no parents; mda_GetNthlevelParents() relies on this.
  if (entity != MDA_NULL_PTR && !findEntry(entity)) return fail(MDA_INVALID_PTR);

  Vector<db_ptr> found;
  // The callback returns true, which ends the search, only when push() fails. A parent returned
  // here therefore means that memory ran out, not that a match was found.
  if (findParent(entity, [&](db_ptr parent) { return test(parent) && !found.push(parent); })) {
    return fail(MDA_MALLOC_ERR);
  }
  if (found.empty()) return 0;
  *parents = found.copy().release();
  if (!*parents) return fail(MDA_MALLOC_ERR);
  *count = static_cast<int32_t>(found.size());
  return 0;
}

/// The first entity, depth first from `start` through its ancestors, that has a parent of a TF.
/// Null if there is none or memory ran out.
db_ptr findChildOfTF(db_ptr start, int32_t tf) {
  // Ancestors can be reached by several paths or in a cycle; remembering them makes the walk end
  // and tests each entity once.
  const otm::OwnedTree visited(otm_CreateTree(0, sizeof(db_ptr), mda_CompPTRs, 0));
  WorkList<db_ptr, db_ptr> work;
  if (!visited || work.enter(MDA_NULL_PTR) || work.add(start)) return MDA_NULL_PTR;

  while (!work.empty()) {
    const std::optional<db_ptr> entity = work.next();
    // An empty frame means that one entity's parents are done, so the walk drops back to the level
    // below.
    if (!entity) {
      work.leave();
    } else if (!otm::findNode(*visited, &*entity)) {
      // Returns the child rather than the matching parent, because mda_FindParentsByTF() needs all
      // the matching parents of that child.
      if (mda_IsTFAParent(tf, *entity)) return *entity;
      if (!otm_AddObject(0, visited.get(), &*entity) || work.enter(*entity)) break;
      if (findParent(*entity, [&](db_ptr parent) { return work.add(parent) != 0; })) break;
    }
  }
  return MDA_NULL_PTR;
}

}  // namespace
}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda_GetParentCount(int /*options*/, db_ptr entity, int32_t *count) {
  // A lone parent is held without a list, so listOf() may be used only for the other kinds.
  const MdaParentRec *record = findParents(entity);
  *count = !record ? 0 : record->kind == MDA_PARENTS_ONE ? 1 : listOf(*record)->count;
  return 0;
}

int mda_GetParents(int /*options*/, db_ptr entity, int32_t *count, db_ptr **parents) {
  const auto any = [](db_ptr) { return true; };
  return collectParents(entity, any, count, parents);
}

int mda_GetParentsByTF(int /*options*/, db_ptr entity, int32_t tf, int32_t *count,
                       db_ptr **parents) {
  const auto matches = [tf](db_ptr parent) { return tfOf(parent) == tf; };
  return collectParents(entity, matches, count, parents);
}

int mda_GetNthlevelParents(int options, db_ptr entity, int level, int32_t *count,
                           db_ptr **parents) {
  if (level < 1) entity = MDA_NULL_PTR;
  // Climbs through the first parent only. Level 1 gives the entity's own parents; level 3 takes
  // two steps and gives the parents of its first parent's first parent. If the chain ends early,
  // the entity becomes null and the result is empty.
  for (; level > 1 && findEntry(entity); --level) {
    entity = findParent(entity, [](db_ptr) { return true; });
  }
  return mda_GetParents(options, entity, count, parents);
}

int mda_FindParentByTF(int /*options*/, db_ptr entity, int32_t tf, db_ptr *parent) {
  *parent = mda_IsTFAParent(tf, findChildOfTF(entity, tf));
  return 0;
}

int mda_FindParentsByTF(int options, db_ptr entity, int32_t tf, int32_t *count, db_ptr **parents) {
  // Collects from the one entity found, so matching parents further up or on other branches are
  // not included.
  mda_GetParentsByTF(options, findChildOfTF(entity, tf), tf, count, parents);
  return 0;
}

// The result is the first matching parent itself, or null, so it serves both as a test and as a
// lookup.
db_ptr mda_IsTFAParent(int32_t tf, db_ptr entity) {
  return findParent(entity, [tf](db_ptr parent) { return tfOf(parent) == tf; });
}

db_ptr mda_IsTFInList(int32_t tf, int count, const db_ptr *list) {
  for (int i = 0; i < count; ++i) {
    if (tfOf(list[i]) == tf) return list[i];
  }
  return MDA_NULL_PTR;
}
