// What the checks, the dumps and the editor all print.
#pragma once

#include <vyx/mda.h>
#include <vyx/mpm.h>

#include "support/format.h"

namespace vyx::mda {

/// Prints a plain template to the debug stream.
template <typename... Args>
void show(const char *format, Args... args) {
  print(mda__DbgFile, format, args...);
}

/// Prints a message to the debug stream at once and returns its code.
template <typename... Args>
int showMessage(int code, int level, Args... args) {
  return mpm__IssueError(MPM_TOKENS, code, level, MPM_TK_STREAM, mda__DbgFile, MPM_TK_END, args...);
}

inline void showText(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), mda__DbgFile);
}

/// Prints the value of a pointer field.
void showPointer(db_ptr entity);

/// Says so if an entity has been deleted; otherwise false.
bool showIfDeleted(db_ptr entity);

/// Prints the lines on a locked entity's handle, origin and type.
void showHeading(db_ptr entity, const void *image);

/// Reports an image that its entry puts where it cannot be read, before a lock hands it out and an
/// unlock stores it: MDA_BAD_MBLOCK, or 0 for an image that can be read or is not resident.
int residentImageIsUnreadable(db_ptr entity);

/// Lists an entity's parents, if it has any. Fails as mda_GetParents() does.
int showParents(db_ptr entity);

}  // namespace vyx::mda
