// Copying an entity for the library's own steps.
#pragma once

#include <vyx/mda.h>

namespace vyx::mda {

/// mda_CopyEntity2() without a filter or options. An image whose references are all null is
/// duplicated at once: the walk would follow nothing, call nothing and leave nothing behind, so
/// it is not set up.
int copyEntity(int model, const void *image, void **copy);

}  // namespace vyx::mda
