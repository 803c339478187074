// Operations on whole lists: arrays in and out, copies and merges.

#include "mpm/report.h"
#include "olm/list.h"
#include "otm/tree.h"
#include "support/memory.h"

using namespace vyx;

namespace {

// Makes an empty list with the model's object size, block size and client pointer; null if that
// fails.
olm::OwnedList createLike(const OlmListHdr &model) {
  return olm::OwnedList(olm_CreateList(0, model.object_size, model.per_block, model.client));
}

}  // namespace

// Adding A, B, C at position 2 puts C there, then B before C and A before B, so A ends up second.
// This relies on each added object becoming the current one. A failure part way leaves the objects
// already added in the list.
int olm_AddArray(int options, OlmListHdr *list, int position, int count, const void *array) {
  if (count < 1) return fail(OLM_INVALIDSIZE, count);
  if (!list || !array) return fail(OLM_NULLPOINTER);

  // From the back, so that each object goes before the one just added.
  for (ptrdiff_t i = count - 1; i >= 0; --i, position = OLM_CURRENT) {
    void *stored = nullptr;
    const void *object = byteAt(array, i * list->object_size);
    if (const int status = olm::addObject(options, *list, position, object, stored)) return status;
  }
  return 0;
}

// The caller owns the array. `count` doubles as the write index, and the view leaves the list's
// cycle and current object alone.
void *olm_GetArray(int /*options*/, OlmListHdr *list, int32_t *count) {
  if (count) *count = 0;
  if (!list || !count) return failNull(OLM_NULLPOINTER);
  const size_t size = list->object_size;
  auto array = allocateArray<std::byte>(size * list->count);
  if (!array) return failNull(OLM_NOMEMORY);

  for (const std::byte &object : olm::Objects<std::byte>(list)) {
    std::memcpy(&array[size * (*count)++], &object, size);
  }
  return array.release();
}

// If an addition fails, the owner frees the partial copy.
OlmListHdr *olm_CopyList(int options, OlmListHdr *list) {
  if (!list) return failNull(OLM_NULLPOINTER);
  auto copy = createLike(*list);
  if (!copy) return nullptr;
  for (const std::byte &object : olm::Objects<std::byte>(list)) {
    if (!olm_AddObject(options, copy.get(), OLM_LAST, &object)) return nullptr;
  }
  return copy.release();
}

// A null result is not always an error: two null lists, or a merge that leaves nothing, give null
// too.
OlmListHdr *olm_MergeList(int options, OlmListHdr *a, OlmListHdr *b, char type,
                          OtmCompare compare) {
  // An empty list counts as absent unless OLM_MERGE_EMPTY is set; the result is then a plain copy
  // of the other list, whatever the type.
  const auto absent = [&](const OlmListHdr *list) {
    return !list || (list->count == 0 && !(options & OLM_MERGE_EMPTY));
  };
  if (!a && !b) return nullptr;
  if (absent(a)) return olm_CopyList(options, b ? b : a);
  if (absent(b)) return olm_CopyList(options, a);
  if (a->object_size != b->object_size) {
    return failNull(OLM_SIZENOTEQ, a->object_size, b->object_size);
  }

  // The tree keeps one of several equal objects and sorts by `compare`, so a merged list comes out
  // in tree order. The copies returned above keep their order and duplicates.
  otm::OwnedTree set(otm_CreateTree(0, a->object_size, compare, 0));
  if (!set) return nullptr;
  // olm_CycleList() goes on from wherever a cycle stands, so both must start over or objects would
  // be skipped. Cycling also moves the current object of both inputs.
  a->cycle = b->cycle = 0;
  while (const void *object = olm_CycleList(0, a)) {
    if (!otm_AddObject(0, set.get(), object)) return nullptr;
  }
  set = otm::merge(std::move(set), type, [b] { return olm_CycleList(0, b); });
  if (!set || set->count == 0) return nullptr;

  auto merged = createLike(*a);
  if (!merged) return nullptr;
  while (const void *object = otm_CycleTree(0, set.get())) {
    if (!olm_AddObject(options, merged.get(), OLM_LAST, object)) return nullptr;
  }
  return merged.release();
}
