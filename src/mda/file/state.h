// What the writer and the reader of saved models share.
#pragma once

#include <cstdio>
#include <string_view>

#include <vyx/mda.h>

#include "support/scope.h"

namespace vyx::mda {

/// Versions are compared as `version * kReleases + release`.
constexpr int kReleases = 100;

/// Hands an open file and its buffer to the field callbacks until the end of the scope.
class [[nodiscard]] ScopedFile : NonCopyable {
 public:
  ScopedFile(int model, FILE *file, char *buffer);

 private:
  ScopedValue<FILE *> file_;
  ScopedValue<char *> buffer_;
  ScopedValue<char *> cursor_;
};

/// Makes the references of a file name entities of this model alone, as mda__SMModels tells.
void allowOnly(int model);

inline bool isLaterThan(const DdfField &field, int32_t version) {
  return field.since != 0 && field.since > version;
}

inline bool beginsElement(int event) { return event == DDF_TYPE_STRUCT || event == DDF_TYPE_UNION; }

/// How a null array of structures whose counts are above 0 is written.
enum class NullForm {
  kBlank,  ///< One blank, with which no element begins.
  kMark,   ///< kNullArray, where an element could begin with a blank or have no values at all.
  kNone,   ///< Not at all, since an element could begin with kNullArray too. The save fails.
};

constexpr std::string_view kNullArray = "null";

NullForm nullFormOf(DdfField &structure, int32_t version);

/// Whether a traversal's event belongs to a field that a file of that version holds. Every event
/// must pass through here, which closes structures and keeps track of the ones left out.
bool admitEvent(int event, const DdfField *field, int32_t version);

/// Whether an element of this structure or union has begun before, and more were announced.
inline bool isOpen(const DdfField &structure) { return mda__SMStackPtr->field == &structure; }

/// Pushes a structure or union, to be popped at the end of so many elements, and at least one.
void openStructure(DdfField &structure, int elements);

/// Returns 0, or reports that the named function has left a structure open.
int checkAllClosed(const char *function);

}  // namespace vyx::mda
