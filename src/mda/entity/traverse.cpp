// The one engine behind every walk over an entity's fields.
//
// It trusts the field records, which the loader has checked, and so may recurse: their nesting is
// bounded. Of the entity it distrusts what a client or a file can get wrong without touching a
// block: union tags, counts of arrays that are not there, and counts beyond their array's block,
// which it refuses before any element is visited.

#include "mda/entity/traverse.h"

#include "ddf/current.h"
#include "ddf/field.h"
#include "mda/store/model.h"
#include "mpm/report.h"

void *mda__TraverseAddr = nullptr;

namespace vyx::mda {
namespace {

constexpr int kAllocationOptions = MDA_TRAV_ALLOCATE | MDA_TRAV_FREE_OLD | MDA_TRAV_REALLOC;
constexpr ptrdiff_t kPointerSize = sizeof(void *);

/// Which kind of callback is being served; they differ in a few particulars.
enum class Form { kFieldCallback, kFieldCallback2 };

/// A field record and the position of its data.
struct Cursor {
  DdfField *field;
  std::byte *data;
};

/// The number of elements that a field should have, by its counts or its block.
int64_t wantedCount(const DdfField &field, const void *data) {
  return ddf::isUnsized(field) ? unsizedCount(field, load<void *>(data))
                               : ddf::declaredCount(field);
}

/// The number of elements that a field has.
int64_t presentCount(const DdfField &field, const void *data) {
  return ddf::isPointerArray(field) && !load<void *>(data) ? 0 : wantedCount(field, data);
}

/// The record that a union's tag selects, or null. One inside a nested structure will do, unless
/// that is held through a pointer and so may be larger than the union.
DdfField *selectedMember(DdfField *field, int tag) {
  if (tag < 0 || tag >= field->vdesc_start - 1) return nullptr;
  DdfField *member = field + 1 + tag;
  for (DdfField *before = field + 1; before < member; ++before) {
    const bool encloses = before->type == DDF_TYPE_STRUCT && ddf::endOf(before) > member;
    if (encloses && (ddf::isPointerArray(*before) || ddf::declaredCount(*before) < 1)) {
      return nullptr;
    }
  }
  return member->type == DDF_TYPE_ENDSTRUCT ? nullptr : member;
}

/// Each step returns 0 to go on, MDA_STOP, or a failure, and moves its cursor past what it visited.
class Traversal {
 public:
  Traversal(int options, void *image, Form form, FieldVisitor visit,
            const BlockGuard *guard = nullptr)
      : options_(options & kAllocationOptions),
        image_(image),
        form_(form),
        visit_(visit),
        guard_(guard) {}

  int fieldList(Cursor at) {
    int32_t counters[ddf::kCounters] = {};
    const ScopedValue scope(ddf__Counters, counters);
    while (!ddf::endsFieldList(*at.field)) {
      if (const int status = step(at)) return status;
    }
    return send(0, DDF_TYPE_ENDENT, nullptr, nullptr);
  }

 private:
  int stopFor(int answer) const {
    const bool stop = form_ == Form::kFieldCallback ? answer == MDA_STOP : answer != 0;
    return stop ? MDA_STOP : 0;
  }

  int send(int64_t count, int event, void *data, DdfField *field) const {
    return stopFor(
        visit_(static_cast<int>(std::max<int64_t>(count, INT32_MIN)), event, data, field));
  }

  void publishAddress(void *address) const {
    if (form_ == Form::kFieldCallback) mda__TraverseAddr = address;
  }

  int step(Cursor &at) {
    DdfField *const field = at.field++;
    std::byte *const data = at.data;
    const auto pass = [&](int64_t size) { at.data += size + field->offset; };

    if (ddf::isData(*field)) {
      if (ddf::isPointerArray(*field)) {
        pass(kPointerSize);
        return pointerArray(field, data);
      }
      const int64_t count = ddf::hasDimensions(*field) ? ddf::declaredCount(*field) : 1;
      pass(count * ddf::elementSize(*field));
      return send(count, field->type, data, field);
    }
    switch (field->type) {
      case DDF_TYPE_COUNT: pass(sizeof(MDA_COUNT)); return countField(field, data);
      case DDF_TYPE_LET: pass(sizeof(MDA_COUNT)); return letField(field, data);
      case DDF_TYPE_SUBENT: pass(field->vdesc_start); return subentity(field, data);
      case DDF_TYPE_STRUCT: at.field = ddf::endOf(field) + 1; return structure(field, at.data);
      default: return 0;
    }
  }

  int countField(DdfField *field, void *data) const {
    const int status = send(1, DDF_TYPE_COUNT, data, field);
    if (!status) ddf__Counters[-field->dims[0].a] = load<MDA_COUNT>(data);
    return status;
  }

  int letField(const DdfField *field, void *data) const {
    auto value = load<MDA_COUNT>(data);
    ddf__ComputeLet(ddf_->opcodes + field->first_opcode, &value);
    store(data, value);
    return 0;
  }

  int subentity(DdfField *field, std::byte *data) {
    const int answer = visit_(1, DDF_TYPE_SUBENT, data, field);
    if (answer == MDA_SKIP_SUBENT) return 0;
    if (const int status = stopFor(answer)) return status;

    const int status =
        fieldList({ddf::firstField(*ddf_, ddf_->subent_tfis[field->default_key]), data});
    return status == MDA_STOP && form_ == Form::kFieldCallback2 ? 0 : status;
  }

  int pointerArray(DdfField *field, void *slot) const {
    publishAddress(slot);
    if (const int status = checkGuard(*field, slot)) return status;
    if (options_) {
      if (const int status = fitArray(*field, slot)) return status;
    }
    const int64_t count = presentCount(*field, slot);
    if (count > INT32_MAX) return fail(MDA_INVALID_ARG);
    if (const int status = checkRoom(*field, slot, count)) return status;
    if (count > 0) return send(count, field->type, firstElement(*field, slot), field);
    return send(count, field->type, form_ == Form::kFieldCallback ? load<void *>(slot) : slot,
                field);
  }

  /// Fails if the guard refuses the array held at `slot`, before anything is read through it.
  int checkGuard(const DdfField &field, const void *slot) const {
    if (!guard_ || !load<void *>(slot) || (*guard_)(field, slot)) return 0;
    return fail(MDA_DBG_BADMEMREF, image_ ? headerOf(image_).own : MDA_NULL_PTR);
  }

  /// Fails, naming the entity and the field, when the block held at `slot` has no room for `count`
  /// elements. An unsized field's count is its block's, so it always fits.
  int checkRoom(const DdfField &field, const void *slot, int64_t count) const {
    const void *block = load<void *>(slot);
    if (!block || count <= 0 || ddf::isUnsized(field)) return 0;
    const int64_t room = unsizedCount(field, block);
    if (count <= room) return 0;
    const db_ptr entity = image_ ? headerOf(image_).own : MDA_NULL_PTR;
    return fail(MDA_COUNT_OVERFLOW, static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)),
                ddf::nameOf(*ddf_, field), entity, entity, static_cast<int32_t>(room));
  }

  /// Brings an array to the size that its field should have.
  int fitArray(const DdfField &field, void *slot) const {
    void *const old_data = load<void *>(slot);
    void **const target = static_cast<void **>(slot);
    const int64_t count = wantedCount(field, slot);
    const size_t size = ddf::elementSize(field);
    const bool plain = blockKindOf(field) == MDA_MBLOCK_PLAIN;
    const bool keep = old_data && options_ & MDA_TRAV_REALLOC;
    if (count > INT32_MAX) return fail(MDA_MALLOC_ERR);

    int status = 0;
    if (count <= 0) {
      store<void *>(slot, nullptr);
    } else if (plain) {
      if (keep) return mda_Realloc(0, image_, old_data, count * size, target);
      if (ddf::isUnsized(field)) return 0;
      status = mda_Malloc(0, image_, count * size, target);
    } else {
      int32_t dims[DDF_MAX_DIMS] = {};
      int32_t rank = 0;
      mda_GetFieldDims(&field, old_data, dims, &rank);
      if (keep) return mda__ReallocArray(0, image_, old_data, size, rank, dims, target);
      status = mda__MallocArray(0, image_, size, rank, dims, target);
    }
    return status ? status : mda_Free(plain ? 0 : MDA_FREE_ARRAY, image_, old_data);
  }

  /// Visits a structure or union, or an array of them, and moves `data` past it.
  int structure(DdfField *field, std::byte *&data) {
    std::byte *const start = data;
    DdfField *const end = ddf::endOf(field);
    const bool through_pointer = ddf::isPointerArray(*field);
    const bool allocates = options_ && through_pointer && !ddf::isUnsized(*field);
    const auto isEmpty = [&] {
      return (allocates ? wantedCount : presentCount)(*field, start) <= 0;
    };
    const auto first = [&] {
      return through_pointer ? byteAt(firstElement(*field, start)) : start;
    };

    if (const int status = through_pointer ? checkGuard(*field, start) : 0) return status;
    void *const outer_address = mda__TraverseAddr;
    publishAddress(start);

    // The callback is told of an empty array too, and may fill it.
    const bool began_empty = isEmpty();
    if (began_empty) {
      void *shown = form_ == Form::kFieldCallback ? nullptr : start;
      if (const int status = send(0, beginEvent(field), shown, field)) return status;
      if (isEmpty()) {
        data = start + kPointerSize + end->offset;
        return send(0, endEvent(field), nullptr, end);
      }
    }
    if (const int status = allocates ? fitArray(*field, start) : 0) {
      return form_ == Form::kFieldCallback ? MDA_MALLOC_ERR : status;
    }
    if (const int status = began_empty ? 0 : send(1, beginEvent(field), first(), field)) {
      return status;
    }

    const int64_t count = presentCount(*field, start);
    if (const int status = through_pointer ? checkRoom(*field, start, count) : 0) return status;
    data = first();
    if (const int status = elements(field, count, data)) return status;
    if (through_pointer) {
      data = start + kPointerSize + field->offset + end->offset;
    } else if (!ddf::isUnion(*field)) {
      data += field->offset;
    }
    data += end->first_reftype;

    const int status = send(0, endEvent(field), nullptr, nullptr);
    publishAddress(outer_address);
    return status;
  }

  /// Visits all between the first element's begin event and the last one's end event.
  int elements(DdfField *field, int64_t count, std::byte *&data) {
    if (count > INT32_MAX) return fail(MDA_INVALID_ARG);
    for (int64_t i = 0; i < count; ++i) {
      if (i > 0) {
        if (const int status = send(0, endEvent(field), nullptr, nullptr)) return status;
        if (!ddf::isUnion(*field)) data += ddf::endOf(field)->offset;
        if (const int status = send(1, beginEvent(field), data, field)) return status;
      }
      const int status = ddf::isUnion(*field) ? unionMember(field, data) : members(field, data);
      if (status) return status;
    }
    return 0;
  }

  int members(DdfField *field, std::byte *&data) {
    Cursor at = {field + 1, data};
    while (at.field < ddf::endOf(field)) {
      if (const int status = step(at)) return status;
    }
    data = at.data;
    return 0;
  }

  int unionMember(DdfField *field, std::byte *&data) {
    Cursor at = {selectedMember(field, load<int16_t>(data)),
                 data + sizeof(int16_t) + field->first_opcode};
    data += ddf::elementSize(*field);
    return at.field ? step(at) : fail(MDA_INVALID_ARG);
  }

  static int beginEvent(const DdfField *field) {
    return ddf::isUnion(*field) ? DDF_TYPE_UNION : DDF_TYPE_STRUCT;
  }

  static int endEvent(const DdfField *field) {
    return ddf::isUnion(*field) ? DDF_TYPE_ENDUNION : DDF_TYPE_ENDSTRUCT;
  }

  const DdfRecord *ddf_ = ddf__Current;  // A callback may make another current.
  int options_;
  void *image_;
  Form form_;
  FieldVisitor visit_;
  const BlockGuard *guard_;
};

/// Runs a walk from an image's first field, with the image's DDF current.
template <typename Walk>
int fromFirstField(void *image, Walk walk) {
  if (!image) return fail(MDA_NULL_MEMPTR);
  const MdaEntityHdr &header = headerOf(image);
  const MdaModelRec *model = findModel(modelOf(header.own));
  if (!model) return fail(MDA_INVALID_MODEL);
  if (header.tfi < 0 || header.tfi >= model->ddf->n_entities) return fail(MDA_NO_TF);
  if (blockOf(image)->size - kHeaderSize < model->ddf->ent_sizes[header.tfi]) {
    return fail(MDA_INVALID_ARG);  // The image is of a smaller type than its header says.
  }

  const ddf::ScopedCurrent scope(model->ddf);
  return walk(Cursor{ddf::firstField(*model->ddf, header.tfi), byteAt(image, sizeof header)});
}

}  // namespace

int forEachField(int options, void *image, FieldVisitor visit) {
  return fromFirstField(image, [&](Cursor at) {
    return Traversal(options, image, Form::kFieldCallback, visit).fieldList(at);
  });
}

int forEachField(void *image, FieldVisitor visit, BlockGuard guard) {
  return fromFirstField(image, [&](Cursor at) {
    return Traversal(0, image, Form::kFieldCallback, visit, &guard).fieldList(at);
  });
}

int forEachReference(void *image, FunctionRef<int(void *)> visit, Subentities subentities) {
  int failure = 0;
  const int status = forEachField(0, image, [&](int count, int event, void *data, DdfField *) {
    if (event == DDF_TYPE_SUBENT && subentities == Subentities::kSkip) return MDA_SKIP_SUBENT;
    for (ptrdiff_t i = 0; event == DDF_TYPE_PTR && i < count && !failure; ++i) {
      failure = visit(byteAt(data, i * ptrdiff_t{sizeof(MDA_PTR)}));
    }
    return failure ? MDA_STOP : 0;
  });
  return failure ? failure : status;
}

bool hasReferences(const void *image) {
  return ddf::hasPointers(*modelRecordOf(headerOf(image).own).ddf, headerOf(image).tfi);
}

int forEachEntity(int model, FunctionRef<int(db_ptr)> visit, int options) {
  if (!findModel(model)) return fail(MDA_INVALID_MODEL);
  const int64_t limit = mda__Model[model].next_number;
  for (int64_t i = 1; i < limit; ++i) {
    const db_ptr entity = makePtr(model, options & MDA_TRAV_REVERSE ? limit - i : i);
    if (const int status = findLiveEntry(entity) ? visit(entity) : 0) return status;
  }
  return 0;
}

}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda_TraverseModel(int options, int model, MdaEntityCallback callback) {
  const auto visit = [callback](db_ptr entity) { return callback(entity) ? MDA_STOP : 0; };
  return forEachEntity(model, visit, options);
}

int mda__TraverseEntity(int options, void *image, void *data, DdfField *first,
                        MdaFieldCallback callback) {
  const auto visit = [&](auto... event) { return callback(image, event...); };
  return Traversal(options, image, Form::kFieldCallback, visit).fieldList({first, byteAt(data)});
}

int mda__TraverseEntity2(int options, int32_t *result, void *image, void *data, DdfField *first,
                         MdaFieldCallback2 callback, uint64_t argument) {
  const auto visit = [&](auto... event) { return callback(image, result, event..., argument); };
  const int status =
      Traversal(options, image, Form::kFieldCallback2, visit).fieldList({first, byteAt(data)});
  return status == MDA_STOP ? 0 : status;
}

int mda_TraverseEntity(int options, void *image, MdaFieldCallback callback) {
  return fromFirstField(image, [&](Cursor at) {
    return mda__TraverseEntity(options, image, at.data, at.field, callback);
  });
}

int mda_TraverseEntity2(int options, void *image, MdaFieldCallback2 callback, uint64_t argument) {
  int32_t result = 0;
  const int status = fromFirstField(image, [&](Cursor at) {
    return mda__TraverseEntity2(options, &result, image, at.data, at.field, callback, argument);
  });
  return status ? status : result;
}
