// Creating an entity, for the library's own callers that have checked the model and found the type
// already.
#pragma once

#include <vyx/mda.h>

namespace vyx::mda {

/// mda_AllocateEntity2() of a model that exists, given the TFI of the TF in its DDF.
int allocateEntity(int options, int model, int32_t tf, int tfi, void **image, db_ptr *entity);

}  // namespace vyx::mda
