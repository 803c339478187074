// Queries about field records.

#include <span>

#include <vyx/ddf.h>

#include "ddf/current.h"
#include "ddf/field.h"
#include "mpm/report.h"
#include "support/memory.h"

namespace vyx::ddf {
namespace {

/// The first record of a type, before its end record, that `matches`; null for an invalid TFI.
template <typename Predicate>
DdfField *findField(int tfi, Predicate matches) {
  if (tfi < 0 || tfi >= ddf__Current->n_entities) return nullptr;
  for (DdfField *field = firstField(*ddf__Current, tfi); field->type != DDF_TYPE_ENDENT; ++field) {
    if (matches(*field)) return field;
  }
  return nullptr;
}

template <typename Predicate>
int findTag(const DdfField &field, int32_t *tag, Predicate matches) {
  if (!isUnion(field)) return fail(DDF_NOT_UNION_TYPE);
  *tag = -1;
  // Counting records stays right in a union so long that the 8-bit field numbers wrap.
  for (int index = 0; index < field.vdesc_start - 1; ++index) {
    const DdfField &member = (&field)[index + 1];
    if (member.type != DDF_TYPE_ENDSTRUCT && matches(member)) {
      *tag = index;
      return 0;
    }
  }
  return DDF_NO_MATCH;
}

std::string_view lastPart(std::string_view path) { return path.substr(path.rfind('.') + 1); }

double defaultNumber(int key) {
  const int index = key - DDF_FIRST_DEFAULT_KEY;
  return index >= 0 && index < std::ssize(ddf__DefaultMap) ? ddf__DefaultMap[index] : 0;
}

}  // namespace
}  // namespace vyx::ddf

using namespace vyx;
using namespace vyx::ddf;

int ddf_FindTFIField(int tfi, const char *name, DdfField **field) {
  int32_t number = 0;
  if (tfi < 0 || ddf_MakeFieldNum(name, &number) != 0) return DDF_NO_MATCH;
  DdfField *found = findField(tfi, [&](const DdfField &each) { return each.name_index == number; });
  if (!found) return DDF_NO_MATCH;
  *field = found;
  return 0;
}

int ddf_GetFieldFromName(const char *name, int32_t tf, DdfField **field) {
  *field = nullptr;
  const int tfi = currentTfi(tf);
  if (tfi < 0) return DDF_NO_MATCH;
  for (DdfField &each : countedFields(*ddf__Current, tfi)) {
    if (isNamed(each) && std::strcmp(name, nameOf(*ddf__Current, each)) == 0) {
      *field = &each;
      return 0;
    }
  }
  return DDF_NO_MATCH;
}

int ddf_GetPFixedCount(int32_t tf, const DdfField *array, DdfField **count) {
  DdfField *found = findField(currentTfi(tf), [&](const DdfField &each) {
    return each.type == DDF_TYPE_COUNT && each.dims[0].a == array->dims[0].a;
  });
  if (!found) return fail(DDF_FIELD_NOT_FOUND);
  *count = found;
  return 0;
}

int ddf_CheckFieldReftype(const DdfField *field, int32_t tf) {
  if (field->flags & DDF_FLAG_REFANY) return 1;
  if (field->flags & DDF_FLAG_REFNONE && tf == DDF_NO_TF) return 1;
  return field->n_reftypes > 0 &&
         ddf_FindTF(ddf__Current->ptr_data + field->first_reftype, field->n_reftypes, tf) >= 0;
}

const char *ddf_GetFieldVdescVal(const DdfField *field, int32_t value) {
  if (!isValue(*field)) return nullptr;
  for (int i = 0; i < field->n_vdescs; ++i) {
    const DdfVdesc &description = ddf__Current->vdescs[field->vdesc_start + i];
    if (description.value == value) return description.text;
  }
  return nullptr;
}

int ddf_GetFieldDefault(const DdfField *field, void *value) {
  const int16_t key = field->default_key;
  switch (field->type) {
    case DDF_TYPE_SHORT: store<int16_t>(value, key); break;
    case DDF_TYPE_INT:
    case DDF_TYPE_LONG: store<int32_t>(value, key); break;
    case DDF_TYPE_FLOAT: store(value, static_cast<float>(defaultNumber(key))); break;
    case DDF_TYPE_DOUBLE: store(value, defaultNumber(key)); break;
    case DDF_TYPE_CHAR: store(value, static_cast<char>(key)); break;
    case DDF_TYPE_FSTRING:
    case DDF_TYPE_VSTRING:
    case DDF_TYPE_PTR:
    case DDF_TYPE_COUNT: std::memset(value, 0, ddf__FldData[field->type].size); break;
    default: break;
  }
  return 0;
}

int ddf_GetUnionTypeByName(const DdfField *field, const char *name, int32_t *tag) {
  return findTag(*field, tag, [&](const DdfField &member) {
    return isNamed(member) && lastPart(nameOf(*ddf__Current, member)) == lastPart(name);
  });
}

int ddf_GetUnionTypeByType(const DdfField *field, int type, int32_t *tag) {
  return findTag(*field, tag, [&](const DdfField &member) {
    return type == DDF_TYPE_UNION ? isUnion(member) : member.type == type;
  });
}
