// Mapping tables that change while a dispatch runs their operations: a generic copy whose target
// model's callbacks change the table is settled by the operation that made it, on every path of the
// dispatch, and a chain or a conditional whose DTF a callback clears goes on without it.

#include "fixture.h"
#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

/// What the callback of the target model does at the first creation that it sees.
enum class Change { kClear, kEnable, kTrace };

struct Case {
  Change change;
  int path;  ///< 0: the dispatch's own path; 1: traced, which takes the general one; 2: tracked.
};

class CopyWhileTheTableChanges : public MapTest, public testing::WithParamInterface<Case> {
 protected:
  static int onCreation(int /*event*/, db_ptr * /*entity*/) {
    if (!running) return 0;
    CopyWhileTheTableChanges &test = *std::exchange(running, nullptr);
    switch (test.GetParam().change) {
      case Change::kClear:
        EXPECT_EQ(map_ClearDTFMapping(0, test.table, test.cad, kPoint), 0);
        break;
      case Change::kEnable: EXPECT_EQ(test.enable("point copy"), 0); break;
      case Change::kTrace: map_DbgSetTracing(2); break;
    }
    return 0;
  }

  static inline CopyWhileTheTableChanges *running = nullptr;
  int copies = makeModel("copies", cad);
};

TEST_P(CopyWhileTheTableChanges, CommitsTheCopyAsTheOperationSaidWhenItBegan) {
  ASSERT_EQ(map_DefineGenericMappings(MAP_GENERIC_COPY, table, cad), 0);
  ASSERT_EQ(enable("point copy", "MODEL 'copies' COMMIT"), 0);
  ASSERT_EQ(mda_SetCallBack(0, copies, MDA_EVENT_CREATED, onCreation), 0);
  const db_ptr point = makeItem(source, kPoint, 2.5);
  if (GetParam().path == 2) {
    ASSERT_EQ(mda_AllocateAppData2(MDA_APPDATA_NULLPTR, sizeof(db_ptr), source, &info.tracking), 0);
  }

  running = this;
  const std::string trace = traceOf([&] {
    if (GetParam().path == 1) map_DbgSetTracing(1);
    EXPECT_EQ(map_DispatchEntity(point, &info), 0);
    map_DbgSetTracing(0);
  });
  EXPECT_EQ(running, nullptr);
  EXPECT_EQ(takeErrorText(), "");
  ASSERT_EQ(liveCount(copies), 1);
  EXPECT_EQ(MDA_PTR_MODEL(info.output), copies);
  EXPECT_EQ(readItem(info.output).value, 2.5);
  EXPECT_THAT(committed(), ElementsAre(info.output));
  if (GetParam().change == Change::kTrace) {
    EXPECT_THAT(trace, HasSubstr("## Committing"));
  }

  if (GetParam().change == Change::kClear) {
    EXPECT_EQ(map_DispatchEntity(point, &info), MAP_NO_MAPPING);
    takeErrors();
  }
  if (info.tracking) mda_FreeAppData(info.tracking);
}

INSTANTIATE_TEST_SUITE_P(, CopyWhileTheTableChanges,
                         testing::Values(Case{Change::kClear, 0}, Case{Change::kClear, 1},
                                         Case{Change::kClear, 2}, Case{Change::kEnable, 0},
                                         Case{Change::kEnable, 1}, Case{Change::kEnable, 2},
                                         Case{Change::kTrace, 0}, Case{Change::kTrace, 1},
                                         Case{Change::kTrace, 2}));

using ClearedWhileRunning = MapTest;

TEST_F(ClearedWhileRunning, AChainGoesOnByTheDtfOfTheOutput) {
  static DdfRecord *schema;
  schema = cad;
  define("clearing", kPoint, kLine, [](db_ptr entity, MapInfo *step) {
    EXPECT_EQ(map_ClearDTFMapping(0, step->table, schema, kPoint), 0);
    return increment(entity, step);
  });
  define("to node", kLine, kNode, increment, MAP_GENERAL | MAP_TRANSIENT);
  ASSERT_EQ(defineList("both", R"("clearing", "to node")"), 0);
  ASSERT_EQ(enable("both", "COMMIT"), 0);
  ASSERT_EQ(enable("to node", "COMMIT"), 0);

  // The line that the list would have handed on goes to what lines have enabled.
  EXPECT_EQ(map_DispatchEntity(makeItem(source, kPoint, 1), &info), 0);
  EXPECT_THAT(calls, ElementsAre("clearing", "to node"));
  ASSERT_THAT(committed(), ElementsAre(info.output));
  EXPECT_EQ(readItem(info.output).value, 3);
  EXPECT_EQ(liveCount(target), 1);
  EXPECT_EQ(liveCount(source), 1) << "the line is left";
  EXPECT_THAT(operations(kPoint), IsEmpty());
}

TEST_F(ClearedWhileRunning, AConditionalHasNoAlternativesLeft) {
  static DdfRecord *schema;
  schema = cad;
  define("x", kPoint, kLine);
  ASSERT_EQ(defineConditional("choice", kPoint, R"("x")",
                              [](db_ptr entity, MapInfo *step) {
                                EXPECT_EQ(map_ClearDTFMapping(0, step->table, schema, kPoint), 0);
                                return map_InvokeMapping("x", entity, step);
                              }),
            0);
  ASSERT_EQ(enable("choice", "COMMIT"), 0);

  EXPECT_EQ(map_DispatchEntity(makeItem(source, kPoint, 1), &info), MAP_LIST_ERR);
  EXPECT_THAT(takeErrors(), ElementsAre(MAP_LIST_ERR));
  EXPECT_THAT(calls, IsEmpty());
  EXPECT_EQ(liveCount(source), 1);
}

}  // namespace
}  // namespace vyx::testkit
