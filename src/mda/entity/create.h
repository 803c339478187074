// Creating an entity, for the library's own callers that have checked the model and found the type
// already.
#pragma once

#include <vyx/mda.h>

namespace vyx::mda {

/// mda_AllocateEntity2() with MDA_USE_DBPTR of a model that exists, given the TFI of the TF in its
/// DDF.
int allocateReserved(int model, int32_t tf, int tfi, void **image, db_ptr *entity);

/// mda_UnlockEntity() without options of an entity that allocateReserved() has just created, and
/// that has been neither locked nor unlocked since, where it only settles the status: true if so,
/// and false with nothing changed otherwise.
bool settleCreated(db_ptr entity);

}  // namespace vyx::mda
