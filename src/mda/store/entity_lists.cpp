// Lists of entities, doubly linked through a side table.
//
// Each set also records which of its lists holds each entity, so that an entity is in at most one
// list of a set, a removal touches only a member, and an entity that goes away can leave every set
// of its model without being searched for. The library knows every set that it has allocated.

#include "mda/store/entity_lists.h"

#include "mda/store/side_tables.h"
#include "mpm/report.h"

namespace vyx::mda {
namespace {

/// A set as the library allocates it. Clients see only the first member.
struct ListSet {
  MdaEntityListSet lists;
  MdaAppData *memberships;  // For each entity, the index of its list plus one, or 0.
  int model;
  ListSet *previous;
  ListSet *next;
};

ListSet *all_sets = nullptr;

ListSet &fullSet(MdaEntityListSet &set) { return reinterpret_cast<ListSet &>(set); }

void enter(ListSet &set) {
  set.next = std::exchange(all_sets, &set);
  if (set.next) set.next->previous = &set;
}

void leave(ListSet &set) {
  (set.previous ? set.previous->next : all_sets) = set.next;
  if (set.next) set.next->previous = set.previous;
}

int checkIndex(const MdaEntityListSet *set, int list) {
  if (!set) return fail(MDA_NULL_MEMPTR);
  return list >= 0 && list < set->n_lists ? 0 : fail(MDA_INVALID_ARG);
}

int checkMember(const MdaEntityListSet *set, int list, db_ptr entity) {
  if (const int status = checkIndex(set, list)) return status;
  return modelOf(entity) == set->links->model ? 0 : fail(MDA_INVALID_PTR);
}

/// An entity's links; null for no entity, and for one that has never been in a list.
MdaListLink *linksOf(const MdaEntityListSet *set, db_ptr entity) {
  return entity ? findRecord<MdaListLink>(set->links, numberOf(entity)) : nullptr;
}

/// Where the set records an entity's list; null if it has never been in one.
int32_t *membershipOf(MdaEntityListSet &set, db_ptr entity) {
  return findRecord<int32_t>(fullSet(set).memberships, numberOf(entity));
}

/// Takes a member out of its list, which is the given one.
void unlink(MdaEntityListSet &set, int list, db_ptr entity) {
  MdaListLink &links = *linksOf(&set, entity);
  MdaListLink *before = linksOf(&set, links.prev);
  MdaListLink *after = linksOf(&set, links.next);
  (before ? before->next : set.first[list]) = links.next;
  (after ? after->prev : set.last[list]) = links.prev;
  if (set.cursor[list] == entity) set.cursor[list] = links.next;
  if (set.before_last[list] == entity) set.before_last[list] = links.prev;
  if (!after) set.before_last[list] = before ? before->prev : MDA_NULL_PTR;
  links = {};
  *membershipOf(set, entity) = 0;
  --set.count[list];
}

}  // namespace

int prepareMember(MdaEntityListSet &set, db_ptr entity) {
  MdaListLink *links = nullptr;
  int32_t *membership = nullptr;
  if (const int status = touchRecord(set.links, numberOf(entity), links)) return status;
  return touchRecord(fullSet(set).memberships, numberOf(entity), membership);
}

int appendMember(MdaEntityListSet &set, int list, db_ptr entity) {
  MdaListLink *links = nullptr;
  int32_t *membership = nullptr;
  if (const int status = touchRecord(set.links, numberOf(entity), links)) return status;
  if (const int status = touchRecord(fullSet(set).memberships, numberOf(entity), membership)) {
    return status;
  }
  if (*membership) {
    return mpm__IssueError(0, MDA_DUPLICATE_ENTLIST_ENTRY, MPM_ERROR, entity, entity);
  }

  const db_ptr previous = set.last[list];
  *links = {.next = MDA_NULL_PTR, .prev = previous};
  // Entities are mostly appended in the order of their numbers, so the last lies on the same page.
  const int64_t distance = numberOf(entity) - numberOf(previous);
  const bool same_page = previous != MDA_NULL_PTR && numberOf(entity) / MDA_PAGE_ENTRIES ==
                                                         numberOf(previous) / MDA_PAGE_ENTRIES;
  if (MdaListLink *last = same_page ? links - distance : linksOf(&set, previous)) {
    last->next = entity;
  } else {
    set.first[list] = set.cursor[list] = entity;
  }
  set.before_last[list] = std::exchange(set.last[list], entity);
  ++set.count[list];
  *membership = list + 1;
  return 0;
}

void leaveLists(db_ptr entity) {
  for (ListSet *set = all_sets; set; set = set->next) {
    if (set->model != modelOf(entity)) continue;
    const int32_t *membership = membershipOf(set->lists, entity);
    if (membership && *membership) unlink(set->lists, *membership - 1, entity);
  }
}

void clearLists(MdaEntityListSet &set) {
  clearTable(*set.links);
  clearTable(*fullSet(set).memberships);
  for (db_ptr *array : {set.first, set.cursor, set.before_last, set.last}) {
    mda__FillPtr(set.n_lists, MDA_NULL_PTR, array);
  }
  std::fill_n(set.count, set.n_lists, 0);
}

void clearModelLists(int model) {
  for (ListSet *set = all_sets; set; set = set->next) {
    if (set->model == model) clearLists(set->lists);
  }
}

}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda_AllocateEntityList2(int options, int n_lists, int model, MdaEntityListSet **set) {
  *set = nullptr;
  if (n_lists < 0) return fail(MDA_INVALID_ARG);
  ListSet *fresh = allocate<ListSet>().release();
  if (!fresh) return fail(MDA_MALLOC_ERR);
  fresh->model = model;
  enter(*fresh);
  MdaEntityListSet &lists = fresh->lists;
  ScopeExit undo([&lists] { mda_FreeEntityList(&lists); });

  lists.n_lists = n_lists;
  lists.options = options;
  for (MdaAppData **table : {&lists.links, &fresh->memberships}) {
    const size_t size = table == &lists.links ? sizeof(MdaListLink) : sizeof(int32_t);
    if (const int status = mda_AllocateAppData2(MDA_APPDATA_ZERO, size, model, table)) {
      return status;
    }
  }
  for (db_ptr **array : {&lists.first, &lists.cursor, &lists.before_last, &lists.last}) {
    *array = allocateArray<db_ptr>(n_lists).release();
    if (!*array) return fail(MDA_MALLOC_ERR);
  }
  lists.count = allocateArray<int32_t>(n_lists).release();
  if (!lists.count) return fail(MDA_MALLOC_ERR);

  undo.dismiss();
  *set = &lists;
  return 0;
}

int mda_FreeEntityList(MdaEntityListSet *set) {
  if (!set) return 0;
  ListSet &full = fullSet(*set);
  leave(full);
  for (MdaAppData *table : {set->links, full.memberships}) {
    if (table) mda_FreeAppData(table);
  }
  for (db_ptr *array : {set->first, set->cursor, set->before_last, set->last}) std::free(array);
  std::free(set->count);
  std::free(&full);
  return 0;
}

int mda_AddToEntityList(MdaEntityListSet *set, int list, db_ptr entity) {
  if (const int status = checkMember(set, list, entity)) return status;
  return appendMember(*set, list, entity);
}

int mda_RemoveFromEntityList(MdaEntityListSet *set, int list, db_ptr entity) {
  if (const int status = checkMember(set, list, entity)) return status;
  const int32_t *membership = membershipOf(*set, entity);
  if (membership && *membership == list + 1) unlink(*set, list, entity);
  return 0;
}

int mda_CycleEntityList(MdaEntityListSet *set, int list, db_ptr *entity) {
  *entity = MDA_NULL_PTR;
  if (const int status = checkIndex(set, list)) return status;
  if (set->cursor[list] == MDA_NULL_PTR) return MDA_END_OF_LIST;

  const MdaListLink *links = linksOf(set, set->cursor[list]);
  *entity = std::exchange(set->cursor[list], links ? links->next : MDA_NULL_PTR);
  return 0;
}
