// What the steps share that turn the records of a parse into entities: entities.cpp makes them,
// fields.cpp and structures.cpp fill them, and values.cpp converts single values.
#pragma once

#include <vyx/cfg.h>

#include "ddf/field.h"
#include "otm/tree.h"

namespace vyx::cfg {

/// Makes and fills the entities of the current model. Only lack of memory is a failure.
int fillModel(int model);

/// Reports a failed allocation, and makes fillModel() fail.
int reportNoMemory(int code = CFG_MALLOC_ERROR);

inline const char *nameOf(const DdfField &field) { return ddf::nameOf(*ddf__Current, field); }

/// The current section's parameter for a field, or null.
inline CfgParam *parameterFor(const DdfField &field) {
  return otm::find<CfgParam>(cfg__CurParams, nameOf(field));
}

/// Whether a field type is one of those whose elements the text can give.
constexpr bool takesValues(int type) {
  return type == DDF_TYPE_INT || type == DDF_TYPE_DOUBLE || type == DDF_TYPE_VSTRING;
}

inline bool isMultiDimensional(const DdfField &field) {
  return ddf::hasDimensions(field) && ddf::rankOf(field) > 1;
}

/// A value as an integer. Whatever has to be converted or cannot be is reported; the latter gives
/// 0.
int32_t integerOf(const CfgValue &value, const CfgParam &parameter);

/// Stores a value in an element of a count field or of a type that takes values, reporting as
/// integerOf() does. A negative count is reported and stored as 0. Returns 0 or CFG_MALLOC_ERROR.
int assign(void *image, int type, void *element, const CfgValue &value, const CfgParam &parameter);

/// Gives the unsized array that is being visited its elements.
int allocateUnsized(void *image, const DdfField &field, int32_t count, void **data);

}  // namespace vyx::cfg
