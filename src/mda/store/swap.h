// An entity's two possible homes: its image in memory and its stored copy.
#pragma once

#include "mda/store/model.h"

namespace vyx::mda {

/// Frees an entity's image, if it is resident.
inline void dropImage(MdaDirEntry &entry) {
  if (entry.Mloc) mda_FreeEntity(0, std::exchange(entry.Mloc, nullptr));
}

/// Releases an entity's stored copy, if it has one. If that fails, only room in the file is lost.
int dropStoredCopy(const MdaModelRec &model, MdaDirEntry &entry);

}  // namespace vyx::mda
