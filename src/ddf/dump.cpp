// Field records in words, for debugging.

#include <vyx/ddf.h>

#include "ddf/current.h"
#include "ddf/field.h"
#include "support/format.h"

namespace vyx::ddf {
namespace {

// From the lowest bit up.
constexpr const char *kModifierNames[] = {"ATTR",    "DEFAULT", "FUNCTION",  "RANGE",
                                          "REFTYPE", "LENGTH",  "MAXLENGTH", "METHOD"};
constexpr const char *kFlagNames[] = {"ARRAY",  "FIXED",   "PTRFIXED", "VARIABLE",
                                      "REFANY", "REFNONE", "UNION",    "UNSIZED"};

// Entry n of the names stands for bit n, so flags of 5 print ARRAY and PTRFIXED. Set bits beyond
// the last name are not shown.
void printBits(const char *label, uint32_t bits, std::span<const char *const> names) {
  print(stdout, "   %s:", label);
  for (size_t bit = 0; bit < names.size(); ++bit) {
    if (bits >> bit & 1) print(stdout, "  %s", names[bit]);
  }
  print(stdout, "\n");
}

// The label for `default_key`, whose meaning depends on the record's type. An unknown type gets
// the default label, so a damaged record still prints.
const char *meaningOfKey(int type) {
  switch (type) {
    case DDF_TYPE_COUNT: return "# of referencing fields";
    case DDF_TYPE_STRUCT: return "Structure size";
    case DDF_TYPE_SUBENT: return "Subentity form";
    case DDF_TYPE_DERIVED:
    case DDF_TYPE_ENDENT: return "fld_methods index";
    default: return "Default value key";
  }
}

/// The dump exists to show records that may be damaged, so it reads only what lies in its tables.
void printHeading(const DdfField &field) {
  const bool known_type = field.type >= 0 && field.type < std::ssize(ddf__FldData);
  // False without a current DDF, which keeps the null pointer from being dereferenced for the name
  // and description below.
  const bool has_name = ddf__Current && field.name_index < ddf__Current->n_fld_names;
  if (known_type) {
    print(stdout, "%s ", ddf__FldData[field.type].name);
  } else {
    print(stdout, "**Type %d** ", field.type);
  }
  if (!isNamed(field)) {
    print(stdout, "**Field not named** (\"\")");
  } else if (has_name) {
    print(stdout, "%s (\"%s\")", nameOf(*ddf__Current, field), descriptionOf(*ddf__Current, field));
  } else {
    print(stdout, "**Field name %d** (\"\")", field.name_index);
  }
  print(stdout, "\n   Address: %p\n", &field);
}

void dump(const DdfField &field) {
  printHeading(field);
  printBits("Modifiers", field.modifiers, kModifierNames);
  printBits("Flags", field.flags, kFlagNames);
  print(stdout, "   Field #: %d  NDims: %d   Offset: %d  %s:  %d\n", field.field_num, field.n_dims,
        field.offset, meaningOfKey(field.type), field.default_key);
  // `vdesc_start` is a distance here: a structure at record 10 with 3 in it has its end record at
  // 13. For a sub-entity it is a size in bytes.
  if (field.type == DDF_TYPE_STRUCT) {
    print(stdout, "   # of fields to endstruct:  %d\n", field.vdesc_start);
  } else if (field.type == DDF_TYPE_SUBENT) {
    print(stdout, "   # of bytes in subent:  %d\n", field.vdesc_start);
  }
}

}  // namespace
}  // namespace vyx::ddf

using namespace vyx::ddf;

// Names are looked up in the current DDF, so the field should belong to it. A null field prints
// nothing.
int ddf_DbgDumpField(int /*options*/, const DdfField *field) {
  if (field) dump(*field);
  return 0;
}

int ddf_DbgDumpEntityFields(int /*options*/, int32_t tf) {
  // DDF_NO_TF is turned away before the lookup and so leaves the cache alone; any other TF refills
  // it. Without a current DDF the lookup gives -1, so the loop below can dereference the pointer.
  const int tfi = tf == DDF_NO_TF ? -1 : currentTfi(tf);
  if (tfi < 0) return 0;
  for (const DdfField &field : countedFields(*ddf__Current, tfi)) dump(field);
  return 0;
}
