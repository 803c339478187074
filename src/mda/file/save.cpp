// Saving a model: its entities as records, their fields as values.

#include <cerrno>
#include <span>

#include "ddf/current.h"
#include "ddf/field.h"
#include "mda/entity/lock.h"
#include "mda/entity/traverse.h"
#include "mda/file/output.h"
#include "mda/file/state.h"
#include "mpm/report.h"
#include "otm/tree.h"
#include "support/text.h"
#include "ugn/files.h"

namespace vyx::mda {
namespace {

/// A reference as the file can hold it.
db_ptr savable(const void *image, db_ptr target) {
  const std::span models(mda__SMModels, mda__SMNumModels);
  if (target == MDA_NULL_PTR || std::ranges::count(models, modelOf(target)) > 0) return target;
  const db_ptr source = headerOf(image).own;
  warn(MDA_CROSS_MODEL_PTR, source, source, target, target);
  return MDA_NULL_PTR;
}

void writeValue(const void *image, int event, const void *value, int size) {
  switch (event) {
    case DDF_TYPE_CHAR: return writeInteger(load<int8_t>(value));
    case DDF_TYPE_SHORT:
    case DDF_TYPE_UNION: return writeInteger(load<int16_t>(value));
    case DDF_TYPE_INT:
    case DDF_TYPE_LONG:
    case DDF_TYPE_COUNT: return writeInteger(load<int32_t>(value));
    case DDF_TYPE_FLOAT: return writeFloat(load<float>(value));
    case DDF_TYPE_DOUBLE: return writeReal(load<double>(value));
    case DDF_TYPE_FSTRING: return writeString(boundedText(static_cast<const char *>(value), size));
    case DDF_TYPE_VSTRING: {
      const auto *text = load<const char *>(value);
      return writeString(text ? text : "");
    }
    case DDF_TYPE_PTR: return writePointer(savable(image, load<db_ptr>(value)));
    default: return;
  }
}

/// Writes a null array of structures whose counts are above 0.
void writeNullArray(const void *image, DdfField &field, int32_t version) {
  switch (nullFormOf(field, version)) {
    case NullForm::kBlank: return writeEmptyArray();
    case NullForm::kMark: return writeNullMark();
    case NullForm::kNone: break;
  }
  if (!mda__SMError) {
    const db_ptr entity = headerOf(image).own;
    mda__SMError = fail(MDA_UNSAVABLE_ARRAY, entity, entity, ddf::nameOf(*ddf__Current, field));
  }
}

void writeField(const void *image, int count, int event, const void *data, DdfField &field,
                int32_t version) {
  const bool unsized = ddf::isUnsized(field);
  if (!beginsElement(event)) {
    if (unsized) writeInteger(count);
  } else if (!isOpen(field)) {
    const int elements = unsized ? unsizedCount(field, load<void *>(mda__TraverseAddr)) : 1;
    openStructure(field, elements);
    if (unsized) writeInteger(elements);
    if (count <= 0 && !unsized && ddf::isPointerArray(field) && ddf::declaredCount(field) > 0) {
      return writeNullArray(image, field, version);
    }
  }

  if (count <= 0 && ddf::isPointerArray(field)) writeEmptyArray();
  const int size = ddf::elementSize(field);
  for (ptrdiff_t i = 0; i < count; ++i) writeValue(image, event, byteAt(data, i * size), size);
}

/// How the fields of one type are written when each holds its values in the image: the position,
/// type, size and number of elements of each that the file's version holds. A type with a field of
/// any other kind, or with more fields than a plan has room for, goes by the general walk, which
/// writes the same values in the same order.
struct Plan {
  static constexpr int kMaxSteps = 32;
  static constexpr int64_t kMaxCount = 1 << 20;

  struct Step {
    int32_t offset;
    int32_t type;
    int32_t size;
    int32_t count;
  };

  DdfRecord *ddf = nullptr;
  int tfi = -1;
  int32_t version = 0;
  bool plain = false;
  int n_steps = 0;
  Step steps[kMaxSteps];
};

/// The plan of the type last written. A save begins without one, since a DDF may have been
/// replaced at the same address since the last.
Plan plan;

/// Lays out the plan of a type as the general walk would pass over its fields.
void makePlan(DdfRecord &ddf, int tfi, int32_t version) {
  plan.ddf = &ddf;
  plan.tfi = tfi;
  plan.version = version;
  plan.plain = false;
  plan.n_steps = 0;
  int64_t offset = sizeof(MdaEntityHdr);
  for (const DdfField *field = ddf::firstField(ddf, tfi); !ddf::endsFieldList(*field); ++field) {
    if (!ddf::isData(*field) || ddf::isPointerArray(*field)) return;
    const int64_t count = ddf::hasDimensions(*field) ? ddf::declaredCount(*field) : 1;
    const int size = ddf::elementSize(*field);
    if (count < 0 || count > Plan::kMaxCount || size < 0) return;
    if (!isLaterThan(*field, version)) {
      if (plan.n_steps == Plan::kMaxSteps) return;
      plan.steps[plan.n_steps++] = {static_cast<int32_t>(offset), field->type, size,
                                    static_cast<int32_t>(count)};
    }
    offset += count * size + field->offset;
    if (offset < 0 || offset > INT32_MAX) return;
  }
  plan.plain = true;
}

/// Whether the general walk would take this image, and its type has a plain plan.
bool hasPlainPlan(const void *image, int32_t version) {
  if (!image) return false;
  const MdaEntityHdr &header = headerOf(image);
  const MdaModelRec *model = findModel(modelOf(header.own));
  if (!model) return false;
  DdfRecord &ddf = *model->ddf;
  if (header.tfi < 0 || header.tfi >= ddf.n_entities) return false;
  if (blockOf(image)->size - kHeaderSize < ddf.ent_sizes[header.tfi]) return false;
  if (plan.ddf != &ddf || plan.tfi != header.tfi || plan.version != version) {
    makePlan(ddf, header.tfi, version);
  }
  return plan.plain;
}

/// Writes the values of an image by its type's plain plan.
void writePlainFields(const void *image) {
  const ddf::ScopedCurrent scope(plan.ddf);
  for (const Plan::Step &step : std::span(plan.steps, plan.n_steps)) {
    const void *data = byteAt(image, step.offset);
    if (step.type == DDF_TYPE_DOUBLE) {
      writeReals(data, step.count);
      continue;
    }
    for (ptrdiff_t i = 0; i < step.count; ++i) {
      writeValue(image, step.type, byteAt(data, i * step.size), step.size);
    }
  }
}

int writeRecord(db_ptr entity) {
  if (mda__SMTree && !otm::findNode(*mda__SMTree, &entity)) return 0;
  if (numberOf(entity) > INT32_MAX) return fail(MDA_NO_MORE_PTR);
  EntityLock lock(entity);
  if (!lock) return lock.error();
  const DdfRecord &ddf = *modelRecordOf(entity).ddf;
  const int tfi = ddf::tfiIn(ddf, lock.header().tf);
  if (tfi < 0) return MDA_NO_TF;

  beginRecord(numberOf(entity), ddf.ent_names[tfi]);
  const int32_t version = mda__cur_dbver_rev != 0 ? mda__cur_dbver_rev : INT32_MAX;
  int status = 0;
  if (hasPlainPlan(lock.image(), version)) {
    writePlainFields(lock.image());
  } else {
    status = mda_TraverseEntity(0, lock.image(), mda__FormatField);
  }
  endRecord();
  if (status) return status;
  return mda__SMError ? mda__SMError : lock.release();
}

int writeModel(int model) {
  const DdfRecord &ddf = *mda__Model[model].ddf;
  if (mda__cur_dbver_rev != 0) {
    writeHeader(model, ddf.name, mda__cur_dbver_rev / kReleases, mda__cur_dbver_rev % kReleases);
  } else {
    writeHeader(model, ddf.name, ddf.version, ddf.release);
  }
  if (!mda__SMError) {
    mda__SMError = forEachEntity(model, [](db_ptr each) { return writeRecord(each); });
  }
  writeTrailer(model);
  return mda__SMError ? mda__SMError : checkAllClosed("mda_SaveModel");
}

int save(int options, const char *file_name, int model) {
  if (!findModel(model)) return fail(MDA_INVALID_MODEL);
  const ScopedModel current(model);
  const ScopedValue name(mda__SMName, file_name);
  mda__cur_dbver_rev = mda__Model[model].save_version;
  mda__SMError = 0;
  plan = {};

  if (!(options & MDA_OVERWRITE) && ugn_FileExist(0, file_name)) return fail(MDA_FILE_EXISTS);
  char buffer[MDA_SM_WRITE_BUF_SIZE];
  ugn::ReplacingStream stream(file_name, "w");
  if (!stream) return fail(MDA_OPEN_ERR, file_name);
  const ScopedFile file(model, stream.get(), buffer);

  if (const int status = writeModel(model)) return status;
  return stream.close() ? 0 : fail(UGN_FILE_CLOSE_ERROR, file_name, errno);
}

}  // namespace
}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda_SaveModel(int options, const char *file_name, int /*model_count*/, const int32_t *models) {
  if (options & MDA_SKIP_FILE) return 0;
  return mda__SMError = save(options, file_name, models[0]);
}

int mda__FormatField(void *image, int count, int event, void *data, DdfField *field) {
  const int32_t version = mda__cur_dbver_rev != 0 ? mda__cur_dbver_rev : INT32_MAX;
  if (admitEvent(event, field, version)) writeField(image, count, event, data, *field, version);
  return 0;
}
