// Operations on whole trees: arrays in and out, copies and merges.

#include "mpm/report.h"
#include "otm/tree.h"
#include "support/memory.h"

using namespace vyx;

// An object equal to one already in the tree is not added again, so the tree may grow by less than
// `count`. A failure leaves the earlier objects in place.
int otm_AddArray(int options, OtmTreeHdr *tree, int count, const void *array) {
  if (count < 1) return fail(OTM_INVALIDSIZE, count);
  if (!tree || !array) return fail(OTM_NULLPOINTER);
  for (ptrdiff_t i = 0; i < count; ++i) {
    if (!otm_AddObject(options, tree, byteAt(array, i * tree->object_size))) {
      return lastErrorOr(OTM_NOMEMORY);
    }
  }
  return 0;
}

void *otm_GetArray(int options, OtmTreeHdr *tree, int32_t *count) {
  if (count) *count = 0;
  if (!tree || !count) return failNull(OTM_NULLPOINTER);
  const size_t size = tree->object_size;
  auto array = allocateArray<std::byte>(size * tree->count);
  if (!array) return failNull(OTM_NOMEMORY);

  // Without this reset a cycle under way would go on from its middle and the array would miss
  // objects.
  tree->cycle = 0;
  // The array follows the cycle's order, which OTM_DESCENDING in `options` reverses.
  while (const void *object = otm_CycleTree(options, tree)) {
    std::memcpy(&array[size * (*count)++], object, size);
  }
  return array.release();
}

OtmTreeHdr *otm_CopyTree(int options, OtmTreeHdr *tree) {
  if (!tree) return failNull(OTM_NULLPOINTER);
  otm::OwnedTree copy(otm_CreateTree(options, tree->object_size, tree->compare, tree->option_word));
  if (!copy) return nullptr;

  // Copying uses the source tree's own cycle, so it ends any cycle the caller had begun there.
  tree->cycle = 0;
  while (const void *object = otm_CycleTree(OTM_DESCENDING, tree)) {
    if (!otm_AddObject(options, copy.get(), object)) return nullptr;
  }
  return copy.release();
}

OtmTreeHdr *otm_MergeTree(int options, OtmTreeHdr *a, OtmTreeHdr *b, char type) {
  // If either tree is null or empty, the result is a copy of the other whatever the type, and
  // sizes and compare functions are not checked.
  if (!a || a->count == 0) return otm_CopyTree(options, b ? b : a);
  if (!b || b->count == 0) return otm_CopyTree(options, a);
  if (a->object_size != b->object_size) {
    return failNull(OTM_SIZENOTEQ, a->object_size, b->object_size);
  }
  // Objects of `b` are looked up in a tree ordered by the function of `a`, so both must share it.
  if (a->compare != b->compare) return failNull(OTM_FUNCTIONNOTEQ);

  // Merging into a copy leaves the objects of `a` in place.
  otm::OwnedTree set(otm_CopyTree(options, a));
  if (!set) return nullptr;
  b->cycle = 0;
  return otm::merge(std::move(set), type, [b] { return otm_CycleTree(0, b); }).release();
}
