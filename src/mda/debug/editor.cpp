// One run of the editor. However it ends, it leaves no array shorter than its counts say, and back
// pointers that match the fields that will last.

#include "ddf/field.h"
#include "mda/debug/output.h"
#include "mda/entity/lock.h"
#include "mda/entity/parents.h"
#include "mda/entity/traverse.h"
#include "mda/store/swap.h"
#include "mpm/report.h"

namespace vyx::mda {
namespace {

using Children = Vector<db_ptr>;

/// Tells the start of an array of structures or unions from the start of its later elements.
class StructureStarts {
 public:
  /// To be called for every event of a traversal.
  bool isFirstElement(int event, const DdfField *field) {
    const DdfField *just_ended = std::exchange(just_ended_, nullptr);
    if (event == DDF_TYPE_ENDSTRUCT || event == DDF_TYPE_ENDUNION) just_ended_ = open_[--depth_];
    if (event != DDF_TYPE_STRUCT && event != DDF_TYPE_UNION) return false;
    open_[depth_++] = field;
    return field != just_ended;
  }

 private:
  const DdfField *open_[ddf::kMaxNesting * (ddf::kMaxSubentDepth + 1)] = {};
  int depth_ = 0;
  const DdfField *just_ended_ = nullptr;
};

/// Calls `visit` with the field and the slot of each array that is shorter than its counts say,
/// before any of its elements is read. The visit makes the slot null or returns MDA_STOP.
int forEachShortArray(void *image, FunctionRef<int(const DdfField &, void *)> visit) {
  StructureStarts starts;
  return forEachField(0, image, [&](int count, int event, void *, DdfField *field) {
    const bool is_start = starts.isFirstElement(event, field) || event <= DDF_TYPE_PTR;
    if (!is_start || count < 1 || !ddf::isPointerArray(*field) || ddf::isUnsized(*field)) return 0;
    const int room = unsizedCount(*field, load<void *>(mda__TraverseAddr));
    return room < ddf::declaredCount(*field) ? visit(*field, mda__TraverseAddr) : 0;
  });
}

bool arraysSuffice(void *image) {
  return forEachShortArray(image, [](const DdfField &, void *) { return MDA_STOP; }) == 0;
}

void dropShortArrays(void *image) {
  forEachShortArray(image, [image](const DdfField &field, void *slot) {
    mda_Free(blockKindOf(field) == MDA_MBLOCK_ARRAY ? MDA_FREE_ARRAY : 0, image,
             load<void *>(slot));
    store<void *>(slot, nullptr);
    return 0;
  });
}

int fitArrays(void *image) {
  return forEachField(MDA_TRAV_REALLOC, image, [](int, int, void *, DdfField *) { return 0; });
}

int addChild(Children &children, const void *element) {
  const auto child = load<db_ptr>(element);
  return child == MDA_NULL_PTR || children.push(child) ? 0 : fail(MDA_MALLOC_ERR);
}

int addChildren(Children &children, void *image) {
  return forEachReference(image, [&](void *element) { return addChild(children, element); });
}

/// Makes a child's record name a parent a certain number of times.
int recordParent(db_ptr parent, db_ptr child, ptrdiff_t times) {
  if (!findLiveEntry(child) && !isReserved(child)) return 0;
  ptrdiff_t recorded = 0;
  findParent(child, [&](db_ptr each) {
    recorded += each == parent;
    return false;
  });
  int status = 0;
  for (; recorded > times && !status; --recorded) status = mda_DeletePtr(parent, child);
  for (; recorded < times && !status; ++recorded) status = mda_AddPtr(parent, child, nullptr);
  return status;
}

/// The editing of one locked entity.
class Edit {
 public:
  Edit(db_ptr entity, void *image) : entity_(entity), image_(image) {}

  int run() {
    if (const int status = arraysSuffice(image_) ? 0 : fitArrays(image_)) return status;
    if (const int status = addChildren(children_, image_)) return status;

    const int status = editFields();
    const bool resized = !count_changes_.empty();
    if (status && resized) takeBackCounts();
    const int mended = goesBack() ? matchStoredCopy() : resized ? matchParents(image_) : 0;
    return status ? status : mended;
  }

 private:
  struct CountChange {
    void *count;  ///< Stays put during a traversal, which resizes an array before entering it.
    MDA_COUNT old_value;
  };

  int editFields() {
    int failure = 0;
    const auto visit = [&](int count, int event, void *data, DdfField *field) {
      // After a cancel the traversal goes on in silence if arrays may yet need resizing.
      if (mda__EditMode == MDA_EDIT_CANCEL) return count_changes_.empty() ? MDA_STOP : 0;
      failure = editField(count, event, data, field);
      return failure ? MDA_STOP : 0;
    };
    const int status = forEachField(MDA_TRAV_REALLOC, image_, visit);
    return status == MDA_STOP ? failure : status;
  }

  int editField(int count, int event, void *data, DdfField *field) {
    const bool is_count = event == DDF_TYPE_COUNT;
    const MDA_COUNT old_count = is_count ? load<MDA_COUNT>(data) : 0;
    const int answer = mda__DbgEditField(image_, count, event, data, field);
    if (answer != 0 && answer != MDA_STOP) return answer;

    if (is_count && load<MDA_COUNT>(data) != old_count && !count_changes_.push({data, old_count})) {
      store(data, old_count);
      return fail(MDA_MALLOC_ERR);
    }
    for (ptrdiff_t i = 0; event == DDF_TYPE_PTR && i < count; ++i) {
      if (const int status = addChild(children_, byteAt(data, i * ptrdiff_t{sizeof(MDA_PTR)}))) {
        return status;
      }
    }
    return 0;
  }

  /// Undoes the latest changes of counts until the arrays suffice. One that has shrunk meanwhile
  /// and cannot grow again becomes null, which is empty whatever its count.
  void takeBackCounts() {
    while (!count_changes_.empty() && !arraysSuffice(image_)) {
      const CountChange change = count_changes_.pop();
      store(change.count, change.old_value);
    }
    if (fitArrays(image_)) dropShortArrays(image_);
  }

  /// Whether the final unlock, be it the editor's or a later one, will drop the image.
  bool goesBack() const {
    const MdaModelRec &model = modelRecordOf(entity_);
    return mda__EditMode == MDA_EDIT_CANCEL && writesAtOnce(model) &&
           entryOf(entity_).Dloc != noStoredCopy(model);
  }

  int matchStoredCopy() {
    OwnedImage copy;
    const int status = readStoredCopy(modelRecordOf(entity_), entryOf(entity_), copy);
    return status ? status : matchParents(copy.get());
  }

  /// Makes the records of all the entity's children, past and present, agree with an image.
  int matchParents(void *image) {
    Children lasting;
    if (const int status = addChildren(lasting, image)) return status;
    if (!children_.append(lasting)) return fail(MDA_MALLOC_ERR);
    std::ranges::sort(lasting);
    std::ranges::sort(children_);
    children_.truncate(std::unique(children_.begin(), children_.end()) - children_.begin());

    for (const db_ptr child : children_) {
      const auto [first, last] = std::equal_range(lasting.begin(), lasting.end(), child);
      if (const int status = recordParent(entity_, child, last - first)) return status;
    }
    return 0;
  }

  db_ptr entity_;
  void *image_;
  Children children_;  ///< All that the entity has referred to since the start.
  Vector<CountChange> count_changes_;
};

void showInstructions() {
  show(
      "At prompt, enter new value or:\n"
      "   <cr> - Leave existing value in field\n"
      "   c    - Cancel edits and restore entity\n"
      "   d    - Done with edits, save entity\n"
      "   n    - Skip to next field\n\n");
}

int cancel(db_ptr entity, EntityLock &lock) {
  if (const int status = lock.release(MDA_INVALIDATE)) return status;
  const MdaDirEntry *entry = findLiveEntry(entity);
  if (entry && entry->status & MDA_STATUS_RWLOCK) {
    show(
        "Warning: Entity already locked, modifications will be visible until\n"
        "         the entity is completely unlocked.\n");
  }
  return 0;
}

}  // namespace
}  // namespace vyx::mda

using namespace vyx::mda;

int mda_DbgEditEntity(int /*options*/, db_ptr entity) {
  if (entity == MDA_NULL_PTR || showIfDeleted(entity)) return 0;
  if (const int status = residentImageIsUnreadable(entity)) return status;
  showInstructions();
  mda__EditMode = MDA_EDIT_ASK;
  EntityLock lock(entity);
  if (!lock) return lock.error();
  showHeading(entity, lock.image());

  const int edited = Edit(entity, lock.image()).run();
  const int unlocked =
      mda__EditMode == MDA_EDIT_CANCEL ? cancel(entity, lock) : lock.release(MDA_MODIFIED);
  if (const int status = edited ? edited : unlocked) return status;
  return showParents(entity);
}
