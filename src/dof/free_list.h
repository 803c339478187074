// The free slots of a file, ordered by offset.
#pragma once

#include <vyx/dof.h>

#include "support/scope.h"

namespace vyx::dof {

struct SlotNode;

/// Every operation takes logarithmic time. A slot keeps its address until it is removed.
class FreeList : NonCopyable {
 public:
  /// The slots on either side of an offset; null where there is none.
  struct Neighbours {
    DofFreeSlot *below;  // May also begin at the offset itself.
    DofFreeSlot *above;
  };

  ~FreeList();

  int32_t count() const { return count_; }

  Neighbours neighboursOf(int64_t offset) const;

  /// The lowest slot of at least `size` > 0 bytes, or null.
  DofFreeSlot *firstFit(uint32_t size) const;

  /// Adds a slot between its neighbours; false if memory ran out.
  [[nodiscard]] bool insert(Neighbours neighbours, int64_t offset, uint32_t size);

  /// Changes a slot's extent, which must stay between its neighbours.
  void reshape(DofFreeSlot &slot, int64_t offset, uint32_t size);

  void remove(DofFreeSlot &slot);

 private:
  SlotNode *root_ = nullptr;
  int32_t count_ = 0;
};

}  // namespace vyx::dof
