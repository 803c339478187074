// Saved models.

#include "tests/faults/model.h"

namespace vyx::testkit {
namespace {

using Saving = ModelSweep;
INSTANTIATE_TEST_SUITE_P(, Saving, Saving::options(), Saving::name);

/// What a save finds in its place, and must leave there if it fails.
constexpr std::string_view kOldFile = "BEGIN_MODEL 1 sample 3 2\n#1 = empty();\nEND_MODEL 1\n";

/// Restores a file without faults.
Contents contentsOfFile(const std::string &path, int32_t model) {
  endFaults();
  // Cleared first, so that the contents come from the file alone. Restoring into the same model
  // keeps the handles comparable with those in `assembled`.
  EXPECT_EQ(mda_ClearModel(0, model), 0);
  EXPECT_EQ(mda_RestoreModel(0, path.c_str(), 1, &model), 0);
  return inspect(model);
}

TEST_P(Saving, AModel) {
  sweep([this, path = dir.path("model")] {
    const int32_t model = newModel(GetParam());
    buildAssembly(model);
    writeFile(path, kOldFile);
    beginFaults();
    const bool saved = succeeds(mda_SaveModel(MDA_OVERWRITE, path.c_str(), 1, &model));
    // Has to come before contentsOfFile(), which clears the model.
    EXPECT_EQ(inspect(model), assembled);
    if (saved) {
      EXPECT_EQ(contentsOfFile(path, model), assembled);
    } else {
      expectAloneWith(path, kOldFile);
    }
  });
}

TEST_P(Saving, SomeEntities) {
  sweep([this, path = dir.path("model")] {
    const int32_t model = newModel(GetParam());
    const db_ptr root = buildAssembly(model).root;
    writeFile(path, kOldFile);
    beginFaults();
    const bool saved = succeeds(mda_SaveEntities(MDA_OVERWRITE, path.c_str(), 1, &root));
    EXPECT_EQ(inspect(model), assembled);
    if (saved) {
      // The root reaches every entity with a lower number, so the file must hold the entities up
      // to and including it, but not its user or the labels that fill the cache.
      EXPECT_EQ(contentsOfFile(path, model),
                Contents(assembled.begin(), assembled.upper_bound(root)));
    } else {
      expectAloneWith(path, kOldFile);
    }
  });
}

TEST_P(Saving, Restoring) {
  const std::string path = dir.path("model");
  vyx_Initialize(0);
  const int32_t source = newModel(MDA_MEMORY_ONLY);
  buildAssembly(source);
  // Saved in a session of its own, before a fault is planned.
  EXPECT_EQ(mda_SaveModel(0, path.c_str(), 1, &source), 0);
  vyx_Terminate(0);

  sweep([&] {
    const int32_t model = newModel(GetParam());
    beginFaults();
    const bool restored = succeeds(mda_RestoreModel(0, path.c_str(), 1, &model));
    // A failed restoring may leave a part behind. contentsOfFile() then clears the model and
    // restores again without faults, which must give the whole assembly.
    EXPECT_EQ(restored ? inspect(model) : contentsOfFile(path, model), assembled);
  });
}

}  // namespace
}  // namespace vyx::testkit
