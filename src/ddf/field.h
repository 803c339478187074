// What a field record means. The loader's checks and every walk over an entity go by these
// functions alone, so no combination of flags can mean one thing to the check and another later.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <vyx/ddf.h>

namespace vyx::ddf {

constexpr int kCounters = 128;       ///< Counters are numbered from 1 to one less than this.
constexpr int kMaxNesting = 10;      ///< Structures and unions open at once in one field list.
constexpr int kMaxSubentDepth = 64;  ///< Sub-entities within sub-entities.

/// Where a field's elements lie.
enum class Storage {
  kInline,      ///< In the image, or in the enclosing element.
  kPlainBlock,  ///< In a plain block, to which the field points.
  kArrayBlock,  ///< In an array block, to whose row table the field points.
};

/// Whether the field holds numbers, strings or entity pointers.
inline bool isData(const DdfField &field) {
  return field.type >= DDF_TYPE_SHORT && field.type <= DDF_TYPE_PTR;
}

/// Whether the field's values can have descriptions; other records use those words differently.
inline bool isValue(const DdfField &field) {
  return field.type <= DDF_TYPE_COUNT || field.type == DDF_TYPE_LET;
}

inline bool isUnion(const DdfField &field) {
  return field.type == DDF_TYPE_STRUCT && field.flags & DDF_FLAG_UNION;
}

inline bool endsFieldList(const DdfField &field) {
  return field.type == DDF_TYPE_ENDENT || field.type == DDF_TYPE_DERIVED;
}

/// Whether the number of elements follows from the field's dimensions; otherwise it is 1.
inline bool hasDimensions(const DdfField &field) {
  return isData(field) ? field.flags & DDF_FLAG_ARRAY : field.type == DDF_TYPE_STRUCT;
}

inline Storage storageOf(const DdfField &field) {
  if (!hasDimensions(field) || field.flags & DDF_FLAG_FIXED) return Storage::kInline;
  if (field.flags & DDF_FLAG_PTRFIXED) return Storage::kPlainBlock;
  return isData(field) || field.flags & DDF_FLAG_VARIABLE ? Storage::kArrayBlock : Storage::kInline;
}

inline bool isPointerArray(const DdfField &field) { return storageOf(field) != Storage::kInline; }

/// Whether the length comes from the block instead of from counts.
inline bool isUnsized(const DdfField &field) {
  return field.flags & DDF_FLAG_UNSIZED && isPointerArray(field);
}

/// The number of array dimensions, which leaves out an fstring's length.
inline int rankOf(const DdfField &field) {
  return field.n_dims - (field.type == DDF_TYPE_FSTRING ? 1 : 0);
}

inline int elementSize(const DdfField &field) {
  if (field.type == DDF_TYPE_FSTRING) return field.dims[field.n_dims - 1].a;
  return field.type == DDF_TYPE_STRUCT ? field.default_key : ddf__FldData[field.type].size;
}

/// The endstruct record that closes a structure or union.
inline DdfField *endOf(DdfField *structure) { return structure + structure->vdesc_start; }

inline DdfField *firstField(const DdfRecord &ddf, int tfi) {
  return ddf.fld_data + ddf.fld_indices[tfi];
}

/// A type's records as the DDF counts them, which is usually up to and including the end record.
inline std::span<DdfField> countedFields(const DdfRecord &ddf, int tfi) {
  return {firstField(ddf, tfi), static_cast<size_t>(ddf.ent_fldcnts[tfi])};
}

inline bool isNamed(const DdfField &field) { return field.name_index >= 0; }

/// Any record may lack a name; it then has the empty one.
inline const char *nameOf(const DdfRecord &ddf, const DdfField &field) {
  return isNamed(field) ? ddf.fld_names[field.name_index] : "";
}

/// Likewise for the description, whose index may be anything in a record without a name.
inline const char *descriptionOf(const DdfRecord &ddf, const DdfField &field) {
  const bool described = field.desc_index >= 0 && field.desc_index < ddf.n_fld_descs;
  return described ? ddf.fld_descs[field.desc_index] : "";
}

inline bool hasPointers(const DdfRecord &ddf, int tfi) {
  return ddf.ent_info[tfi] & DDF_ENTITY_HAS_POINTERS;
}

/// The value of a dimension over ddf__Counters; nothing for an unknown operator. It does not wrap,
/// a division by zero gives 0, and without counters each reads as 0.
std::optional<int64_t> evaluate(const DdfDimExpr &dimension);

/// The number of elements of a field that is not unsized: a FIXED field's literal count or the
/// product of the dimensions. It saturates far beyond 32 bits instead of wrapping, and is negative
/// if any dimension is.
int64_t declaredCount(const DdfField &field);

}  // namespace vyx::ddf
