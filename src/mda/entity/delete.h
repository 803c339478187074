#pragma once

#include <vyx/mda.h>

namespace vyx::mda {

/// Takes a live entity out of its model, without an event or a change to any side table. Of the
/// deletion options it knows MDA_KEEP_IMAGE and MDA_KEEP_RESERVED. The entity is gone even if
/// releasing its room in the swap file fails.
int unregister(int options, db_ptr entity);

}  // namespace vyx::mda
