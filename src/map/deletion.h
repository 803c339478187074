// Deleting an intermediate output.
#pragma once

#include <vyx/mda/base.h>

namespace vyx::map {

/// Adds a block to map__del_list. Returns 0 or MAP_MALLOC_ERR.
int growDeletionStack();
void freeDeletionStack();

/// Deletes an entity, if it is a leftover of the running dispatch step, and before it the leftovers
/// among its children that it leaves without parents. Gives MAP_HAS_PARENTS, with nothing deleted,
/// if a parent would outlive it. Any other failure spares only the entity that it concerns and that
/// entity's children.
int deleteOutput(db_ptr output);

}  // namespace vyx::map
