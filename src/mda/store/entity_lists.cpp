// Lists of entities, doubly linked through a side table.

#include "mda/store/model.h"
#include "mda/store/side_tables.h"
#include "mpm/report.h"

namespace vyx::mda {
namespace {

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

}  // namespace

void clearLists(MdaEntityListSet &set) {
  clearTable(*set.links);
  for (db_ptr *array : {set.first, set.cursor, set.before_last, set.last}) {
    mda__FillPtr(set.n_lists, MDA_NULL_PTR, array);
  }
  std::fill_n(set.count, set.n_lists, 0);
}

}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda_AllocateEntityList2(int options, int n_lists, int model, MdaEntityListSet **set) {
  *set = nullptr;
  if (n_lists < 0) return fail(MDA_INVALID_ARG);
  MdaEntityListSet *fresh = allocate<MdaEntityListSet>().release();
  if (!fresh) return fail(MDA_MALLOC_ERR);
  ScopeExit undo([fresh] { mda_FreeEntityList(fresh); });

  fresh->n_lists = n_lists;
  fresh->options = options;
  const int status =
      mda_AllocateAppData2(MDA_APPDATA_ZERO, sizeof(MdaListLink), model, &fresh->links);
  if (status) return status;
  for (db_ptr **array : {&fresh->first, &fresh->cursor, &fresh->before_last, &fresh->last}) {
    *array = allocateArray<db_ptr>(n_lists).release();
    if (!*array) return fail(MDA_MALLOC_ERR);
  }
  fresh->count = allocateArray<int32_t>(n_lists).release();
  if (!fresh->count) return fail(MDA_MALLOC_ERR);

  undo.dismiss();
  *set = fresh;
  return 0;
}

int mda_FreeEntityList(MdaEntityListSet *set) {
  if (!set) return 0;
  if (set->links) mda_FreeAppData(set->links);
  for (db_ptr *array : {set->first, set->cursor, set->before_last, set->last}) std::free(array);
  std::free(set->count);
  std::free(set);
  return 0;
}

int mda_AddToEntityList(MdaEntityListSet *set, int list, db_ptr entity) {
  if (const int status = checkMember(set, list, entity)) return status;
  MdaListLink *links = nullptr;
  if (const int status = touchRecord(set->links, numberOf(entity), links)) return status;
  if (links->next || links->prev || set->first[list] == entity) {
    return mpm__IssueError(0, MDA_DUPLICATE_ENTLIST_ENTRY, MPM_ERROR, entity, entity);
  }

  links->prev = set->last[list];
  if (MdaListLink *last = linksOf(set, links->prev)) {
    last->next = entity;
  } else {
    set->first[list] = set->cursor[list] = entity;
  }
  set->before_last[list] = std::exchange(set->last[list], entity);
  ++set->count[list];
  return 0;
}

int mda_RemoveFromEntityList(MdaEntityListSet *set, int list, db_ptr entity) {
  if (const int status = checkMember(set, list, entity)) return status;
  MdaListLink *links = linksOf(set, entity);
  if (!links) return 0;

  MdaListLink *before = linksOf(set, links->prev);
  MdaListLink *after = linksOf(set, links->next);
  db_ptr &forward = before ? before->next : set->first[list];
  db_ptr &backward = after ? after->prev : set->last[list];
  if (forward != entity || backward != entity) return 0;
  if (before && after && set->count[list] < 3) return 0;  // It lies within another list.

  forward = links->next;
  backward = links->prev;
  if (set->cursor[list] == entity) set->cursor[list] = links->next;
  if (set->before_last[list] == entity) set->before_last[list] = links->prev;
  if (!after) set->before_last[list] = before ? before->prev : MDA_NULL_PTR;
  *links = {};
  --set->count[list];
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
