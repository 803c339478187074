// What a client keeps beyond the model that it was made for: its side tables and list sets stay
// usable, and say nothing of the entities of the next model that takes the same number.

#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

using namespace sample;

using Outliving = ModelTest;

TEST_F(Outliving, TablesAndListsSayNothingOfTheNextModelOfTheirNumber) {
  const int first = allocateModel(MDA_MEMORY_ONLY);
  MdaAppData *table = nullptr;
  require(mda_AllocateAppData2(MDA_APPDATA_ZERO, sizeof(uint64_t), first, &table));
  MdaEntityListSet *set = nullptr;
  require(mda_AllocateEntityList2(0, 2, first, &set));
  for (uint64_t value = 1; value <= 3; ++value) {
    const db_ptr entity = createPoint(first);
    require(mda_WriteAppData(table, entity, &value));
    require(mda_AddToEntityList(set, static_cast<int>(value % 2), entity));
  }
  require(mda_FreeModel(0, first));
  EXPECT_EQ(set->count[0] + set->count[1], 0);

  const int second = allocateModel();
  ASSERT_EQ(second, first);
  for (int i = 1; i <= 3; ++i) {
    const db_ptr entity = createPoint(second);
    uint64_t value = ~uint64_t{0};
    require(mda_ReadAppData(table, entity, &value));
    EXPECT_EQ(value, 0u) << i;
    require(mda_AddToEntityList(set, 0, entity));
  }
  EXPECT_EQ(set->count[0], 3);
  require(mda__FreePtr(0, MDA_MAKE_PTR(second, 2)));
  EXPECT_EQ(set->count[0], 2);
  EXPECT_EQ(mda_FreeEntityList(set), 0);
  EXPECT_EQ(mda_FreeAppData(table), 0);
  EXPECT_THAT(takeErrors(), IsEmpty());
}

}  // namespace
}  // namespace vyx::testkit
