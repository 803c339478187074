// The identifier that an entity of a source format keeps in its first field.
#pragma once

#include <optional>

#include <vyx/mda.h>

#include "support/text.h"

namespace vyx::mda {

/// The first field as a number; nothing if the entity has none, or locking or unlocking fails.
std::optional<int32_t> readSourceNumber(db_ptr origin);

/// Appends the first field of a locked image as a text.
void appendSourceText(Text &out, const void *image);

}  // namespace vyx::mda
