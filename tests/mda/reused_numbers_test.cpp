#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

using namespace sample;

class ReusedNumbers : public ModelTest {};

/// A client's list may hold a number whose entity is gone. When the number is handed out again,
/// the new entity is in no list, and the list goes on linking its other members.
TEST_F(ReusedNumbers, LeaveTheClientsListsWithTheirNeighboursStillLinked) {
  MdaEntityListSet *set = nullptr;
  require(mda_AllocateEntityList2(0, 1, model, &set));
  const db_ptr first = createPoint(model, 1);
  const db_ptr gone = createPoint(model, 2);
  const db_ptr last = createPoint(model, 3);
  require(mda_DeepDeleteEntity(0, gone));
  for (const db_ptr member : {first, gone, last}) require(mda_AddToEntityList(set, 0, member));

  ASSERT_EQ(createPoint(model, 4), gone);
  std::vector<db_ptr> members;
  set->cursor[0] = set->first[0];
  for (db_ptr next = MDA_NULL_PTR; mda_CycleEntityList(set, 0, &next) != MDA_END_OF_LIST;) {
    members.push_back(next);
    if (members.size() > 3) break;
  }
  EXPECT_THAT(members, ElementsAre(first, last));
  EXPECT_EQ(set->count[0], 2);
  EXPECT_EQ(set->last[0], last);
  EXPECT_EQ(set->before_last[0], first);
  // The new entity can join the list again, once.
  EXPECT_EQ(mda_AddToEntityList(set, 0, gone), 0);
  EXPECT_EQ(set->count[0], 3);
  mda_FreeEntityList(set);
}

}  // namespace
}  // namespace vyx::testkit
