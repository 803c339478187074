// The traversals, for callers that bring a lambda.
#pragma once

#include <cstddef>

#include <vyx/mda.h>

#include "mda/memory/block.h"
#include "support/function_ref.h"

namespace vyx::mda {

/// Calls `visit` for each live entity until it returns a failure, which is then the result.
int forEachEntity(int model, FunctionRef<int(db_ptr)> visit, int options = 0);

/// An MdaFieldCallback without the image: (count, event, data, field).
using FieldVisitor = FunctionRef<int(int, int, void *, DdfField *)>;

/// Whether an array field's pointer at `slot`, which is not null, may be followed.
using BlockGuard = FunctionRef<bool(const DdfField &, const void *)>;

/// mda_TraverseEntity().
int forEachField(int options, void *image, FieldVisitor visit);

/// mda_TraverseEntity() of an image that may be damaged: an array whose pointer the guard refuses
/// ends the walk with MDA_DBG_BADMEMREF before anything is read through that pointer.
int forEachField(void *image, FieldVisitor visit, BlockGuard guard);

enum class Subentities { kEnter, kSkip };

/// Calls `visit` with the address of each element, null or not, of each pointer field, until it
/// returns a failure, which is then the result. An element need not be aligned: use load and store.
int forEachReference(void *image, FunctionRef<int(void *)> visit,
                     Subentities subentities = Subentities::kEnter);

/// Whether the DDF says that the type of an image of a model in use has pointer fields.
bool hasReferences(const void *image);

}  // namespace vyx::mda
