// An entity's two possible homes: its image in memory and its stored copy.
#pragma once

#include "mda/memory/block.h"
#include "mda/store/model.h"

namespace vyx::mda {

/// The stored copy of an entity of a memory-only model, or null.
inline void *parkedImage(const MdaDirEntry &entry) { return reinterpret_cast<void *>(entry.Dloc); }

/// Frees an entity's image, if it is resident.
inline void dropImage(MdaDirEntry &entry) {
  if (entry.Mloc) ImageDeleter()(std::exchange(entry.Mloc, nullptr));
}

/// mda__SwapToDisk() of a live entity, whose entry is given.
int swapOut(int options, MdaModelRec &model, MdaDirEntry &entry);

/// Releases an entity's stored copy, if it has one. Room in the file that cannot be released now
/// is remembered, and given back by giveBackRoom().
void dropStoredCopy(const MdaModelRec &model, MdaDirEntry &entry);

/// Releases what room it can of that which could not be released before.
void giveBackRoom(int model);

/// The blocks of each model's swap file that could not be freed when their entities left them.
struct UnreleasedRoom {
  int64_t *blocks = nullptr;
  size_t count = 0;
  size_t capacity = 0;
};
extern UnreleasedRoom unreleased_room[MDA_MAX_MODELS + 1];

/// Whether giveBackRoom() has anything to do.
inline bool hasRoomToGiveBack(int model) { return unreleased_room[model].count > 0; }

/// Forgets that room, as when the swap file is closed.
void forgetRoom(int model);

/// Makes an image of a stored copy, which must exist, and leaves the entry as it is.
int readStoredCopy(const MdaModelRec &model, const MdaDirEntry &entry, OwnedImage &image);

}  // namespace vyx::mda
