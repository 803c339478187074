// How the library's own modules learn of the entities that are created.
#pragma once

#include <vyx/mda/base.h>

namespace vyx::mda {

/// While set, called with every entity that has just been given its number, by whatever call
/// created it. It must neither call the database nor record errors.
extern void (*creationWatcher)(db_ptr entity);

}  // namespace vyx::mda
