#include "fixture.h"

namespace vyx::testkit {
namespace {

class Deletion : public MapTest {
 protected:
  Deletion() {
    const MapCallback pass = [](db_ptr entity, MapInfo *step) {
      int32_t keep = 0;
      map_GetParameterDefault(0, kExact, &keep);
      return map_ProcessEntity(keep ? MAP_KEEP_OUTPUT : 0, entity, step);
    };
    define("plain", kLine, kLine, pass, MAP_GENERAL | MAP_ENABLE);
    define("transient", kArc, kArc, pass, MAP_GENERAL | MAP_ENABLE | MAP_TRANSIENT);
    info.dispatch = [](db_ptr, MapInfo *) {
      calls.emplace_back("dispatcher");
      return 0;
    };
  }

  /// Makes a line or an arc the output of a mapping.
  int process(db_ptr output) { return map_DispatchEntity(output, &info); }

  static void pointAt(db_ptr parent, db_ptr child) {
    void *image = nullptr;
    mda_LockEntity(0, parent, &image);
    mda_AddPtr(parent, child, &static_cast<Item *>(image)->second);
    mda_UnlockEntity(MDA_MODIFIED, parent);
  }
};

TEST_F(Deletion, TakesOrphansInEveryModelChildrenFirst) {
  const db_ptr shared = makeItem(source, kPoint);
  const db_ptr owner = makeItem(source, kPoint, 0, shared);
  const db_ptr foreign = makeItem(target, kNode);
  const db_ptr twice = makeItem(source, kPoint, 0, shared, foreign);
  const db_ptr output = makeItem(source, kLine, 0, twice, twice);

  static std::vector<std::vector<db_ptr>> stacks;
  stacks.clear();
  for (const int model : {source, target}) {
    mda_SetCallBack(0, model, MDA_EVENT_DELETED, [](int, db_ptr *) {
      stacks.emplace_back(map__del_list.entities, map__del_list.entities + map__del_list.count);
      return 0;
    });
  }
  EXPECT_EQ(process(output), 0);
  EXPECT_THAT(stacks, ElementsAre(ElementsAre(output, twice, foreign), ElementsAre(output, twice),
                                  ElementsAre(output)));
  int32_t parents = 0;
  mda_GetParentCount(0, shared, &parents);
  EXPECT_EQ(parents, 1);
  EXPECT_EQ(mda_IsTFAParent(kPoint, shared), owner);
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(Deletion, SparesAnOutputThatIsKeptOrReferenced) {
  for (const int32_t tf : {kLine, kArc}) {
    const db_ptr output = makeItem(source, tf, 0, makeItem(source, kPoint));
    exact = 1;
    EXPECT_EQ(process(output), 0);
    exact = 0;
    makeItem(source, kPoint, 0, output);
    EXPECT_EQ(process(output), 0);
    EXPECT_THAT(takeErrors(), ElementsAre(MAP_HAS_PARENTS));
  }
  EXPECT_EQ(calls.size(), 4u);
  EXPECT_EQ(liveCount(source), 6);
}

TEST_F(Deletion, TakesACycleUnlessItIsHeldFromOutside) {
  const db_ptr back = makeItem(source, kPoint);
  const db_ptr output = makeItem(source, kLine, 0, makeItem(source, kPoint, 0, back, back));
  pointAt(back, output);
  const db_ptr holder = makeItem(source, kPoint, 0, back);
  EXPECT_EQ(process(output), 0);
  EXPECT_THAT(takeErrors(), ElementsAre(MAP_HAS_PARENTS));
  EXPECT_EQ(liveCount(source), 4);

  ASSERT_EQ(mda__FreePtr(0, holder), 0);
  EXPECT_EQ(process(output), 0);
  EXPECT_THAT(takeErrors(), IsEmpty());
  EXPECT_EQ(liveCount(source), 0);
}

TEST_F(Deletion, WithoutBackPointersTakesAllThatIsReached) {
  const int model = makeModel("plain", cad, false);
  const db_ptr shared = makeItem(model, kPoint);
  const db_ptr owner = makeItem(model, kPoint, 0, shared);
  const db_ptr output = makeItem(model, kLine, 0, shared, shared);
  pointAt(shared, output);
  EXPECT_EQ(process(output), 0);
  EXPECT_THAT(takeErrors(), IsEmpty());
  EXPECT_EQ(liveCount(model), 1);
  EXPECT_TRUE(mda_IsValidDbptr(owner));
}

TEST_F(Deletion, ReportsAChildThatItCannotTake) {
  const db_ptr stuck = makeItem(source, kPoint);
  const db_ptr output = makeItem(source, kLine, 0, stuck, makeItem(source, kPoint));
  void *image = nullptr;
  for (int i = 0; i < 255; ++i) mda_LockEntity(0, stuck, &image);
  EXPECT_EQ(process(output), MDA_TOO_MANY_LOCKS);
  for (int i = 0; i < 255; ++i) mda_UnlockEntity(0, stuck);
  EXPECT_EQ(liveCount(source), 1);
}

TEST_F(Deletion, TakesAChainOfAMillion) {
  const int model = makeModel("chain", cad, true, MDA_MEMORY_ONLY);
  db_ptr head = MDA_NULL_PTR;
  for (int i = 0; i < 1'000'000; ++i) head = makeItem(model, kLine, 0, head);
  EXPECT_EQ(process(head), 0);
  EXPECT_EQ(liveCount(model), 0);
  EXPECT_EQ(map__del_list_block_count, 1'000'000 / 256 + 1);
}

}  // namespace
}  // namespace vyx::testkit
