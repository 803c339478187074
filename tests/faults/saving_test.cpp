// Saved models.

#include "tests/faults/model.h"

namespace vyx::testkit {
namespace {

using Saving = ModelSweep;
INSTANTIATE_TEST_SUITE_P(, Saving, Saving::options(), Saving::name);

/// Restores a file without faults.
Contents contentsOfFile(const std::string &path, int32_t model) {
  endFaults();
  EXPECT_EQ(mda_ClearModel(0, model), 0);
  EXPECT_EQ(mda_RestoreModel(0, path.c_str(), 1, &model), 0);
  return inspect(model);
}

TEST_P(Saving, AModel) {
  sweep([this, path = dir.path("model")] {
    const int32_t model = newModel(GetParam());
    buildAssembly(model);
    std::filesystem::remove(path);
    beginFaults();
    const bool saved = succeeds(mda_SaveModel(0, path.c_str(), 1, &model));
    EXPECT_EQ(inspect(model), assembled);
    if (saved) {
      EXPECT_EQ(contentsOfFile(path, model), assembled);
    }
  });
}

TEST_P(Saving, SomeEntities) {
  sweep([this, path = dir.path("model")] {
    const int32_t model = newModel(GetParam());
    const db_ptr root = buildAssembly(model).root;
    beginFaults();
    const bool saved = succeeds(mda_SaveEntities(MDA_OVERWRITE, path.c_str(), 1, &root));
    EXPECT_EQ(inspect(model), assembled);
    if (saved) {
      EXPECT_EQ(contentsOfFile(path, model),
                Contents(assembled.begin(), assembled.upper_bound(root)));
    }
  });
}

TEST_P(Saving, Restoring) {
  const std::string path = dir.path("model");
  vyx_Initialize(0);
  const int32_t source = newModel(MDA_MEMORY_ONLY);
  buildAssembly(source);
  EXPECT_EQ(mda_SaveModel(0, path.c_str(), 1, &source), 0);
  vyx_Terminate(0);

  sweep([&] {
    const int32_t model = newModel(GetParam());
    beginFaults();
    const bool restored = succeeds(mda_RestoreModel(0, path.c_str(), 1, &model));
    EXPECT_EQ(restored ? inspect(model) : contentsOfFile(path, model), assembled);
  });
}

}  // namespace
}  // namespace vyx::testkit
