// Fills plain fields, arrays and counts from the parameters of their names.
//
// A count has its final value before the traversal reads it, also when that follows from the values
// of an array further on. So the traversal gives all that depends on it the right size.

#include <vyx/mda.h>

#include "cfg/fill.h"
#include "cfg/report.h"
#include "mda/store/model.h"
#include "olm/list.h"
#include "support/compare.h"

OtmTreeHdr *cfg__CountTree = nullptr;

namespace vyx::cfg {
namespace {

constexpr int32_t kNotGiven = -1;

void reportSurplus(const CfgParam &parameter, int32_t elements) {
  const int32_t given = parameter.values->count;
  if (given > elements) report(CFG_DATA_IGNORED, parameter.line, parameter.name, elements, given);
}

bool isCounted(const DdfField &field) {
  return ddf::storageOf(field) == ddf::Storage::kPlainBlock && !ddf::isUnsized(field);
}

/// The number of elements that a parameter gives a counted array of a field's type.
int32_t elementsGiven(const DdfField &field, const CfgParam &parameter) {
  if (field.type != DDF_TYPE_STRUCT) return parameter.values->count;
  int32_t structures = 0;
  cfg__CountNumStructs(parameter.values, &structures);
  return structures;
}

/// The number of elements that the text gives the last array that a count field sizes; else 0.
int32_t impliedCount(const DdfField &count) {
  int32_t implied = 0;
  for (const DdfField *field = &count + 1; !ddf::endsFieldList(*field); ++field) {
    if (field->dims[0].a != count.dims[0].a) continue;
    if (field->type == DDF_TYPE_COUNT) break;  // From here on the counter is that one's.
    const bool takes_elements = takesValues(field->type) || field->type == DDF_TYPE_STRUCT;
    if (!takes_elements || !isCounted(*field) || isMultiDimensional(*field)) continue;
    if (const CfgParam *parameter = parameterFor(*field)) {
      implied = elementsGiven(*field, *parameter);
    }
  }
  return implied;
}

int32_t countOf(const CfgValue &first, CfgParam &parameter) {
  const int32_t count = integerOf(first, parameter);
  if (count < 0) report(CFG_INVALID_COUNT, parameter.line, parameter.name);
  parameter.used = true;
  reportSurplus(parameter, 1);
  return std::max(count, 0);
}

int fillCount(DdfField *field, void *data) {
  if (const int status = cfg__ProcessCount(field, static_cast<MDA_COUNT *>(data))) return status;
  if (!parameterFor(*field)) store(data, impliedCount(*field));
  return 0;
}

void fillDefaults(const DdfField &field, void *data, int32_t first, int32_t count) {
  const ptrdiff_t size = ddf::elementSize(field);
  for (int32_t i = first; i < count; ++i) ddf_GetFieldDefault(&field, byteAt(data, i * size));
}

int fillField(void *image, int32_t count, void *data, DdfField &field) {
  CfgParam *parameter = parameterFor(field);
  if (!parameter) {
    fillDefaults(field, data, 0, count);
    return 0;
  }
  if (isMultiDimensional(field)) {
    return report(CFG_MULT_DIM_ARRAY, parameter->line, parameter->name);
  }
  parameter->used = true;
  if (isCounted(field) || ddf::isUnsized(field)) {
    const int status =
        cfg__ProcessArray(image, &count, field.type, &data, &field, parameter->values);
    if (status) return status;
  }

  const ptrdiff_t size = ddf::elementSize(field);
  int32_t filled = 0;
  for (const CfgValue &value : olm::Objects<CfgValue>(parameter->values)) {
    if (filled >= count) break;
    void *element = byteAt(data, filled++ * size);
    if (const int status = assign(image, field.type, element, value, *parameter)) return status;
  }
  fillDefaults(field, data, filled, count);
  reportSurplus(*parameter, filled);
  return 0;
}

}  // namespace

int allocateUnsized(void *image, const DdfField &field, int32_t count, void **data) {
  auto **const slot = static_cast<void **>(mda__TraverseAddr);
  const size_t size = ddf::elementSize(field);
  int status = 0;
  if (ddf::storageOf(field) == ddf::Storage::kPlainBlock) {
    status = mda_Malloc(0, image, static_cast<size_t>(count) * size, slot);
  } else if (ddf::rankOf(field) != 1) {
    // A list of values fills no rows.
    return report(CFG__ARRAY_ERROR, nameOf(field));
  } else if (count > 0) {
    status = mda__MallocArray(0, image, size, 1, &count, slot);
  }
  if (status) return reportNoMemory();
  *data = load<void *>(slot);
  return 0;
}

}  // namespace vyx::cfg

using namespace vyx;
using namespace vyx::cfg;

int cfg__CompCounts(const void *key, const void *stored) {
  return compareLeading<uintptr_t>(key, stored);
}

int cfg__ProcessEntity(void *image, int count, int event, void *data, DdfField *field) {
  int status = 0;
  if (cfg__StructFlag || event == DDF_TYPE_STRUCT) {
    status = cfg__ProcessStruct(image, count, event, data, field);
  } else if (event == DDF_TYPE_COUNT) {
    status = fillCount(field, data);
  } else if (takesValues(event)) {
    status = fillField(image, count, data, *field);
  }
  return status ? MDA_STOP : 0;
}

int cfg__ProcessCount(DdfField *field, MDA_COUNT *count) {
  if (!cfg__CountTree) {
    cfg__CountTree = otm_CreateTree(0, sizeof(CfgCountRef), cfg__CompCounts, 0);
    if (!cfg__CountTree) return reportNoMemory(CFG__TREE_ERROR);
  }
  CfgCountRef reference = {field, kNotGiven, count};
  if (CfgParam *parameter = parameterFor(*field)) {
    const auto *first = static_cast<CfgValue *>(olm::objectOf(parameter->values->first));
    if (!first) return report(CFG__GETL_ERROR);
    reference.value = countOf(*first, *parameter);
  }
  store(count, std::max(reference.value, 0));
  return otm_AddObject(0, cfg__CountTree, &reference) ? 0 : reportNoMemory(CFG__ADDT_ERROR);
}

int cfg__ProcessArray(void *image, int32_t *count, int /*type*/, void **data, DdfField *field,
                      OlmListHdr *values) {
  if (ddf::isUnsized(*field)) {
    *count = values->count;
    return allocateUnsized(image, *field, *count, data);
  }
  DdfField *count_field = nullptr;
  const bool has_count = ddf_GetPFixedCount(mda::headerOf(image).tf, field, &count_field) == 0 &&
                         otm::find<CfgCountRef>(cfg__CountTree, &count_field);
  return has_count ? 0 : report(CFG__ARRAY_ERROR, nameOf(*field));
}
