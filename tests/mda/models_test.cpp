/*
 * Tests models as a whole: allocating, finding, describing, clearing and freeing them, the limit
 * of 64, and the refusal of numbers and pointers that name no model or entity. The fixture
 * provides model 1, so the next one allocated is number 2. Several tests read the library's own
 * tables through mda__Model, because they check the state that a model leaves there as well as the
 * results of calls.
 */
#include <cmath>
#include <cstring>
#include <random>

#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

using namespace sample;

// Shared by the callbacks of loggingParams(), which capture nothing and so can write only to
// something static.
std::vector<std::string> calls;

MdaModelParams loggingParams() {
  static const auto log = [](const char *step, int model) {
    calls.push_back(step + std::to_string(model));
    return 0;
  };
  // The log starts empty here, so a test must ask for the parameters before the steps that it
  // wants logged.
  calls.clear();
  MdaModelParams params = modelParams();
  params.on_alloc = [](int, int model) { return log("alloc ", model); };
  params.on_current = [](int model) { return log("current ", model); };
  params.on_free = [](int, int model) {
    // Once the entities are gone this would log the bare number, which the test does not expect,
    // so on_free has to run before they are released.
    return log(entitiesOf(model).empty() ? "" : "free ", model);
  };
  return params;
}

using Models = ModelTest;

TEST_F(Models, TellTheirCallbacksOfEachStep) {
  // The new model is current while its on_alloc runs, although the fixture's model is current
  // again afterwards. That return logs nothing, as only the second model has these callbacks.
  const int second = allocateModel(MDA_KEEP_CUR_MODEL, loggingParams());
  EXPECT_EQ(mda__CurModelNum, model);
  EXPECT_EQ(mda_SetCurModel(second), 0);
  // Choosing the model that is already current calls nothing, so these two calls add one entry to
  // the log.
  EXPECT_EQ(mda_SetCurModel(second), 0);
  EXPECT_EQ(mda__CurModel, &mda__Model[second]);
  createPoint(second);

  EXPECT_EQ(mda_FreeModel(0, model), 0);
  EXPECT_EQ(mda__CurModelNum, second);
  EXPECT_EQ(mda_FreeModel(0, second), 0);
  EXPECT_EQ(mda__CurModel, nullptr);
  EXPECT_EQ(ddf__Current, ddf());
  EXPECT_THAT(calls, ElementsAre("current 2", "alloc 2", "current 2", "free 2"));
}

TEST_F(Models, AreFoundAndDescribed) {
  MdaModelParams params = modelParams(SchemaBuilder("other", 4, 7).entity("e", 0, {}).load());
  std::strcpy(params.name, "second");
  const int second = allocateModel(0, params);
  EXPECT_EQ(ddf__Current, params.ddf);
  EXPECT_EQ(mda_GetModelNum("second"), second);
  EXPECT_EQ(mda_GetModelNum("Second"), 0);
  int32_t found = 0;
  mda_FindModelByDDF(0, params.ddf, &found);
  EXPECT_EQ(found, second);

  createPoint(model);
  // Fills the parameters in anew, so the name is now the empty one of the first model.
  ASSERT_EQ(mda_GetModelInfo(model, &params), 0);
  EXPECT_STREQ(params.name, "");
  EXPECT_STREQ(params.ddf_name, "sample");
  EXPECT_EQ(params.ddf_version, 302);
  EXPECT_EQ(params.live_count, 1);

  params.ddf = nullptr;
  EXPECT_EQ(mda_AllocateModel(0, &params, &found), MDA_NO_DDF);
}

TEST_F(Models, TheLastOfSixtyFourWorksLikeAnyOther) {
  // The fixture holds number 1, so this takes 2 to 63 and leaves one number free.
  for (int i = 2; i < MDA_MAX_MODELS; ++i) allocateModel(MDA_MEMORY_ONLY);
  const int last = allocateModel();
  ASSERT_EQ(last, 64);
  const MdaModelParams params = modelParams();
  int32_t none = 0;
  EXPECT_EQ(mda_AllocateModel(0, &params, &none), MDA_NO_MORE_MODEL);

  const db_ptr child = createLabel(last, "last");
  const db_ptr parent = createPoint(last, 0, child);
  flushCache(last);
  EXPECT_STREQ(Locked<Label>(child)->text, "last");
  EXPECT_EQ(mda_SetBackPtrs(MDA_ALL_MODELS, 0), 0);
  EXPECT_THAT(parentsOf(child), ElementsAre(parent));
  EXPECT_EQ(mda_DeepDeleteEntity(0, parent), 0);
  EXPECT_TRUE(mda_IsDeleted(child));
}

TEST_F(Models, NumbersThatNameNoModelAreRefused) {
  for (const int bad : {-1, 2, 65, 1 << 30}) {
    SCOPED_TRACE(bad);
    MdaModelParams params;
    void *image = nullptr;
    db_ptr entity = MDA_NULL_PTR;
    MdaAppData *table = nullptr;
    MdaEntityListSet *lists = nullptr;
    const MdaEventCallback callback = [](int, db_ptr *) { return 0; };
    const int results[] = {mda_SetCurModel(bad),
                           mda_ClearModel(0, bad),
                           mda_FreeModel(0, bad),
                           mda_GetModelInfo(bad, &params),
                           mda_SetCallBack(0, bad, MDA_EVENT_CREATED, callback),
                           mda_ClearCallBack(0, bad, MDA_EVENT_CREATED, callback),
                           mda_ReserveEntity2(0, bad, &entity),
                           mda_AllocateEntity2(0, bad, Point::kTf, &image, &entity),
                           mda_AllocateAppData2(0, 8, bad, &table),
                           mda_AllocateEntityList2(0, 1, bad, &lists),
                           mda_TraverseModel(0, bad, [](db_ptr) { return 0; }),
                           mda__FlushCache(bad, 0),
                           mda__FreeBackPtrs(0, bad)};
    EXPECT_THAT(results, testing::Each(MDA_INVALID_MODEL));
    // Setting reports no error, so the value is read back: 1 must not have been stored, and the
    // answer is the default of 2^-52.
    mda_SetTol2(bad, "gap", 1);
    EXPECT_EQ(mda_GetTol2(bad, "gap"), std::ldexp(1, -52));
    EXPECT_EQ(mda_SetBackPtrs(0, bad), 0);
  }
  EXPECT_EQ(mda__CurModelNum, model);
}

TEST_F(Models, PointersThatNameNoEntityAreRefused) {
  const db_ptr point = createPoint(model);
  // Only entity 1 of model 1 exists. These name, in turn, the next number, one far beyond it, the
  // models 0, 2 and 65, and a pointer with all bits set.
  for (const db_ptr bad :
       {MDA_MAKE_PTR(model, 2), MDA_MAKE_PTR(model, INT64_C(1) << 50), MDA_MAKE_PTR(0, 1),
        MDA_MAKE_PTR(2, 1), MDA_MAKE_PTR(65, 1), db_ptr{-1}}) {
    SCOPED_TRACE(bad);
    void *image = nullptr;
    int32_t count = 0;
    db_ptr *parents = nullptr;
    db_ptr other = MDA_NULL_PTR;
    const int results[] = {mda_LockEntity(0, bad, &image),
                           mda_UnlockEntity(0, bad),
                           mda_MarkEntityModified(0, bad),
                           mda_ReadTypeForm(bad, &count, &count),
                           mda__SwapToDisk(0, bad),
                           mda__FreePtr(0, bad),
                           mda_DeepDeleteEntity(0, bad),
                           mda_ReplaceDbptr(0, bad, bad),
                           mda_AddPtr(point, bad, nullptr),
                           mda_DeletePtr(point, bad),
                           mda_ModifyParents(0, 1, &bad, point, point),
                           mda__SetBackPtrs(0, bad),
                           mda_DeleteBackPtrs(0, bad),
                           mda_GetParents(0, bad, &count, &parents),
                           mda_GetNthlevelParents(0, bad, 2, &count, &parents),
                           mda_ReadOrigDbptr(0, bad, &other),
                           mda_WriteOrigDbptr(0, bad, point)};
    EXPECT_THAT(results, testing::Each(MDA_INVALID_PTR));

    mda_GetParentCount(0, bad, &count);
    mda_FindParentByTF(0, bad, Point::kTf, &other);
    const int64_t answers[] = {count,
                               other,
                               mda_IsValidDbptr(bad),
                               mda_IsDeleted(bad),
                               mda_IsTFAParent(Point::kTf, bad),
                               mda_IsTFInList(Point::kTf, 1, &bad)};
    EXPECT_THAT(answers, testing::Each(0));
  }
}

TEST_F(Models, KeepTolerancesByTheFirst31CharactersOfTheirNames) {
  EXPECT_EQ(mda_GetTol2(model, "gap"), std::ldexp(1, -52));
  mda_SetTol2(model, "gap", 0.5);
  mda_SetTol2(model, "gap", 0.25);
  // Cut to 31 characters, this name equals the one looked up below. The tree then holds two
  // tolerances, as the second value of gap replaced the first.
  mda_SetTol2(model, std::string(100, 'n').c_str(), 2);
  EXPECT_EQ(mda_GetTol2(model, "gap"), 0.25);
  EXPECT_EQ(mda_GetTol2(model, std::string(31, 'n').c_str()), 2);
  EXPECT_EQ(mda__Model[model].tol_tree->count, 2);
}

/// What a caller can see of a model's entities and its cache, by number.
std::string stateOf(int model) {
  const MdaModelRec &record = mda__Model[model];
  std::string state;
  // Numbers start at 1, and next_number is the first not yet given out. The sign after the status
  // tells whether the image is in memory.
  for (int64_t number = 1; number < record.next_number; ++number) {
    const MdaDirEntry &entry = dirEntry(MDA_MAKE_PTR(model, number));
    state.append(std::to_string(entry.status)).append(entry.Mloc ? "+ " : "- ");
  }
  state.append("| ").append(std::to_string(record.cache_head));
  state.append(" ").append(std::to_string(record.cache_tail));
  for (int place = 0; place < record.cache_size; ++place) {
    const MdaCacheEntry &cached = record.cache[place];
    // The number alone, without the model, lets the states of two models be compared. Entity 7
    // with previous 2 and next 5 reads 7:2,5.
    state.append(" ").append(std::to_string(MDA_PTR_NUMBER(cached.entity)));
    state.append(":").append(std::to_string(cached.previous));
    state.append(",").append(std::to_string(cached.next));
  }
  return state;
}

TEST_F(Models, InTheSlotOfAnotherKindWorkAsInAFreshOne) {
  // Eight more than MDA_CACHE_SIZE, so a cache of that size cannot hold all the points at once.
  constexpr int kPoints = MDA_CACHE_SIZE + 8;
  for (const int before : kModelKinds) {
    for (const int after : kModelKinds) {
      SCOPED_TRACE(std::to_string(before) + " then " + std::to_string(after));
      const int reused = allocateModel(before);
      createPoint(reused);
      ASSERT_EQ(mda_FreeModel(0, reused), 0);
      // The freed number is given out again, so this model starts in the slot that a model of the
      // first kind has used.
      ASSERT_EQ(allocateModel(after), reused);
      const int fresh = allocateModel(after);
      for (const int each : {reused, fresh}) {
        for (int i = 0; i < kPoints; ++i) createPoint(each, i);
        // Seeded anew for each model, so both go through the same steps.
        std::mt19937 random(20261230);
        for (int step = 0; step < 300; ++step) {
          const db_ptr point = MDA_MAKE_PTR(each, 1 + random() % kPoints);
          const unsigned choice = random();
          void *image = nullptr;
          require(mda_LockEntity(0, point, &image));
          // A choice divisible by 4 locks and unlocks twice, and one divisible by 3 reports the
          // change: 12 does both, 5 neither.
          if (choice % 4 == 0) require(mda_LockEntity(0, point, &image));
          // The image changes even where the unlock does not report it. No total is asserted for
          // x, only that both models end with the same one.
          static_cast<Point *>(image)->x += 100;
          if (choice % 4 == 0) require(mda_UnlockEntity(0, point));
          require(mda_UnlockEntity(choice % 3 ? 0 : MDA_MODIFIED, point));
        }
      }
      // Compared before the points are locked below, as locking may change the cache.
      EXPECT_EQ(stateOf(reused), stateOf(fresh));
      for (int64_t number = 1; number <= kPoints; ++number) {
        const Locked<Point> there(MDA_MAKE_PTR(reused, number));
        const Locked<Point> expected(MDA_MAKE_PTR(fresh, number));
        EXPECT_EQ(there->x, expected->x) << "#" << number;
      }
      ASSERT_EQ(mda_FreeModel(0, fresh), 0);
      ASSERT_EQ(mda_FreeModel(0, reused), 0);
    }
  }
}

class ModelClearing : public ModelKindTest {};
VYX_FOR_EACH_MODEL_KIND(ModelClearing);

TEST_P(ModelClearing, DropsEveryEntityAndKeepsTheSettings) {
  mda_SetTol2(model, "gap", 0.5);
  const db_ptr first = createLabel(model, "shared");
  // With the label these need more than one page of the directory, and dir_last must show a single
  // page after clearing.
  for (int i = 0; i < MDA_PAGE_ENTRIES + 10; ++i) createPoint(model, i, first);
  void *image = nullptr;
  require(mda_LockEntity(0, first, &image));
  // Clearing must cope with an entity that is still locked and with a number already given back,
  // here that of the point with i = 4.
  require(mda__FreePtr(0, first + 5));

  ASSERT_EQ(mda_ClearModel(0, model), 0);
  const MdaModelRec &record = mda__Model[model];
  EXPECT_FALSE(mda_IsValidDbptr(first));
  EXPECT_EQ(record.live_count, 0);
  EXPECT_EQ(record.dir_last, MDA_PAGE_ENTRIES - 1);
  EXPECT_EQ(mda_GetTol2(model, "gap"), 0.5);

  // Numbering starts again at the old label's number, and first + 5, freed above, must come up in
  // its turn.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(createPoint(model, i), first + i);
  // The label that had this number was referred to by all the old points, and the new point must
  // not inherit them as parents.
  EXPECT_THAT(parentsOf(first), IsEmpty());
  const Locked<Point> point(first + 1);
  EXPECT_EQ(point->x, 1);
  EXPECT_EQ(record.entity_lists->count[point->header.tfi], 50);
}

}  // namespace
}  // namespace vyx::testkit
