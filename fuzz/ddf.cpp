// The binary DDF. Whatever loads must be safe to use: each type is queried, and entities of it are
// defaulted, filled, copied, swapped, traversed, saved, restored, deleted and configured.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "fuzz/harness.h"
#include "fuzz/models.h"
#include "testkit/schema_builder.h"

namespace vyx::fuzz {
namespace {

// A sound DDF may describe any amount of work. These keep an input to a few milliseconds.
constexpr int kMaxTypes = 12;
constexpr size_t kMaxFields = 40;
constexpr int64_t kMaxElements = 1000;

int64_t elements_left = 0;
int choices = 0;                 ///< Made so far; the next count or tag follows from it.
db_ptr referent = MDA_NULL_PTR;  ///< What pointer fields get.

/// A type's records, up to the limit.
std::span<DdfField> fieldsOf(const DdfRecord &ddf, int tfi) {
  return {ddf.fld_data + ddf.fld_indices[tfi], std::min<size_t>(ddf.ent_fldcnts[tfi], kMaxFields)};
}

const char *nameOf(const DdfRecord &ddf, const DdfField &field) {
  return field.name_index >= 0 ? ddf.fld_names[field.name_index] : "";
}

void queryField(int32_t tf, DdfField &field) {
  const char *name = nameOf(*ddf__Current, field);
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

  const std::span<DdfField> fields = fieldsOf(ddf, tfi);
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

/// Saves a model as of some version, and restores it. That may well fail, since names need be
/// neither unique nor readable.
void saveAndRestore(int32_t model) {
  DdfRecord *const ddf = mda__Model[model].ddf;
  mda__Model[model].save_version = choices % 2 ? 100 : 0;
  const std::optional<std::string> text = saved(model);
  const int32_t restored = text ? newModel(MDA_MEMORY_ONLY, ddf) : 0;
  if (!restored) return;
  if (mda_RestoreModel(0, inputFile(*text).c_str(), 1, &restored) == 0) readEntities(restored);
  mda_FreeModel(0, restored);
}

/// A configuration that gives a few values to each field of a type.
std::string configurationOf(const DdfRecord &ddf, int tfi) {
  constexpr const char *kValues[] = {"2", "1, 2, 3", "1.5", "\"a\", \"b\""};
  std::string text = std::string(ddf.ent_names[tfi]) + ":";
  for (const DdfField &field : fieldsOf(ddf, tfi)) {
    const std::string name = nameOf(ddf, field);
    if (name.empty() || name.find('.') != name.npos) continue;
    text += name + "=";
    switch (field.type) {
      case DDF_TYPE_STRUCT: text += ++choices % 2 ? "{1}, , {2, 3}" : "{\"a\"}, {\"b\", 1}"; break;
      case DDF_TYPE_VSTRING: text += kValues[3]; break;
      default: text += kValues[++choices % 3];
    }
    text += ";";
  }
  return text;
}

/// Any DDF may be taken for that of a configuration.
void configure(DdfRecord *ddf) {
  char program[] = "program", option[] = "-x", value[] = "1";
  char *arguments[] = {program, option, value, nullptr};
  char *text = nullptr;
  char *rest = nullptr;
  cfg_ProcessCommandLine(0, 3, arguments, ddf, &text, &rest);
  vyx_Free(0, text);
  vyx_Free(0, rest);
  cfg_PreProcessCmdLineArg(0, 3, arguments, ddf, &text);
  vyx_Free(0, text);

  int32_t model = 0;
  const std::string source = configurationOf(*ddf, choices % ddf->n_entities);
  cfg_ParseFile(CFG_FROM_TEXT, ddf, source.c_str(), nullptr, &model);
  if (!model) return;
  const std::optional<int64_t> elements = readEntities(model);
  if (elements && *elements < kMaxElements) {
    cfg_FormatFile(0, model, scratchPath("written").c_str());
  }
  cfg_FreeModel(0, model);
}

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
  const std::optional<int64_t> elements = readEntities(model);
  REQUIRE_GIVEN_MEMORY(hasSoundBlocks(model));
  if (referent) mpm_Printf("%<OrigDesc> %<ModelList>", referent);
  // Printing is slow, and a dump prints every element of the arrays that the images hold.
  if (elements_left % 8 == 0 && elements && *elements < kMaxElements) {
    mda_DbgDumpModel(0, model);
  }
  saveAndRestore(model);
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
  if (ddf->n_entities > 0 && elements_left > 0) configure(ddf);
  testkit::freeDdf(ddf);
}

}  // namespace vyx::fuzz
