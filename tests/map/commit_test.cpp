// What a commit or a generic copy leaves when it fails part of the way.

#include "fixture.h"
#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

class FailedCopy : public MapTest {
 protected:
  /// Holds an entity with as many locks as it can take, so that a copy cannot lock it.
  struct Stuck {
    explicit Stuck(db_ptr held) : entity(held) {
      void *image = nullptr;
      for (int i = 0; i < 255; ++i) mda_LockEntity(0, entity, &image);
    }
    ~Stuck() {
      for (int i = 0; i < 255; ++i) mda_UnlockEntity(0, entity);
    }
    db_ptr entity;
  };

  int copies = makeModel("copies", cad);
};

TEST_F(FailedCopy, ACommitLeavesNothingInItsModel) {
  // The copy of an output reaches a point that it copies, then one that it cannot lock.
  static db_ptr reached, stuck;
  reached = makeItem(source, kPoint, 1);
  stuck = makeItem(source, kPoint, 2);
  define("plain", kPoint, kLine, [](db_ptr, MapInfo *step) {
    return map_ProcessEntity(0, makeItem(1, kLine, 3, reached, stuck), step);
  });
  ASSERT_EQ(enable("plain", "MODEL 'copies' COMMIT"), 0);
  const db_ptr point = makeItem(source, kPoint);
  const db_ptr outside = makeItem(source, kLine, 4, reached, stuck);
  {
    const Stuck held(stuck);
    EXPECT_EQ(map_DispatchEntity(point, &info), MDA_TOO_MANY_LOCKS);
    EXPECT_EQ(liveCount(copies), 0);
    db_ptr committed_copy = MDA_NULL_PTR;
    info.model = copies;
    EXPECT_EQ(map_CommitEntity(0, outside, &info, &committed_copy), MDA_TOO_MANY_LOCKS);
    EXPECT_EQ(liveCount(copies), 0);
  }
  EXPECT_THAT(takeErrors(), testing::Each(MDA_TOO_MANY_LOCKS));
  EXPECT_THAT(parentsOf(reached), ElementsAre(outside));
  EXPECT_THAT(committed(), IsEmpty());
}

TEST_F(FailedCopy, AGenericCopyForgetsTheCopiesThatItHadTracked) {
  map_DefineGenericMappings(MAP_GENERIC_COPY, table, cad);
  ASSERT_EQ(load(R"("point copy", MODEL 'copies' COMMIT; "line copy", MODEL 'copies' COMMIT;)"), 0);
  ASSERT_EQ(mda_AllocateAppData2(MDA_APPDATA_NULLPTR, sizeof(db_ptr), source, &info.tracking), 0);
  const db_ptr reached = makeItem(source, kPoint, 1);
  const db_ptr shared = makeItem(source, kPoint, 5);
  const db_ptr line = makeItem(source, kLine, 3, reached, makeItem(source, kPoint, 2));

  // An earlier copy that stays, which the failed one comes to refer to.
  ASSERT_EQ(map_DispatchEntity(shared, &info), 0);
  const db_ptr shared_copy = info.output;
  {
    void *image = nullptr;
    ASSERT_EQ(mda_LockEntity(0, reached, &image), 0);
    mda_AddPtr(reached, shared, &static_cast<Item *>(image)->first);
    ASSERT_EQ(mda_UnlockEntity(MDA_MODIFIED, reached), 0);
  }
  {
    const Stuck held(readItem(line).second);
    EXPECT_EQ(map_DispatchEntity(line, &info), MDA_TOO_MANY_LOCKS);
    info.model = copies;
    EXPECT_EQ(map__GenericCopy(line, &info), MDA_TOO_MANY_LOCKS);
  }
  takeErrors();
  EXPECT_EQ(liveCount(copies), 1);
  EXPECT_THAT(parentsOf(shared_copy), IsEmpty());

  // The numbers of the copies that went now name other entities.
  const db_ptr stranger = makeItem(copies, kPoint, 99);
  ASSERT_EQ(map_DispatchEntity(reached, &info), 0);
  EXPECT_NE(info.output, stranger);
  EXPECT_EQ(readItem(info.output).value, 1);
  EXPECT_EQ(readItem(info.output).first, shared_copy);
  mda_FreeAppData(info.tracking);
}

}  // namespace
}  // namespace vyx::testkit

namespace vyx::testkit {
namespace {

using Keeping = MapTest;

TEST_F(Keeping, ACommittedOutputKeepsWhatAnEarlierStepMadeForIt) {
  static int plain;
  plain = makeModel("plain", cad, false);
  define("explode", kPoint, kLine, [](db_ptr, MapInfo *step) {
    return map_ProcessEntity(0, makeItem(plain, kLine, 1, makeItem(plain, kPoint, 2)), step);
  });
  define(
      "wrap", kLine, kArc,
      [](db_ptr entity, MapInfo *step) {
        return map_ProcessEntity(0, makeItem(plain, kArc, 3, readItem(entity).first), step);
      },
      MAP_GENERAL | MAP_TRANSIENT);
  ASSERT_EQ(load(R"("list" = "explode" "wrap"; "list", COMMIT;)"), 0);
  ASSERT_EQ(map_DispatchEntity(makeItem(source, kPoint), &info), 0);
  ASSERT_THAT(committed(), ElementsAre(info.output));
  const db_ptr child = readItem(info.output).first;
  EXPECT_TRUE(mda_IsValidDbptr(child));
  EXPECT_EQ(readItem(child).value, 2);
  EXPECT_EQ(liveCount(plain), 2);
}

}  // namespace
}  // namespace vyx::testkit
