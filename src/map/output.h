// Copying an entity into the destination model.
#pragma once

#include <vyx/map.h>

namespace vyx::map {

/// Copies an entity, with all that it reaches, into a model and records the copy's back pointers.
/// `tracking` serves as mda__EntityTrackingData for the copying alone.
int copyInto(int model, db_ptr entity, MdaAppData *tracking, db_ptr *copy);

/// map_ProcessEntity(), for the library's own mappings.
int processEntity(int options, db_ptr output, MapInfo *info);

}  // namespace vyx::map
