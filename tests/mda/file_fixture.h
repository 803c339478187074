// Models of the sample schema and a file for saving them.
#pragma once

#include <algorithm>
#include <string>

#include "testkit/library_test.h"
#include "testkit/sample_schema.h"

namespace vyx::testkit {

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
