/*
 * Builds small models for tests and looks into their stored state. The create functions make one
 * entity each and fill its image through setText, setReference and setArray. Calls that must
 * succeed go through require, which ends the process on a failure, so the helpers can return plain
 * values.
 */
#include "testkit/model_test.h"

#include <cstdio>

namespace vyx::testkit {

// Only these two bits shape the name. Kinds that differ in other bits alone would share one, which
// GoogleTest rejects.
std::string modelKindName(const testing::TestParamInfo<int> &kind) {
  return std::string(kind.param & MDA_MEMORY_ONLY ? "MemoryOnly" : "Swapping") +
         (kind.param & MDA_NO_DELAYED_WRITE ? "WritingAtOnce" : "");
}

MdaModelParams modelParams(DdfRecord *ddf) {
  MdaModelParams params{};
  // The defaults come first, as they could overwrite the fields set below.
  mda_GetModelDefaults(0, &params);
  params.ddf = ddf;
  params.want_backptrs = 1;
  return params;
}

int allocateModel(int options, const MdaModelParams &params) {
  int32_t model = 0;
  require(mda_AllocateModel(options, &params, &model));
  return model;
}

void require(int status) {
  if (status == 0) return;
  ADD_FAILURE() << "A required call gave 0x" << std::hex << status << ": " << takeErrorText();
  // abort() need not flush the streams, and the failure just reported could be lost.
  std::fflush(stdout);
  std::abort();
}

void setText(void *image, char *&field, const std::string &text) {
  require(mda_Strdup(0, image, text.c_str(), &field));
}

void setReference(void *image, MDA_PTR &field, db_ptr child) {
  // The image must begin with its MdaEntityHdr, from which the owner of the reference is taken.
  require(mda_AddPtr(static_cast<MdaEntityHdr *>(image)->own, child, &field));
}

db_ptr createPoint(int model, double x, db_ptr next) {
  return create<sample::Point>(model, [&](sample::Point &point) {
    point.x = x;
    setReference(&point, point.next, next);
  });
}

db_ptr createLabel(int model, const std::string &text) {
  return create<sample::Label>(model,
                               [&](sample::Label &label) { setText(&label, label.text, text); });
}

db_ptr createParent(int model, const std::vector<db_ptr> &children) {
  return create<sample::Arrays>(model, [&](sample::Arrays &parent) {
    const int n = static_cast<int>(children.size());
    if (n == 0) return;
    parent.n = n;
    // Three children give 6 knots, a grid of 3 by 3, 3 names and 3 references.
    parent.twice = 2 * n;
    setArray(&parent, parent.knots, 2 * n);
    setArray(&parent, parent.grid, n, 3);
    setArray(&parent, parent.names, n);
    setArray(&parent, parent.children, n);
    for (int i = 0; i < n; ++i) setReference(&parent, parent.children[i], children[i]);
  });
}

void flushCache(int model) {
  for (int16_t place = 0; place < MDA_CACHE_SIZE; ++place) require(mda__FlushCache(model, place));
}

// The quotient picks the page and the remainder the entry: with 100 entries to a page, number 250
// would be entry 50 of page 2. The result refers to the live entry, so a change to it changes the
// model.
MdaDirEntry &dirEntry(db_ptr entity) {
  const int64_t number = MDA_PTR_NUMBER(entity);
  return mda__Model[MDA_PTR_MODEL(entity)]
      .dir_pages[number / MDA_PAGE_ENTRIES][number % MDA_PAGE_ENTRIES];
}

std::vector<db_ptr> parentsOf(db_ptr entity) {
  int32_t count = 0;
  db_ptr *array = nullptr;
  require(mda_GetParents(0, entity, &count, &array));
  // The array belongs to the caller, so it is copied and then freed.
  std::vector<db_ptr> parents(array, array + count);
  vyx_Free(0, array);
  return parents;
}

std::vector<db_ptr> entitiesOf(int model) {
  std::vector<db_ptr> entities;
  // Numbers start at 1 and next_number is not yet in use: at 4, the numbers 1 to 3 are tried.
  for (int64_t number = 1; number < mda__Model[model].next_number; ++number) {
    const db_ptr entity = MDA_MAKE_PTR(model, number);
    if (mda_IsValidDbptr(entity)) entities.push_back(entity);
  }
  return entities;
}

}  // namespace vyx::testkit
