// The binary DDF. Whatever loads must be safe to use: each type is queried, and entities of it are
// defaulted, filled, copied, swapped, traversed, saved, restored and deleted.

#include <algorithm>
#include <cstring>
#include <span>

#include "fuzz/harness.h"
#include "fuzz/models.h"
#include "testkit/schema_builder.h"

namespace vyx::fuzz {
namespace {

// A sound DDF may describe any amount of work. These keep an input to a few milliseconds.
constexpr int kMaxTypes = 12;
constexpr size_t kMaxQueriedFields = 40;
constexpr int64_t kMaxElements = 1000;

int64_t elements_left = 0;
int choices = 0;                 ///< Made so far; the next count or tag follows from it.
db_ptr referent = MDA_NULL_PTR;  ///< What pointer fields get.

void queryField(int32_t tf, DdfField &field) {
  const char *name = field.name_index >= 0 ? ddf__Current->fld_names[field.name_index] : "";
  DdfField *found = nullptr;
  int32_t number = 0;
  ddf_MakeFieldNum(name, &number);
  ddf_GetFieldFromName(name, tf, &found);
  if (field.flags & DDF_FLAG_PTRFIXED) ddf_GetPFixedCount(tf, &field, &found);
  if (field.type == DDF_TYPE_PTR) ddf_CheckFieldReftype(&field, tf);
  if (field.type == DDF_TYPE_STRUCT) {
    ddf_GetUnionTypeByName(&field, "text", &number);
    ddf_GetUnionTypeByType(&field, DDF_TYPE_UNION, &number);
  }
  if (const char *text = ddf_GetFieldVdescVal(&field, field.default_key)) std::puts(text);
}

void queryType(const DdfRecord &ddf, int tfi) {
  const int32_t tf = ddf.typeforms[tfi];
  ddf_GetNameTF(ddf.ent_names[tfi]);
  int32_t count = 0;
  int32_t *forms = nullptr;
  if (ddf_ExpandForms(DDF_TF_TYPE(tf), &count, &forms) == 0) vyx_Free(0, forms);

  const std::span<DdfField> fields(ddf.fld_data + ddf.fld_indices[tfi], ddf.ent_fldcnts[tfi]);
  if (fields.size() > kMaxQueriedFields) return;
  for (DdfField &field : fields) queryField(tf, field);
  // Printing is slow, so the fields take turns.
  if (!fields.empty()) ddf_DbgDumpField(0, &fields[choices % fields.size()]);
}

template <typename T>
void put(void *data, int index, T value) {
  std::memcpy(static_cast<char *>(data) + index * sizeof value, &value, sizeof value);
}

bool isUnsizedArray(const DdfField &field) {
  const int marks_array =
      field.type == DDF_TYPE_STRUCT ? DDF_FLAG_PTRFIXED | DDF_FLAG_VARIABLE : DDF_FLAG_ARRAY;
  return field.flags & DDF_FLAG_UNSIZED && field.flags & marks_array &&
         !(field.flags & DDF_FLAG_FIXED);
}

void allocateUnsized(void *image, const DdfField &field) {
  auto **slot = static_cast<void **>(mda__TraverseAddr);
  int32_t dims[DDF_MAX_DIMS] = {};
  int32_t rank = 0;
  mda_GetFieldDims(&field, nullptr, dims, &rank);
  dims[0] = 2;
  if (field.flags & DDF_FLAG_PTRFIXED) {
    mda_Malloc(0, image, dims[0] * elementSize(field), slot);
  } else {
    mda__MallocArray(0, image, elementSize(field), rank, dims, slot);
  }
}

/// Stops a traversal that has used up the input's share of work.
int limitWork(int count) { return (elements_left -= std::max(count, 1)) < 0 ? MDA_STOP : 0; }

int defaultField(void *image, int count, int event, void *data, DdfField *field) {
  return limitWork(count) ? MDA_STOP : mda__DefaultEntity(image, count, event, data, field);
}

/// Gives a zero-filled image what defaults do not: counts, tags, strings, references and elements.
int fillField(void *image, int count, int event, void *data, DdfField *field) {
  if (limitWork(count)) return MDA_STOP;
  const bool begins = event <= DDF_TYPE_PTR || event == DDF_TYPE_STRUCT || event == DDF_TYPE_UNION;
  if (count == 0 && begins && isUnsizedArray(*field)) allocateUnsized(image, *field);
  for (int i = 0; i < count; ++i) {
    switch (event) {
      case DDF_TYPE_COUNT: put<MDA_COUNT>(data, i, ++choices % 4); break;
      case DDF_TYPE_UNION: put<int16_t>(data, i, ++choices % field->vdesc_start); break;
      case DDF_TYPE_PTR: put(data, i, referent); break;
      case DDF_TYPE_VSTRING: mda_Strdup(0, image, "\"a\"", static_cast<char **>(data) + i); break;
      case DDF_TYPE_STRUCT:
      case DDF_TYPE_SUBENT: break;
      default:
        std::memset(static_cast<char *>(data) + i * elementSize(*field), 'A', elementSize(*field));
    }
  }
  return 0;
}

/// Creates an entity whose fields a callback sets, unless the traversal fails.
void create(int32_t model, int32_t tf, MdaFieldCallback set_field) {
  void *image = nullptr;
  db_ptr entity = MDA_NULL_PTR;
  if (mda_MallocEntity2(0, model, tf, &image) != 0) return;
  if (mda_TraverseEntity(MDA_TRAV_ALLOCATE, image, set_field) != 0 ||
      mda_CreateEntity(MDA_SET_BACKPTRS, image, &entity) != 0) {
    mda_FreeEntity(0, image);
  } else if (!referent) {
    referent = entity;
  }
}

/// Copies an entity as it comes back from the swap file, and reshapes the copy.
int copyEntity(db_ptr entity) {
  void *image = nullptr;
  void *copy = nullptr;
  if (mda_LockEntity(0, entity, &image) != 0) return 0;
  REQUIRE_GIVEN_MEMORY(mda_DuplicateEntity2(0, MDA_PTR_MODEL(entity), image, &copy) == 0);
  mda_UnlockEntity(MDA_INVALIDATE, entity);
  if (!copy) return 0;
  mda_TraverseEntity(MDA_TRAV_REALLOC, copy, defaultField);
  return mda_FreeEntity(0, copy);
}

int deleteEntity(db_ptr entity) { return mda_DeepDeleteEntity(0, entity); }

void use(DdfRecord *ddf) {
  const int32_t model = newModel(MDA_NO_DELAYED_WRITE, ddf);
  if (!model) return;
  for (int tfi = 0; tfi < std::min(ddf->n_entities, kMaxTypes); ++tfi) {
    queryType(*ddf, tfi);
    for (const MdaFieldCallback set_field : {defaultField, fillField, fillField}) {
      create(model, ddf->typeforms[tfi], set_field);
    }
  }
  char *attributes = nullptr;
  if (ddf_GetFieldAttrDesc(-1, &attributes) == 0) vyx_Free(0, attributes);

  mda_TraverseModel(0, model, copyEntity);
  readEntities(model);
  REQUIRE_GIVEN_MEMORY(hasSoundBlocks(model));
  if (elements_left % 8 == 0) mda_DbgDumpModel(0, model);  // Printing is slow.
  if (const auto text = saved(model)) {
    // Names need be neither unique nor readable, so this may well fail.
    const int32_t restored = newModel(MDA_MEMORY_ONLY, ddf);
    if (mda_RestoreModel(0, inputFile(*text).c_str(), 1, &restored) == 0) readEntities(restored);
    if (restored) mda_FreeModel(0, restored);
  }
  mda_TraverseModel(MDA_TRAV_REVERSE, model, deleteEntity);
  mda_FreeModel(0, model);
}

}  // namespace

void exercise(std::string_view input) {
  DdfRecord *ddf = nullptr;
  const int status = ddf_LoadDDF(0, inputFile(input).c_str(), &ddf);
  REQUIRE((status == 0) == (ddf != nullptr));
  if (!ddf) return;

  elements_left = kMaxElements;
  choices = ddf->release & 0xFF;  // Lets the fuzzer vary them.
  referent = MDA_NULL_PTR;
  use(ddf);
  testkit::freeDdf(ddf);
}

}  // namespace vyx::fuzz
