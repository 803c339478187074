#pragma once

#include "mda/store/cache.h"
#include "mda/store/directory.h"
#include "mda/store/events.h"
#include "mda/store/model.h"

namespace vyx::mda {

constexpr int kMaxLocks = MDA_STATUS_LOCK_COUNT >> MDA_STATUS_LOCK_SHIFT;

/// mda_LockEntity() for the library's own steps, which never go back to the stored copy, so that a
/// store that failed before need not be done first.
int lockImage(db_ptr entity, void **image);

/// Locks a live and resident entity of a quick model, given its entry, that has room for another
/// lock, which has no cache to leave and no store pending. False for any other entity, and nothing
/// has changed.
inline bool lockQuickly(db_ptr entity, MdaDirEntry &entry, void **image) {
  // The count of an entity that has the most locks carries into the bit above.
  constexpr uint32_t kNotQuick =
      MDA_STATUS_DELETED | MDA_STATUS_RESERVED | (MDA_STATUS_LOCK_COUNT + kOneLock);
  const uint32_t locked = entry.status + kOneLock;
  void *const resident = entry.Mloc;
  if (locked & kNotQuick || !resident) return false;
  entry.status = locked | MDA_STATUS_RWLOCK;
  rememberLock(entity, entry);
  *image = resident;
  return true;
}

/// lockImage() of a live entity, given its entry, that lockQuickly() does not take.
int lockLive(db_ptr entity, MdaDirEntry &entry, void **image);

/// lockImage() of a live entity whose directory entry the caller has at hand, which spares the
/// lock the search for it.
inline int lockImage(db_ptr entity, MdaDirEntry &entry, void **image) {
  if (findQuickModel(entity) && lockQuickly(entity, entry, image)) return 0;
  return lockLive(entity, entry, image);
}

/// Whether lockImage() and an unlock without options of a live entity would change nothing and
/// could not fail: no event, no store or read, no other place in the cache. A step that only reads
/// an image may then leave such an entity alone.
/// It reads only the entry, the model and the state of the cache, so that a commit can ask it of
/// every output.
inline bool isIdleLock(db_ptr entity, const MdaDirEntry &entry) {
  if (!entry.Mloc) return false;
  // An unlock that is not the final one only counts.
  if (const int locks = lockCount(entry)) return locks < kMaxLocks;
  constexpr uint32_t kPending =
      MDA_STATUS_NEW | MDA_STATUS_MODIFIED | MDA_STATUS_INVALID | MDA_STATUS_RWLOCK;
  if (entry.status & kPending) return false;
  if (announcing() && runningEvent(entity)) return false;
  return !writesAtOnce(modelRecordOf(entity)) && isSettledInCache(entity, entry);
}

/// Holds a lock on an entity until release() or the end of the scope.
class [[nodiscard]] EntityLock : NonCopyable {
 public:
  explicit EntityLock(db_ptr entity) : entity_(entity), error_(lockImage(entity, &image_)) {}
  /// Locks a live entity whose directory entry is given.
  EntityLock(db_ptr entity, MdaDirEntry &entry)
      : entity_(entity), error_(lockImage(entity, entry, &image_)) {}
  ~EntityLock() { release(); }

  explicit operator bool() const { return image_ != nullptr; }
  int error() const { return error_; }
  void *image() const { return image_; }
  MdaEntityHdr &header() const { return headerOf(image_); }

  /// Unlocks now, for a caller that has options or wants the result.
  int release(int options = 0) {
    return std::exchange(image_, nullptr) ? mda_UnlockEntity(options, entity_) : 0;
  }

  /// Leaves the lock to someone else, and returns the image.
  void *dismiss() { return std::exchange(image_, nullptr); }

 private:
  db_ptr entity_;
  void *image_ = nullptr;
  int error_;
};

}  // namespace vyx::mda
