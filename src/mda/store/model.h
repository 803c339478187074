// From model numbers and db_ptr values to the records that they name.
//
// The find functions take anything and answer null; the others trust what they are given.
#pragma once

#include <vyx/mda.h>

#include "support/scope.h"

namespace vyx::mda {

constexpr int64_t kNumberMask = (int64_t{1} << MDA_NUMBER_BITS) - 1;

constexpr int modelOf(db_ptr entity) {
  return static_cast<int>(static_cast<uint64_t>(entity) >> MDA_NUMBER_BITS);
}

constexpr int64_t numberOf(db_ptr entity) { return entity & kNumberMask; }

constexpr db_ptr makePtr(int model, int64_t number) {
  return db_ptr{model} << MDA_NUMBER_BITS | numberOf(number);
}

inline MdaEntityHdr &headerOf(void *image) { return *static_cast<MdaEntityHdr *>(image); }

inline const MdaEntityHdr &headerOf(const void *image) {
  return *static_cast<const MdaEntityHdr *>(image);
}

/// The model of that number, if it is in use.
inline MdaModelRec *findModel(int model) {
  const bool in_use = model >= 1 && model <= MDA_MAX_MODELS && mda__Model[model].in_use;
  return in_use ? &mda__Model[model] : nullptr;
}

inline MdaModelRec &modelRecordOf(db_ptr entity) { return mda__Model[modelOf(entity)]; }

/// Whether the final unlock of a resident entity of a model with these options leaves the image
/// where it is, and stores nothing: a memory-only model that delays its writes.
constexpr bool keepsImages(uint32_t model_options) {
  return (model_options & (MDA_MEMORY_ONLY | MDA_NO_DELAYED_WRITE)) == MDA_MEMORY_ONLY;
}

/// For each model number that a db_ptr can hold, the model if it is in use and keepsImages(), and
/// null otherwise, so that one load tells mda_LockEntity() whether an entity may be locked in a few
/// steps. Whatever puts a model in use or out of it sets its place.
extern MdaModelRec *quick_models[size_t{1} << (64 - MDA_NUMBER_BITS)];

/// The quick model of an entity's number, or null.
inline MdaModelRec *findQuickModel(db_ptr entity) {
  return quick_models[static_cast<uint64_t>(entity) >> MDA_NUMBER_BITS];
}

inline MdaDirEntry &entryOf(const MdaModelRec &model, uint64_t number) {
  return model.dir_pages[number / MDA_PAGE_ENTRIES][number % MDA_PAGE_ENTRIES];
}

inline MdaDirEntry &entryOf(db_ptr entity) {
  return entryOf(modelRecordOf(entity), numberOf(entity));
}

/// The entry of a number that has been handed out, whether it is live, reserved or deleted.
inline MdaDirEntry *findEntry(db_ptr entity) {
  const MdaModelRec *model = findModel(modelOf(entity));
  return model && numberOf(entity) < model->next_number ? &entryOf(entity) : nullptr;
}

inline bool isLive(const MdaDirEntry &entry) {
  return !(entry.status & (MDA_STATUS_DELETED | MDA_STATUS_RESERVED));
}

inline MdaDirEntry *findLiveEntry(db_ptr entity) {
  const MdaModelRec *model = findModel(modelOf(entity));
  if (!model || numberOf(entity) >= model->next_number) return nullptr;
  // Read before its address is returned, so that the compiler knows that address is not null.
  MdaDirEntry &entry = entryOf(*model, numberOf(entity));
  return isLive(entry) ? &entry : nullptr;
}

/// Whether a number waits for an entity. Number 0 is reserved for good, so it does not.
inline bool isReserved(db_ptr entity) {
  const MdaDirEntry *entry = findEntry(entity);
  return entry && numberOf(entity) != 0 && entry->status == MDA_STATUS_RESERVED;
}

/// The TF in an entity's directory entry; DDF_NO_TF if there is none.
inline int32_t tfOf(db_ptr entity) {
  const MdaDirEntry *entry = findEntry(entity);
  return entry ? entry->tf : DDF_NO_TF;
}

constexpr uint32_t kOneLock = 1 << MDA_STATUS_LOCK_SHIFT;
constexpr uint32_t kChanged = MDA_STATUS_MODIFIED | MDA_STATUS_NEEDFLUSH;

inline int lockCount(const MdaDirEntry &entry) {
  return static_cast<int>((entry.status & MDA_STATUS_LOCK_COUNT) >> MDA_STATUS_LOCK_SHIFT);
}

inline bool isMemoryOnly(const MdaModelRec &model) { return model.options & MDA_MEMORY_ONLY; }

inline bool writesAtOnce(const MdaModelRec &model) { return model.options & MDA_NO_DELAYED_WRITE; }

/// The Dloc of an entity that has no stored copy.
inline int64_t noStoredCopy(const MdaModelRec &model) {
  return isMemoryOnly(model) ? 0 : MDA_NOT_WRITTEN;
}

/// Makes a model current until the end of the scope.
class [[nodiscard]] ScopedModel : NonCopyable {
 public:
  explicit ScopedModel(int model) : error_(mda_SetCurModel(model)) {}
  ~ScopedModel() { mda_SetCurModel(findModel(previous_) ? previous_ : 0); }

  int error() const { return error_; }

 private:
  int previous_ = mda__CurModelNum;
  int error_;
};

}  // namespace vyx::mda
