// Filling an entity's fields from the values of its record.
#pragma once

#include <cstdint>

#include <vyx/mda.h>

#include "support/function_ref.h"
#include "support/vector.h"

namespace vyx::mda {

/// How the records of the simplest types are read without the general walk over their fields:
/// types whose fields are all numbers, characters, entity pointers and strings, alone or in arrays
/// of constant dimensions that lie in place, and none of which a release added. A planned read
/// calls the same readers, in the same order, on the same places, as the walk with
/// mda__ParseField does, and so stores, allocates and reports exactly what it would.
class ReadingPlans : NonCopyable {
 public:
  /// Plans what can be planned. Without the memory for it, every type is read by the walk.
  void build(const DdfRecord &ddf);

  /// Whether the images of a TFI of a DDF have a plan.
  bool covers(const DdfRecord *ddf, int tfi) const {
    return ddf == ddf_ && tfi >= 0 && static_cast<size_t>(tfi) < types_.size() &&
           types_[tfi].first >= 0;
  }

  /// Reads the values of a record into an image of a covered type, as mda__ParseField() would in a
  /// walk of the image: returns 0, or a failure, which mda__SMError holds too.
  int read(void *image, int tfi) const;

  /// Calls `visit` with the address of each element of each pointer field of an image of a covered
  /// type, in the order of forEachReference(), until it returns a failure, which is then the
  /// result.
  int forEachReference(void *image, int tfi, FunctionRef<int(void *)> visit) const;

 private:
  /// The values of one field, which lie at a fixed place in the image.
  struct Step {
    int32_t offset;  ///< From the start of the image.
    int32_t count;   ///< Of elements.
    int16_t size;    ///< Of one element.
    int16_t event;   ///< The field's type, as the walk announces it.
  };

  /// The steps of one type, or a first of -1 for a type without a plan. The steps of its pointer
  /// fields all lie from `pointers` to `pointers_end`, which are equal where it has none.
  struct Range {
    int32_t first;
    int32_t end;
    int32_t pointers;
    int32_t pointers_end;
  };

  /// Appends the steps of a type, or returns false if it cannot be planned or memory ran out.
  bool plan(const DdfRecord &ddf, int tfi);

  const DdfRecord *ddf_ = nullptr;
  Vector<Step> steps_;
  Vector<Range> types_;  ///< By TFI.
};

}  // namespace vyx::mda
