/*
 * Checks which callbacks a model runs for creations, changes and deletions, in what order, and
 * what a callback may do to the entity it is told about. The first fixture turns events into a
 * short log such as "C1 M1", which a test takes and compares after each group of calls; an
 * optional reaction acts from inside the callback. The second fixture runs random steps on two
 * models, one with callbacks and one without, and requires the same results from both. Numbers in
 * the expected logs follow from the order of creation, so adding a creation to a test shifts the
 * later ones.
 */
#include <algorithm>
#include <random>

#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

using namespace sample;

/// Logs each event as its initial and the entity's number, then does what a test has set.
class EntityEvents : public ModelKindTest {
 protected:
  // The log and the reaction are static and outlive a test. A reaction left over could refer to
  // locals of a finished test, so both are reset before a callback is set.
  EntityEvents() {
    log_.clear();
    reaction = [](int, db_ptr) {};
    for (const int event : {MDA_EVENT_MODIFIED, MDA_EVENT_DELETED, MDA_EVENT_CREATED}) {
      require(mda_SetCallBack(0, model, event, record));
    }
  }

  static int record(int event, db_ptr *entity) {
    // The event's value indexes the letters, so a creation of entity 2 is logged as "C2". Event 0
    // gives "?", which one test uses to mark a second callback.
    log_ += (log_.empty() ? "" : " ") + ("?MDC"[event] + std::to_string(MDA_PTR_NUMBER(*entity)));
    reaction(event, *entity);
    return 0;
  }

  // Empties the log as it reads it, so each check covers only the events since the last one.
  static std::string takeLog() { return std::exchange(log_, ""); }

  // Registers a ready image, in contrast to createPoint, whose entity is announced at its final
  // unlock.
  db_ptr registerPoint(int options) const {
    void *image = nullptr;
    db_ptr entity = MDA_NULL_PTR;
    require(mda_MallocEntity2(0, model, Point::kTf, &image));
    require(mda_CreateEntity(options, image, &entity));
    return entity;
  }

  void renumber(db_ptr entity) const {
    db_ptr number = MDA_NULL_PTR;
    require(mda_ReserveEntity2(0, model, &number));
    require(mda_ReplaceDbptr(0, entity, number));
  }

  // Static because the callback is a plain function without access to the fixture object.
  static inline std::function<void(int event, db_ptr entity)> reaction;

 private:
  static inline std::string log_;
};
VYX_FOR_EACH_MODEL_KIND(EntityEvents);

TEST_P(EntityEvents, AnAllocationIsAnnouncedAtItsFirstFinalUnlock) {
  void *image = nullptr;
  db_ptr entity = MDA_NULL_PTR;
  require(mda_AllocateEntity2(0, model, Point::kTf, &image, &entity));
  // The allocation still holds its own lock, so this unlock is not the final one and announces
  // nothing.
  Locked<Point>(entity, MDA_MODIFIED)->x = 1;
  EXPECT_EQ(takeLog(), "");
  // The final unlock reports the creation only, even though it says that the entity was modified.
  require(mda_UnlockEntity(MDA_MODIFIED, entity));
  EXPECT_EQ(takeLog(), "C1");
  EXPECT_EQ(Locked<Point>(entity)->x, 1);
  EXPECT_EQ(takeLog(), "");
  // One unlock can cause two events, and the change is announced before the deletion.
  Locked<Point>(entity, MDA_MODIFIED | MDA_DELETE)->x = 2;
  EXPECT_EQ(takeLog(), "M1 D1");

  // Left unlocked, the entity has had no final unlock yet. The creation is announced when the next
  // lock, taken just to read, is released.
  require(mda_AllocateEntity2(MDA_LEAVE_UNLOCKED, model, Point::kTf, &image, &entity));
  EXPECT_EQ(takeLog(), "");
  EXPECT_EQ(Locked(entity)->own, entity);
  EXPECT_EQ(takeLog(), "C1");
}

TEST_P(EntityEvents, ARegistrationIsAnnouncedAtOnce) {
  const db_ptr unlocked = registerPoint(MDA_SET_BACKPTRS);
  const db_ptr locked = registerPoint(MDA_KEEP_LOCKED);
  EXPECT_EQ(takeLog(), "C1 C2");
  EXPECT_EQ(Locked(unlocked)->own, unlocked);
  // An entity registered with its lock kept counts as modified, so even an unlock without options
  // announces a change.
  require(mda_UnlockEntity(0, locked));
  EXPECT_EQ(takeLog(), "M2");
}

TEST_P(EntityEvents, CopiesBeginParentsFirstAndDeletionsEndWithThem) {
  // The root is number 3 and refers to 2, which refers to 1. Point 4 becomes its second child and
  // 5 is a parent of the root.
  const db_ptr root = createParent(model, {createPoint(model, 0, createPoint(model)), 0});
  change<Arrays>(root, [&](Arrays &e) { setReference(&e, e.children[1], createPoint(model)); });
  createPoint(model, 0, root);
  // Drops the events of the setup.
  takeLog();

  void *copy = nullptr;
  require(mda_CopyEntity2(MDA_COPY_REGISTER, model, nullptr, Locked(root).get(), &copy));
  // The copies of 3, 2, 1 and 4 become 6, 7, 8 and 9. Each copy is created before the copies of
  // its children and reported as modified once they are done, except 6, which gets no such event.
  EXPECT_EQ(takeLog(), "C6 C7 C8 M8 M7 C9 M9");
  require(mda_DeepDeleteEntity(0, root));
  // The outside parent 5 loses its reference first. Then children go before the entities that
  // refer to them, and the root comes last.
  EXPECT_EQ(takeLog(), "M5 D1 D2 D4 D3");
}

TEST_P(EntityEvents, RenumberingIsAnnouncedUnderTheOldNumberAndClearingNotAtAll) {
  renumber(createPoint(model));
  require(mda_ClearModel(0, model));
  createPoint(model);
  // Moving entity 1 to number 2 gives "M1 D1". The last "C1" shows that clearing the model makes
  // numbering start again.
  EXPECT_EQ(takeLog(), "C1 M1 D1 C1");
}

TEST_P(EntityEvents, CallbacksRunInOrderOfRegistrationAndMayRemoveOneAnother) {
  // Logs through the same function but as event 0, which tells its calls from those of the
  // callback set by the fixture.
  const MdaEventCallback other = [](int, db_ptr *entity) { return record(0, entity); };
  require(mda_SetCallBack(0, model, MDA_EVENT_CREATED, other));
  require(mda_SetCallBack(0, model, MDA_EVENT_CREATED, record));
  createPoint(model);
  // Removes one registration only, the earliest. The later one stays behind the other callback, so
  // "?2" now comes before "C2".
  require(mda_ClearCallBack(0, model, MDA_EVENT_CREATED, record));
  createPoint(model);
  EXPECT_EQ(takeLog(), "C1 ?1 C1 ?2 C2");

  // The first callback to run removes itself and the one after it, which must then not be called,
  // hence "?3" alone.
  reaction = [&](int, db_ptr) {
    require(mda_ClearCallBack(0, model, MDA_EVENT_CREATED, other));
    require(mda_ClearCallBack(0, model, MDA_EVENT_CREATED, record));
  };
  createPoint(model);
  EXPECT_EQ(takeLog(), "?3");
  EXPECT_EQ(mda_ClearCallBack(0, model, MDA_EVENT_CREATED, record), MDA_CALLBACK_NOT_FOUND);
}

TEST_P(EntityEvents, ACallbackMayUseItsEntityWithoutFurtherAnnouncements) {
  // Changes and flushes the entity from inside its own event, the case in which an image could be
  // dropped or announced again while the library is still working on it.
  reaction = [&](int, db_ptr entity) {
    Locked<Point>(entity, MDA_MODIFIED)->x += 1;
    flushCache(model);
  };
  const db_ptr allocated = createPoint(model);
  Locked<Point>(allocated, MDA_MODIFIED)->y = 1;
  const db_ptr registered = registerPoint(0);
  renumber(createPoint(model));
  EXPECT_EQ(takeLog(), "C1 M1 C2 C3 M3 D3");

  const MdaModelRec &record = mda__Model[model];
  // Each event adds 1 to x. The first point has had two events, the registered one a single event,
  // and the renumbered one three, ending up as number 4, which is registered + 2.
  for (const auto &[entity, x] : {std::pair(allocated, 2), {registered, 1}, {registered + 2, 3}}) {
    EXPECT_EQ(Locked<Point>(entity)->x, x);
    // The flush inside the callback must not leave an entity in the cache twice or drop it. A
    // model without a cache has nothing to count.
    EXPECT_EQ(std::ranges::count(record.cache, record.cache + record.cache_size, entity,
                                 &MdaCacheEntry::entity),
              record.cache ? 1 : 0);
  }
  require(mda__FreePtr(0, allocated));
  EXPECT_EQ(takeLog(), "D1");
}

TEST_P(EntityEvents, ACallbackMayChangeTheTypeOfANewEntity) {
  // The new entity changes lists while its creation is still being announced. Both entities must
  // end up in list 0, in order of creation, with nothing left in list 1.
  reaction = [](int, db_ptr entity) { require(mda_SetTF(Locked(entity).get(), Empty::kTf)); };
  const db_ptr allocated = createPoint(model);
  const db_ptr registered = registerPoint(0);
  const MdaEntityListSet &lists = *mda__Model[model].entity_lists;
  EXPECT_THAT(std::vector(lists.count, lists.count + 2), ElementsAre(2, 0));
  EXPECT_EQ(lists.first[0], allocated);
  EXPECT_EQ(lists.last[0], registered);
}

TEST_P(EntityEvents, ACallbackMayDeleteItsEntity) {
  // Runs for the deletion event as well, so the entity is deleted again while its deletion is
  // being announced. That inner call succeeds and logs nothing.
  reaction = [](int, db_ptr entity) { require(mda__FreePtr(0, entity)); };
  createPoint(model);
  registerPoint(MDA_SET_BACKPTRS);
  // The second entity gets number 1 again, so the first one had released it completely.
  EXPECT_EQ(takeLog(), "C1 D1 C1 D1");
  EXPECT_THAT(entitiesOf(model), IsEmpty());
  EXPECT_EQ(mda__Model[model].live_count, 0);
}

/// Two models of one kind that take the same steps, one with a callback for every event that does
/// nothing, so that whatever a model does differently while nobody listens shows.
class UnheardEntities : public LibraryTest, public testing::WithParamInterface<int> {
 protected:
  // Does nothing, but its presence makes the model go through the announcements.
  static int ignore(int, db_ptr *) { return 0; }

  UnheardEntities() {
    for (const int event : {MDA_EVENT_MODIFIED, MDA_EVENT_DELETED, MDA_EVENT_CREATED}) {
      require(mda_SetCallBack(0, heard, event, ignore));
    }
  }

  /// What a caller can see of a number in a model.
  static std::string stateOf(int model, int64_t number) {
    const MdaModelRec &record = mda__Model[model];
    // Must come before the directory is indexed, since numbers from next_number on have not been
    // handed out.
    if (number >= record.next_number) return "unused";
    const MdaDirEntry &entry =
        record.dir_pages[number / MDA_PAGE_ENTRIES][number % MDA_PAGE_ENTRIES];
    std::string state = std::to_string(entry.status) + " " + std::to_string(entry.tf);
    // The cast holds because the test creates points only.
    if (entry.Mloc) state += " x=" + std::to_string(static_cast<const Point *>(entry.Mloc)->x);
    return state;
  }

  // Both models are allocated before the constructor's body runs, which needs heard to set its
  // callbacks.
  const int quiet = allocateModel(GetParam());
  const int heard = allocateModel(GetParam());
};

INSTANTIATE_TEST_SUITE_P(, UnheardEntities,
                         testing::Values(MDA_MEMORY_ONLY, MDA_MEMORY_ONLY | MDA_NO_DELAYED_WRITE),
                         modelKindName);

TEST_P(UnheardEntities, AreLockedAndUnlockedAsHeardOnesAre) {
  constexpr int kUnlockOptions[] = {0,
                                    MDA_MODIFIED,
                                    MDA_FORCE_UNLOCK,
                                    MDA_MODIFIED | MDA_FORCE_UNLOCK,
                                    MDA_INVALIDATE,
                                    MDA_MODIFIED | MDA_INVALIDATE,
                                    MDA_DELETE};
  std::mt19937 random(20261229);
  // Until the first allocation this makes number 1 the only choice. Later the range runs up to
  // next_number itself, so calls on an unused number are tried too.
  int64_t numbers = 1;
  for (int step = 0; step < 4000; ++step) {
    const int64_t number = 1 + static_cast<int64_t>(random() % numbers);
    const int options = kUnlockOptions[random() % std::size(kUnlockOptions)];
    // Makes one call on each model and compares status and errors. The errors of the first call
    // are taken before the second, so that they are not mixed. A failed assertion leaves only this
    // lambda, not the test.
    const auto both = [&](auto call) {
      const int quiet_status = call(quiet);
      const std::vector<int> quiet_errors = takeErrors();
      const int heard_status = call(heard);
      ASSERT_EQ(quiet_status, heard_status) << "step " << step;
      ASSERT_EQ(quiet_errors, takeErrors()) << "step " << step;
    };
    switch (random() % 4) {
      case 0:
        both([&](int model) {
          void *image = nullptr;
          db_ptr entity = MDA_NULL_PTR;
          // The modified bit drawn for unlocking serves here as a coin toss for leaving the entity
          // unlocked.
          const int status = mda_AllocateEntity2(options & MDA_MODIFIED ? MDA_LEAVE_UNLOCKED : 0,
                                                 model, Point::kTf, &image, &entity);
          if (!status) static_cast<Point *>(image)->x = step;
          return status;
        });
        numbers = mda__Model[quiet].next_number;
        break;
      case 1:
        both([&](int model) {
          void *image = nullptr;
          const int status = mda_LockEntity(0, MDA_MAKE_PTR(model, number), &image);
          // The step is written into the image so that a change kept by one model and lost by the
          // other shows in the comparison.
          if (image) static_cast<Point *>(image)->x = step;
          return status;
        });
        break;
      case 2:
        both([&](int model) { return mda_UnlockEntity(options, MDA_MAKE_PTR(model, number)); });
        break;
      default:
        both([&](int model) { return mda_MarkEntityModified(0, MDA_MAKE_PTR(model, number)); });
    }
    ASSERT_EQ(stateOf(quiet, number), stateOf(heard, number)) << "step " << step;
    // Each step compares the number it drew. Every hundredth step, 40 times in all, compares all
    // the numbers handed out.
    for (int64_t each = 1; step % 100 == 0 && each < numbers; ++each) {
      ASSERT_EQ(stateOf(quiet, each), stateOf(heard, each)) << "step " << step << ", #" << each;
    }
    ASSERT_EQ(mda__Model[quiet].live_count, mda__Model[heard].live_count) << "step " << step;
  }
}

}  // namespace
}  // namespace vyx::testkit
