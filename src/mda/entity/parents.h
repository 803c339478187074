// The parent records, for the operations that create, renumber and delete entities.
#pragma once

#include <span>

#include "mda/store/model.h"
#include "mda/store/side_tables.h"
#include "support/function_ref.h"

namespace vyx::mda {

/// The record of a number that has parents; otherwise null. A record of no known kind, or of a
/// list that is not there, is damage that names no parent, and is never followed.
inline MdaParentRec *findParents(db_ptr child) {
  if (!findEntry(child)) return nullptr;
  auto *record = findRecord<MdaParentRec>(modelRecordOf(child).backptrs, numberOf(child));
  if (!record) return nullptr;
  const bool names_parents =
      record->kind == MDA_PARENTS_ONE || (record->kind == MDA_PARENTS_LIST && record->value != 0);
  return names_parents ? record : nullptr;
}

inline int parentCount(db_ptr entity) {
  int32_t count = 0;
  mda_GetParentCount(0, entity, &count);
  return count;
}

/// Calls `visit` with each recorded parent, in order, until it returns true. Returns that parent,
/// or null. The visit must not change the record.
template <typename Visit>
db_ptr findParent(db_ptr child, Visit visit) {
  const MdaParentRec *record = findParents(child);
  if (!record) return MDA_NULL_PTR;
  if (record->kind == MDA_PARENTS_ONE) return visit(record->value) ? record->value : MDA_NULL_PTR;
  for (const db_ptr parent : olm::Objects<db_ptr>(listOf(*record))) {
    if (visit(parent)) return parent;
  }
  return MDA_NULL_PTR;
}

/// A copy of an entity's parents, from mda_GetParents(). It is empty if that failed.
class ParentList : NonCopyable {
 public:
  explicit ParentList(db_ptr entity) : error_(mda_GetParents(0, entity, &count_, &parents_)) {}
  ~ParentList() { std::free(parents_); }

  int error() const { return error_; }
  std::span<db_ptr> all() { return {parents_, static_cast<size_t>(count_)}; }

 private:
  int32_t count_ = 0;
  db_ptr *parents_ = nullptr;
  int error_;
};

/// Makes the records of all that an image refers to name one parent in place of another. Either may
/// be null, to record or to forget the references. On failure the records name whom they did.
int replaceParent(void *image, db_ptr old_parent, db_ptr new_parent);

/// Pointer elements that lie one after another at a fixed place in an image.
struct PointerRun {
  int32_t offset;  ///< Of the first, from the start of the image.
  int32_t count;
};

/// Where the references of the images of some types of one DDF lie, so that no walk over their
/// fields need find them. A type's runs are in the order of forEachReference().
struct ReferenceMap {
  /// The first of a type's runs and the end of them, or a first of -1 for a type that the walk
  /// over its fields must be asked.
  struct Runs {
    int32_t first;
    int32_t end;
  };

  const DdfRecord *ddf = nullptr;
  std::span<const PointerRun> runs;
  std::span<const Runs> types;  ///< By TFI.
};

/// mda_SetBackPtrs() of one model, with the references of each image of a type that the map covers
/// found where it says, and all others by a walk over their fields. Where locking an entity for the
/// while would change nothing, the image is read as it lies.
int rebuildParents(int model, const ReferenceMap &map);

/// A reference that an entity's image holds.
struct Reference {
  db_ptr parent;  ///< The entity.
  db_ptr child;   ///< What the reference holds.
};

/// rebuildParents() of a model that is memory-only and has no cache, whose live entities are all
/// resident, unlocked and settled, and whose references are those of `blocks`, one after the other:
/// each live entity's, in the order of their numbers and within each in the order of
/// forEachReference(), but for the null ones, and all of one entity's in one block. A restore
/// records them as it reads the images, so that they need not be read again.
int rebuildParentsFrom(int model, std::span<const std::span<const Reference>> blocks);

}  // namespace vyx::mda
