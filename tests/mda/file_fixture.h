// Models of the sample schema and a file for saving them.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

#include "testkit/library_test.h"
#include "testkit/sample_schema.h"

namespace vyx::testkit {

/// Where the field callback of restoreOutcome() writes while it runs.
inline std::ostringstream *rendering = nullptr;

class SavedModelTest : public LibraryTest {
 protected:
  static int32_t newModel(DdfRecord *ddf = sample::ddf(), int options = 0) {
    MdaModelParams params;
    mda_GetModelDefaults(0, &params);
    params.ddf = ddf;
    int32_t number = 0;
    EXPECT_EQ(mda_AllocateModel(options, &params, &number), 0);
    return number;
  }

  /// Creates an entity and lets `fill` set its fields.
  template <typename Entity, typename Fill>
  static db_ptr addTo(int32_t model, Fill fill) {
    void *image = nullptr;
    db_ptr entity = MDA_NULL_PTR;
    EXPECT_EQ(mda_AllocateEntity2(0, model, Entity::kTf, &image, &entity), 0);
    fill(*static_cast<Entity *>(image));
    EXPECT_EQ(mda_UnlockEntity(MDA_MODIFIED, entity), 0);
    return entity;
  }

  template <typename Entity, typename Fill>
  db_ptr add(Fill fill) {
    return addTo<Entity>(model, fill);
  }

  db_ptr addPoint(db_ptr next) {
    return add<sample::Point>([&](auto &point) { point.next = next; });
  }

  db_ptr addLabel(const std::string &text) {
    return add<sample::Label>(
        [&](auto &label) { mda_Strdup(0, &label, text.c_str(), &label.text); });
  }

  /// An entity of the model, which stays locked.
  template <typename Entity>
  Entity &get(int64_t number) {
    void *image = nullptr;
    EXPECT_EQ(mda_LockEntity(0, ptr(number), &image), 0);
    EXPECT_EQ(static_cast<MdaEntityHdr *>(image)->tf, Entity::kTf);
    return *static_cast<Entity *>(image);
  }

  db_ptr ptr(int64_t number) const { return MDA_MAKE_PTR(model, number); }

  int lockedEntities() const {
    const MdaModelRec &record = mda__Model[model];
    int count = 0;
    for (int64_t i = 1; i < record.next_number; ++i) {
      const MdaDirEntry &entry = record.dir_pages[i / MDA_PAGE_ENTRIES][i % MDA_PAGE_ENTRIES];
      count += (entry.status & MDA_STATUS_LOCK_COUNT) != 0;
    }
    return count;
  }

  /// The text of a file of model 1.
  static std::string fileOf(const std::string &records, const std::string &ddf = "sample 3 2") {
    return "BEGIN_MODEL 1 " + ddf + "\n" + records + "END_MODEL 1\n";
  }

  /// All that a restore of `text` into a new model of `ddf` with `options` gives and leaves: the
  /// status, the errors and counts, and of each number its type, the fields as `render` writes them
  /// to `rendering`, and its parents. The model is freed again.
  std::string restoreOutcome(DdfRecord *ddf, const std::string &text, int options,
                             MdaFieldCallback render) {
    writeFile(path, text);
    model = newModel(ddf, options);
    std::ostringstream out;
    out << "status " << std::hex << mda_RestoreModel(0, path.c_str(), 1, &model) << std::dec << "\n"
        << takeErrorText() << "\nlive " << mda__Model[model].live_count << " next "
        << mda__Model[model].next_number << " locked " << lockedEntities() << "\n";
    for (int64_t number = 1; number < mda__Model[model].next_number; ++number) {
      void *image = nullptr;
      if (mda_LockEntity(0, ptr(number), &image) != 0) {
        out << number << " not live\n";
        mpm_ClearStack(0);
        continue;
      }
      out << number << " t" << static_cast<MdaEntityHdr *>(image)->tf << ":";
      rendering = &out;
      EXPECT_EQ(mda_TraverseEntity(0, image, render), 0);
      rendering = nullptr;
      int32_t count = 0;
      db_ptr *parents = nullptr;
      out << " parents " << mda_GetParents(0, ptr(number), &count, &parents) << ":";
      for (int32_t i = 0; i < count; ++i) out << " " << MDA_PTR_NUMBER(parents[i]);
      std::free(parents);
      mda_UnlockEntity(0, ptr(number));
      out << "\n";
    }
    mpm_ClearStack(0);
    EXPECT_EQ(mda_FreeModel(0, model), 0);
    mpm_ClearStack(0);
    return out.str();
  }

  int save() { return mda_SaveModel(MDA_OVERWRITE, path.c_str(), 1, &model); }

  std::string savedText() {
    EXPECT_EQ(save(), 0);
    return readText(path);
  }

  /// Replaces the model's entities with those of the file.
  int restore() {
    EXPECT_EQ(mda_ClearModel(0, model), 0);
    return mda_RestoreModel(0, path.c_str(), 1, &model);
  }

  int restore(const std::string &text) {
    writeFile(path, text);
    return restore();
  }

  const std::string path = dir.path("modèle.txt");
  int32_t model = newModel();
};

}  // namespace vyx::testkit
