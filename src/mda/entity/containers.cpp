// Copies between an entity's arrays and object lists or trees.

#include "mda/memory/block.h"
#include "mda/store/model.h"
#include "mpm/report.h"
#include "support/compare.h"

namespace vyx::mda {
namespace {

// Copies objects between arrays and the object lists or trees that hold them by value. Both
// outward copies share copyFrom(), which allocates the array in the image's memory and fills it in
// the order that the container's cycle function yields, restarting the container's own cursor.
// Inward copies add to what the container already holds.
template <typename Container>
int copyFrom(int options, void *image, Container *container, void *(*cycle)(int, Container *),
             int32_t *count, void **array) {
  if (!container || container->count == 0) {
    *count = 0;
    clearSlot(image, array);
    return 0;
  }
  const size_t size = container->object_size;
  if (const int status = mda_Malloc(0, image, size * container->count, array)) return status;
  *count = container->count;

  container->cycle = 0;
  for (std::byte *target = byteAt(*array); const void *object = cycle(0, container);
       target += size) {
    std::memcpy(target, object, size);
  }
  // The bytes were copied without recording any parents, so references among them need this step
  // if their targets are to know the entity.
  return options & MDA_SET_BACKPTRS && image ? mda__SetBackPtrs(0, headerOf(image).own) : 0;
}

}  // namespace
}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

// Looks only at the leading handle, so it also orders larger records that begin with one.
int mda_CompPTRs(const void *a, const void *b) { return compareLeading<db_ptr>(a, b); }

int mda_CopyFromOList(int options, void *image, OlmListHdr *list, int32_t *count, void **array) {
  return copyFrom(options, image, list, olm_CycleList, count, array);
}

int mda_CopyFromOTree(int options, void *image, OtmTreeHdr *tree, int32_t *count, void **array) {
  return copyFrom(options, image, tree, otm_CycleTree, count, array);
}

int mda_CopyToOList(int /*options*/, OlmListHdr *list, int count, const void *data) {
  if (count > 0 && (!list || !data)) return fail(OLM_NULLPOINTER);
  // Adding at the end keeps the array's order. A failure leaves the objects added so far in the
  // list.
  for (ptrdiff_t i = 0; i < count; ++i) {
    if (!olm_AddObject(0, list, OLM_LAST, byteAt(data, i * list->object_size))) {
      return lastErrorOr(OLM_NOMEMORY);
    }
  }
  return 0;
}

int mda_CopyToOTree(int /*options*/, OtmTreeHdr *tree, int count, const void *data) {
  return count > 0 ? otm_AddArray(0, tree, count, data) : 0;
}
