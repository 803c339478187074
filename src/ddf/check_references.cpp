// Checks that whatever a DDF refers to exists.

#include <algorithm>

#include "ddf/check.h"
#include "ddf/expression.h"
#include "ddf/field.h"
#include "support/vector.h"

namespace vyx::ddf {
namespace {

/// Whether the elements from `first` on, `count` of them, are among the first `size`.
bool isWithin(int64_t first, int64_t count, int64_t size) {
  return first >= 0 && count >= 0 && first + count <= size;
}

bool isIndex(int64_t index, int64_t size) { return isWithin(index, 1, size); }
bool isOperand(int operand) { return operand > -kCounters; }

/// Whether a result has a place to go. Counter 0 exists, although no operand can read it.
bool isCounter(int operand) { return operand <= 0 && isOperand(operand); }

const char *&textOf(const char *&entry) { return entry; }
const char *&textOf(DdfVdesc &entry) { return entry.text; }

/// Relocates the first `count` entries of a section.
template <typename Entry>
bool relocate(const LoadedDdf &ddf, Entry *DdfRecord::*member, int32_t count) {
  const std::span<Entry> entries = ddf.section(member);
  if (!isWithin(0, count, std::ssize(entries))) return false;
  const std::string_view bytes = ddf.bytes(member);
  uint64_t last = 0;
  for (Entry &entry : entries.first(count)) {
    const auto offset = load<uint64_t>(&textOf(entry));
    if (offset >= bytes.size()) return false;
    textOf(entry) = bytes.data() + offset;
    last = std::max(last, offset);
  }
  // The terminator of the last text also ends every text before it.
  return count == 0 || bytes.find('\0', last) != std::string_view::npos;
}

/// The library never reads `ptr_names`, so no flaw in it counts. An entry without a text is null.
void relocatePointerNames(const LoadedDdf &ddf) {
  const std::string_view bytes = ddf.bytes(&DdfRecord::ptr_names);
  const std::span<const char *> names = ddf.section(&DdfRecord::ptr_names);
  const size_t terminated = bytes.rfind('\0') + 1;
  for (int i = 0; i < ddf.record->n_ptr_names && i < std::ssize(names); ++i) {
    const auto offset = load<uint64_t>(&names[i]);
    names[i] = offset < terminated ? bytes.data() + offset : nullptr;
  }
}

/// Judges field records from the last to the first, each by what is known of those after it. Types
/// may share records, and this way the time is linear even if all of them do.
class RecordCheck {
 public:
  explicit RecordCheck(const LoadedDdf &ddf)
      : ddf_(ddf), fields_(ddf.section(&DdfRecord::fld_data)) {}

  /// False if memory ran out.
  bool run() { return judgePrograms() && judgeRecords(); }

  /// Whether a type's records are sound both as far as its count says and up to its end record.
  bool accepts(int tfi) const {
    const int first = ddf_.record->fld_indices[tfi];
    return isIndex(first, std::ssize(fields_)) && runs_[first].has_end &&
           isWithin(0, ddf_.record->ent_fldcnts[tfi], runs_[first].length);
  }

 private:
  /// The sound records that follow one another from some record on.
  struct Run {
    int32_t length;
    bool has_end;
  };

  bool judgePrograms() {
    const std::span<const DdfLetOp> steps = ddf_.section(&DdfRecord::opcodes);
    if (!sound_programs_.resize(steps.size() + 1)) return false;
    for (size_t i = steps.size(); i-- > 0;) {
      // An unknown operator ends a program as surely as the proper one.
      const auto &[a, b, dest, op] = steps[i];
      sound_programs_[i] = !isArithmetic(op) ||
                           (isOperand(std::min(a, b)) && isCounter(dest) && sound_programs_[i + 1]);
    }
    return true;
  }

  bool judgeRecords() {
    if (!runs_.resize(fields_.size() + 1)) return false;
    for (size_t i = fields_.size(); i-- > 0;) {
      const DdfField &field = fields_[i];
      const Run &rest = runs_[i + 1];
      if (isIndex(field.type, std::ssize(ddf__FldData)) && hasSoundTexts(field) &&
          hasSoundDimensions(field) && hasSoundTarget(field, rest)) {
        runs_[i] = {rest.length + 1, rest.has_end || field.type == DDF_TYPE_ENDENT};
      }
    }
    return true;
  }

  bool hasSoundTexts(const DdfField &field) const {
    const DdfRecord &record = *ddf_.record;
    if (isValue(field) && field.n_vdescs > 0 &&
        !isWithin(field.vdesc_start, field.n_vdescs, record.vdescs ? record.n_vdescs : 0)) {
      return false;
    }
    const bool described = field.desc_index != -1 && record.n_fld_descs > 0;
    return field.name_index == -1 ||
           (isIndex(field.name_index, record.n_fld_names) &&
            (!described || isIndex(field.desc_index, record.n_fld_descs)));
  }

  static bool hasSoundDimensions(const DdfField &field) {
    if (!isWithin(0, field.n_dims, DDF_MAX_DIMS)) return false;
    // Even the empty text needs a byte.
    if (field.type == DDF_TYPE_FSTRING && (field.n_dims == 0 || elementSize(field) <= 0)) {
      return false;
    }
    if (!hasDimensions(field) && !(field.flags & DDF_FLAG_ARRAY)) return true;
    return std::ranges::all_of(std::span(field.dims, rankOf(field)), isOperand, lowestOperand);
  }

  /// Checks what a record refers to by virtue of its type.
  bool hasSoundTarget(const DdfField &field, const Run &rest) const {
    switch (field.type) {
      case DDF_TYPE_PTR:
        return field.flags & DDF_FLAG_REFANY || field.n_reftypes <= 0 ||
               isWithin(field.first_reftype, field.n_reftypes,
                        std::ssize(ddf_.section(&DdfRecord::ptr_data)));
      case DDF_TYPE_COUNT: return isCounter(field.dims[0].a);
      case DDF_TYPE_LET:
        return isIndex(field.first_opcode, std::ssize(sound_programs_)) &&
               sound_programs_[field.first_opcode];
      case DDF_TYPE_STRUCT: return isIndex(field.vdesc_start - 1, rest.length);
      case DDF_TYPE_SUBENT: {
        const std::span<const int16_t> tfis = ddf_.section(&DdfRecord::subent_tfis);
        return isIndex(field.default_key, std::ssize(tfis)) &&
               isIndex(tfis[field.default_key], ddf_.record->n_entities);
      }
      default: return true;
    }
  }

  const LoadedDdf &ddf_;
  std::span<const DdfField> fields_;
  Vector<bool> sound_programs_;  ///< By first step, and false beyond the last.
  Vector<Run> runs_;             ///< By first record, and empty beyond the last.
};

bool hasEveryType(const LoadedDdf &ddf, auto... sections) {
  return (isWithin(0, ddf.record->n_entities, std::ssize(ddf.section(sections))) && ...);
}

}  // namespace

int relocateTexts(const LoadedDdf &ddf) {
  const DdfRecord &record = *ddf.record;
  relocatePointerNames(ddf);
  // The library reaches `vdescs` only through fields, so it may be absent whatever its count says.
  const bool sound = std::memchr(record.name, '\0', sizeof record.name) &&
                     relocate(ddf, &DdfRecord::attr_names, record.n_attrs) &&
                     (!record.vdescs || relocate(ddf, &DdfRecord::vdescs, record.n_vdescs)) &&
                     relocate(ddf, &DdfRecord::fld_names, record.n_fld_names) &&
                     relocate(ddf, &DdfRecord::fld_descs, record.n_fld_descs) &&
                     relocate(ddf, &DdfRecord::ent_names, record.n_entities) &&
                     relocate(ddf, &DdfRecord::ent_descs, record.n_entities);
  return sound ? 0 : DDF_READ_ERR;
}

int checkReferences(const LoadedDdf &ddf) {
  const DdfRecord &record = *ddf.record;
  if (!hasEveryType(ddf, &DdfRecord::typeforms, &DdfRecord::fld_indices, &DdfRecord::ent_fldcnts,
                    &DdfRecord::ent_sizes, &DdfRecord::ent_info) ||
      !std::ranges::is_sorted(std::span(record.typeforms, record.n_entities))) {
    return DDF_READ_ERR;
  }
  RecordCheck records(ddf);
  if (!records.run()) return DDF_MALLOC_ERR;
  for (int tfi = 0; tfi < record.n_entities; ++tfi) {
    if (!records.accepts(tfi)) return DDF_READ_ERR;
  }
  return 0;
}

}  // namespace vyx::ddf
