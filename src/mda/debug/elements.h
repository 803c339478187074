// The values of a traversal event, one by one and by name.
#pragma once

#include <string_view>

#include <vyx/mda.h>

#include "support/function_ref.h"

namespace vyx::mda {

class ChainExamination;

/// While an entity that may be damaged is dumped, the chain in whose sound blocks its texts must
/// lie to be read; null when texts are trusted.
extern const ChainExamination *text_blocks;

/// One value of a data or count field.
struct Element {
  const char *name;
  const char *subscripts;
  int type;
  void *data;  ///< Need not be aligned.
  int size;

  /// Of a character, a count or any kind of integer.
  int32_t integer() const;

  /// Of a float or a double.
  double real() const;

  /// Of either kind of string. A null one reads "<NULL>", and one outside #text_blocks "<INVALID>".
  std::string_view text() const;
};

/// Calls `visit` for each value of the running traversal's event, if that has any, until it returns
/// something other than 0, which is then the result.
int forEachElement(int count, int event, void *data, const DdfField *field,
                   FunctionRef<int(const Element &)> visit);

}  // namespace vyx::mda
