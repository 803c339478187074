// Deleting an intermediate output.
#pragma once

#include <vyx/map.h>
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

/// Deletes the entities that a copy into a model which failed has registered there since a serial,
/// which only they and the image that was not registered refer to, and forgets them in a tracking
/// table, which may be null. Needs no memory, and returns nothing: the failure of the copy is what
/// counts.
void discardCopies(int model, uint64_t since, MdaAppData *tracking);

}  // namespace vyx::map
