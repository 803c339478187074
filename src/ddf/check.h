// The checks that a DDF passes once, as it is loaded, so that nothing else need distrust it.
//
// In a DDF that has passed:
// - Every index, text and let program that the library follows lies within its section, every
//   counter exists, and the TFs ascend. Only a name or description may be missing: see field.h.
// - A type's structures and unions are closed where they say, before its stored fields end, and
//   its records go on to an end record.
// - Every element of a data field or of a pointer array has at least one byte, and the size of an
//   array in place is constant.
// - Every field lies within its entity, sub-entity, union or array element, and overlaps no other
//   except in a union. That holds for each record that a union's tag may select: any that is not
//   inside a pointer array of its own.
// - A field that holds an address has the same position whichever arrays are empty.
// - Nesting is limited, and so is the number of steps to traverse what lies in place.
#pragma once

#include <array>
#include <span>

#include <vyx/ddf.h>

#include "support/memory.h"

namespace vyx::ddf {

/// A DDF as it came from its file: the record, and the sections that it points to.
struct LoadedDdf {
  struct Section {
    Owned<char[]> data;
    size_t size = 0;
  };

  /// The bytes of the section that a member of the record points to.
  template <typename T>
  std::string_view bytes(T *DdfRecord::*member) const {
    const auto slot = byteAt(&(*record.*member)) - byteAt(record.get());
    const auto row = std::ranges::find(ddf__Sections, slot, &DdfSectionDef::slot) - ddf__Sections;
    return {sections[row].data.get(), sections[row].size};
  }

  /// As many whole elements as it holds.
  template <typename T>
  std::span<T> section(T *DdfRecord::*member) const {
    return {*record.*member, bytes(member).size() / sizeof(T)};
  }

  Owned<DdfRecord> record;
  std::array<Section, DDF_SECTIONS> sections;  ///< By row of ddf__Sections.
};

// Each returns 0, DDF_READ_ERR or DDF_MALLOC_ERR, records nothing, and relies on the ones before.

/// Checks the tables of texts, and turns their offsets into addresses.
int relocateTexts(const LoadedDdf &ddf);

/// Checks the arrays by TFI, and what each field record refers to.
int checkReferences(const LoadedDdf &ddf);

/// Checks where a traversal will find each field.
int checkLayouts(const LoadedDdf &ddf);

}  // namespace vyx::ddf
