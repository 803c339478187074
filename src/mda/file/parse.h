// Filling an entity's fields from the values of its record.
#pragma once

#include <cstdint>

#include <vyx/mda.h>

#include "mda/entity/parents.h"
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

  /// Where the references of the images of the covered types lie, for as long as the plans do.
  ReferenceMap references() const {
    return {ddf_, {runs_.data(), runs_.size()}, {pointer_types_.data(), pointer_types_.size()}};
  }

 private:
  /// The values of one field, which lie at a fixed place in the image.
  struct Step {
    int32_t offset;  ///< From the start of the image.
    int32_t count;   ///< Of elements.
    int16_t size;    ///< Of one element.
    int16_t event;   ///< The field's type, as the walk announces it.
  };

  /// The steps of one type, or a first of -1 for a type without a plan.
  struct Range {
    int32_t first;
    int32_t end;
  };

  /// Appends the steps of a type, or returns false if it cannot be planned or memory ran out.
  bool plan(const DdfRecord &ddf, int tfi);

  /// Appends the runs of the pointer steps from the first of a type on, or returns false if memory
  /// ran out, or if the elements of one are not db_ptr values right after each other.
  bool mapReferences(int32_t first_step);

  const DdfRecord *ddf_ = nullptr;
  Vector<Step> steps_;
  Vector<Range> types_;                       ///< By TFI.
  Vector<PointerRun> runs_;                   ///< Of the pointer steps, type after type.
  Vector<ReferenceMap::Runs> pointer_types_;  ///< By TFI, as `types_`.
};

}  // namespace vyx::mda
