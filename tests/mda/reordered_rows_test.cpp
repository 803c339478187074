// A client may reorder the rows of an array by exchanging their pointers. A walk must still visit
// the elements that the array's block holds, and no byte beyond them.

#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

using namespace sample;

using ReorderedRows = ModelKindTest;
VYX_FOR_EACH_MODEL_KIND(ReorderedRows);

TEST_P(ReorderedRows, LeadNoWalkBeyondTheirBlock) {
  const db_ptr entity = createParent(model, {0, 0, 0});
  static std::vector<double> visited;
  const auto visit = [](void *, int count, int event, void *data, DdfField *) {
    const auto *values = static_cast<const double *>(data);
    if (event == DDF_TYPE_DOUBLE) visited.assign(values, values + count);
    return 0;
  };
  const std::vector<double> stored = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  {
    const Locked<Arrays> arrays(entity, MDA_MODIFIED);
    for (int i = 0; i < 9; ++i) arrays->grid[i / 3][i % 3] = i;
    std::swap(arrays->grid[0], arrays->grid[2]);
    EXPECT_EQ(mda_TraverseEntity(0, arrays.get(), visit), 0);
    EXPECT_EQ(visited, stored);

    void *copy = nullptr;
    require(mda_DuplicateEntity2(0, model, arrays.get(), &copy));
    EXPECT_EQ(mda_TraverseEntity(0, copy, visit), 0);
    EXPECT_EQ(visited, stored);
    mda_FreeEntity(0, copy);
  }
  flushCache(model);
  EXPECT_EQ(mda_TraverseEntity(0, Locked<Arrays>(entity).get(), visit), 0);
  EXPECT_EQ(visited, stored);
}

}  // namespace
}  // namespace vyx::testkit
