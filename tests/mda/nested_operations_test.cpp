// Random runs in which the event callbacks change the models themselves, as a translator's
// callbacks may: inside the announcement of one entity they create, change, retype, renumber and
// delete others or the announced one, in its model or in another, and now and then clear a whole
// model. Whatever they do, the numbers that are live, their values, the count of live entities,
// the model's lists and the free chain must say the same after every step as a reference kept by
// the test. VYX_NESTED_SEED and VYX_NESTED_STEPS choose a longer run by hand.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "full_disk.h"
#include "random_choices.h"
#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

using namespace sample;

/// The types that an entity takes in turn. Every image is made as a Point, which is the largest of
/// them, and its value lies beyond the fields of the others, so that it survives a change of type.
constexpr int32_t kTypes[] = {Point::kTf, Label::kTf, Empty::kTf};

class NestedRun;

/// What the runs of the models that a test drives at once share.
struct Runs {
  explicit Runs(uint32_t seed) : random(seed) {}

  NestedRun &of(db_ptr entity) const;

  Random random;
  std::vector<NestedRun *> all;
  int depth = 0;          // Of the step that is running; 0 for a step of the test itself.
  bool walking = false;   // While a walk runs, the callbacks do nothing.
  bool checking = false;  // While the models are compared, nothing is to be announced.
};
Runs *runs = nullptr;

/// Drives one model and keeps its reference. The callbacks of any model may act on any.
class NestedRun {
 public:
  explicit NestedRun(int model) : model_(model), random_(runs->random) {
    runs->all.push_back(this);
    for (const int event : {MDA_EVENT_CREATED, MDA_EVENT_MODIFIED, MDA_EVENT_DELETED}) {
      require(mda_SetCallBack(0, model, event, recordEvent));
      require(mda_SetCallBack(0, model, event, actInside));
    }
  }
  ~NestedRun() {
    for (const int event : {MDA_EVENT_CREATED, MDA_EVENT_MODIFIED, MDA_EVENT_DELETED}) {
      mda_ClearCallBack(0, model_, event, recordEvent);
      mda_ClearCallBack(0, model_, event, actInside);
    }
    std::erase(runs->all, this);
  }

  int model() const { return model_; }

  /// Steps of the test, after which the models are not compared, as while a disk is full.
  static void runUnchecked(int steps) {
    for (int step = 0; step < steps; ++step) {
      const auto count = static_cast<int>(runs->all.size());
      runs->all[count == 1 ? 0 : runs->random.below(count)]->act(0, MDA_NULL_PTR);
      takeErrors();
    }
  }

  /// A step of the test, then a look at every model.
  static void run(int steps) {
    for (int step = 0; step < steps; ++step) {
      const auto count = static_cast<int>(runs->all.size());
      runs->all[count == 1 ? 0 : runs->random.below(count)]->act(0, MDA_NULL_PTR);
      takeErrors();
      runs->checking = true;
      for (NestedRun *each : runs->all) each->check(step);
      runs->checking = false;
      if (testing::Test::HasFailure()) return;
    }
  }

 private:
  /// Forgets what each deletion announces, and remembers its value for a renumbering.
  static int recordEvent(int event, db_ptr *entity) {
    // Every step has announced all that it did by its end.
    if (runs->checking) ADD_FAILURE() << "event " << event << " of " << MDA_PTR_NUMBER(*entity);
    NestedRun &run = runs->of(*entity);
    if (event == MDA_EVENT_DELETED && run.values_.contains(*entity)) {
      run.erased_[*entity] = run.values_[*entity];
      run.values_.erase(*entity);
    }
    return 0;
  }

  /// Now and then does one more step inside an announcement, in this model or in another.
  static int actInside(int event, db_ptr *entity) {
    if (runs->walking || runs->checking || runs->depth >= 2 || !runs->random.chance(35)) return 0;
    NestedRun &announcer = runs->of(*entity);
    const auto count = static_cast<int>(runs->all.size());
    NestedRun &run = count == 1 ? announcer : *runs->all[runs->random.below(count)];
    // A deletion that is being announced is under way; the entity is left to it.
    const bool offer = &run == &announcer && event != MDA_EVENT_DELETED;
    run.act(runs->depth + 1, offer ? *entity : MDA_NULL_PTR);
    return 0;
  }

  /// A live entity of the reference, or now and then the one being announced.
  db_ptr pick(db_ptr announced) {
    if (announced != MDA_NULL_PTR && random_.chance(30)) return announced;
    if (values_.empty()) return MDA_NULL_PTR;
    auto chosen = values_.begin();
    std::advance(chosen, random_.below(static_cast<int>(values_.size())));
    return chosen->first;
  }

  double nextValue() { return ++last_value_; }

  void act(int depth, db_ptr announced) {
    const int saved_depth = std::exchange(runs->depth, depth);
    const int choice = values_.size() < 40 ? random_.below(12) : 3 + random_.below(9);
    switch (choice) {
      case 0: allocate(false); break;
      case 1: allocate(true); break;
      case 2: createPrepared(); break;
      case 3:
      case 4: erase(pick(announced)); break;
      case 5: eraseAtUnlock(pick(announced)); break;
      case 6: retype(pick(announced)); break;
      case 7: renumber(pick(announced)); break;
      case 8:
      case 9: modify(pick(announced)); break;
      case 10: reserve(); break;
      default:
        if (depth == 0 && random_.chance(50)) {
          walk();
        } else if (random_.chance(depth > 0 ? 25 : 5)) {
          clear();
        }
        break;
    }
    runs->depth = saved_depth;
  }

  /// An entity made locked, whose creation is announced at its unlock.
  void allocate(bool reserved) {
    db_ptr entity = MDA_NULL_PTR;
    if (reserved && mda_ReserveEntity2(0, model_, &entity)) return;
    Point *point = nullptr;
    const int options = reserved ? MDA_USE_DBPTR : 0;
    if (mda_AllocateEntity2(options, model_, Point::kTf, slotOf(point), &entity)) return;
    point->y = values_[entity] = nextValue();
    mda_UnlockEntity(MDA_MODIFIED, entity);
  }

  /// An image made first and then registered, whose creation is announced at once.
  void createPrepared() {
    Point *point = nullptr;
    if (mda_MallocEntity2(0, model_, Point::kTf, slotOf(point))) return;
    const double value = point->y = nextValue();
    db_ptr entity = MDA_NULL_PTR;
    if (mda_CreateEntity(0, point, &entity)) {
      mda_FreeEntity(0, point);
      return;
    }
    // Unless the callbacks have deleted it, or given its number to another already.
    if (mda_IsValidDbptr(entity) && !values_.contains(entity)) values_[entity] = value;
  }

  void erase(db_ptr entity) {
    if (entity == MDA_NULL_PTR) return;
    const int options = random_.oneOf({0, MDA_KEEP_RESERVED, MDA_IGNORE_PARENTS});
    mda__FreePtr(options, entity);
  }

  void eraseAtUnlock(db_ptr entity) {
    void *image = nullptr;
    if (entity != MDA_NULL_PTR && mda_LockEntity(0, entity, &image) == 0) {
      mda_UnlockEntity(MDA_DELETE, entity);
    }
  }

  void retype(db_ptr entity) {
    void *image = nullptr;
    if (entity == MDA_NULL_PTR || mda_LockEntity(0, entity, &image)) return;
    mda_SetTF(image, random_.oneOf(kTypes));
    mda_UnlockEntity(0, entity);
  }

  void modify(db_ptr entity) {
    Point *point = nullptr;
    if (entity == MDA_NULL_PTR || mda_LockEntity(0, entity, slotOf(point))) return;
    point->y = values_[entity] = nextValue();
    mda_UnlockEntity(MDA_MODIFIED, entity);
  }

  void renumber(db_ptr entity) {
    db_ptr target = MDA_NULL_PTR;
    if (entity == MDA_NULL_PTR || mda_ReserveEntity2(0, model_, &target)) return;
    erased_.erase(entity);
    const int clears = clears_;
    if (mda_ReplaceDbptr(0, entity, target) == 0 && clears == clears_ && erased_.contains(entity)) {
      values_[target] = erased_[entity];
    }
  }

  void reserve() {
    db_ptr entity = MDA_NULL_PTR;
    mda_ReserveEntity2(0, model_, &entity);
  }

  /// Clears the model, and mostly starts it again with a few entities.
  void clear() {
    if (mda_ClearModel(0, model_)) return;
    values_.clear();
    ++clears_;
    for (int count = random_.below(4); count > 0; --count) allocate(false);
  }

  /// Walks one of the model's lists with its cursor and gives each entity a type, mostly its own,
  /// as a client that tidies up its entities does. The walk meets each member once, in order.
  void walk() {
    MdaEntityListSet &lists = *mda__Model[model_].entity_lists;
    const int list = random_.below(lists.n_lists);
    std::vector<db_ptr> members;
    for (db_ptr member = lists.first[list]; member != MDA_NULL_PTR;) {
      members.push_back(member);
      MdaListLink links = {};
      require(mda_ReadAppData(lists.links, member, &links));
      member = links.next;
    }
    runs->walking = true;
    std::vector<db_ptr> met;
    lists.cursor[list] = lists.first[list];
    for (db_ptr entity = MDA_NULL_PTR; mda_CycleEntityList(&lists, list, &entity) == 0;) {
      met.push_back(entity);
      if (met.size() > members.size()) break;
      // Where a disk is full, a lock or an unlock may fail to store.
      void *image = nullptr;
      if (mda_LockEntity(0, entity, &image)) continue;
      const int32_t type =
          random_.chance(70) ? static_cast<MdaEntityHdr *>(image)->tf : random_.oneOf(kTypes);
      EXPECT_EQ(mda_SetTF(image, type), 0);
      mda_UnlockEntity(0, entity);
    }
    runs->walking = false;
    EXPECT_EQ(met, members) << "list " << list;
  }

  /// Compares the model with the reference, and its lists, counts and chains with one another.
  void check(int step) {
    SCOPED_TRACE(testing::Message() << "step " << step << " in model " << model_);
    const MdaModelRec &record = mda__Model[model_];
    std::set<db_ptr> live, deleted;
    for (int64_t number = 1; number < record.next_number; ++number) {
      const db_ptr entity = MDA_MAKE_PTR(model_, number);
      if (mda_IsValidDbptr(entity)) live.insert(entity);
      if (mda_IsDeleted(entity)) deleted.insert(entity);
    }
    std::set<db_ptr> expected;
    for (const auto &[entity, value] : values_) expected.insert(entity);
    ASSERT_EQ(live, expected);
    EXPECT_EQ(record.live_count, std::ssize(live));

    for (const auto &[entity, value] : values_) {
      Point *point = nullptr;
      ASSERT_EQ(mda_LockEntity(0, entity, slotOf(point)), 0);
      EXPECT_EQ(point->header.own, entity);
      EXPECT_EQ(point->header.tf, dirEntry(entity).tf);
      EXPECT_EQ(point->y, value) << MDA_PTR_NUMBER(entity);
      EXPECT_EQ(mda_UnlockEntity(0, entity), 0);
    }

    // Each list, walked both ways, holds exactly the live entities of its type.
    const MdaEntityListSet &lists = *record.entity_lists;
    std::set<db_ptr> listed;
    for (int list = 0; list < lists.n_lists; ++list) {
      std::vector<db_ptr> members;
      db_ptr previous = MDA_NULL_PTR;
      for (db_ptr member = lists.first[list]; member != MDA_NULL_PTR;) {
        ASSERT_LE(std::ssize(members), lists.count[list]) << "list " << list;
        MdaListLink links = {};
        require(mda_ReadAppData(lists.links, member, &links));
        EXPECT_EQ(links.prev, previous);
        EXPECT_TRUE(live.contains(member)) << MDA_PTR_NUMBER(member);
        EXPECT_EQ(Locked(member)->tfi, list);
        members.push_back(previous = member);
        member = links.next;
      }
      EXPECT_EQ(std::ssize(members), lists.count[list]) << "list " << list;
      EXPECT_EQ(lists.last[list], previous);
      const size_t size = members.size();
      EXPECT_EQ(lists.before_last[list], size > 1 ? members[size - 2] : MDA_NULL_PTR);
      listed.insert(members.begin(), members.end());
    }
    EXPECT_EQ(listed, live);

    // The free chain holds every deleted number once.
    std::set<db_ptr> chained;
    for (int64_t number = record.free_chain; number != 0;
         number = dirEntry(MDA_MAKE_PTR(model_, number)).Dloc) {
      ASSERT_LT(number, record.next_number);
      ASSERT_TRUE(chained.insert(MDA_MAKE_PTR(model_, number)).second) << number;
    }
    EXPECT_EQ(chained, deleted);
  }

  const int model_;
  Random &random_;
  std::map<db_ptr, double> values_;
  std::map<db_ptr, double> erased_;
  double last_value_ = 0;
  int clears_ = 0;
};

NestedRun &Runs::of(db_ptr entity) const {
  return **std::ranges::find(all, MDA_PTR_MODEL(entity), &NestedRun::model);
}

int fromEnvironment(const char *name, int fallback) {
  const char *text = std::getenv(name);
  return text ? std::atoi(text) : fallback;
}

class NestedOperations : public ModelKindTest {};
VYX_FOR_EACH_MODEL_KIND(NestedOperations);

TEST_P(NestedOperations, LeaveTheModelAsTheReferenceSays) {
  const int steps = fromEnvironment("VYX_NESTED_STEPS", 1200);
  if (const int seed = fromEnvironment("VYX_NESTED_SEED", 0)) {
    Runs shared(seed);
    runs = &shared;
    const NestedRun run(model);
    NestedRun::run(steps);
    return;
  }
  // Seed 2 once found a walk that met an entity twice when its type was set to the one it had,
  // seed 7 an entity renumbered after the callbacks had cleared the model and reused its number,
  // and seed 24 a count of live entities that a creation callback which cleared the model and
  // created others had left one too high.
  for (const uint32_t seed : {2, 7, 24}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Runs shared(seed);
    runs = &shared;
    {
      const NestedRun run(model);
      NestedRun::run(steps);
    }
    if (HasFailure()) return;
    require(mda_ClearModel(0, model));
  }
}

/// The same types, with the same layout, in a schema of their own.
DdfRecord *otherSchema() {
  SchemaBuilder schema("other", 1, 0);
  schema.entity("empty", Empty::kTf, {});
  schema.entity("point", Point::kTf,
                {doubleField("x"), doubleField("y"), doubleField("z"), ptrField("next")});
  schema.entity("label", Label::kTf, {vstringField("text")});
  return schema.load();
}

using NestedOperationsInSeveralModels = LibraryTest;

/// Models of each kind, of the same schema and of another, whose callbacks act on one another.
TEST_F(NestedOperationsInSeveralModels, LeaveEachModelAsItsReferenceSays) {
  Runs shared(static_cast<uint32_t>(fromEnvironment("VYX_NESTED_SEED", 1)));
  runs = &shared;
  DdfRecord *other = otherSchema();
  MdaModelParams params = modelParams();
  params.want_backptrs = 0;
  const NestedRun swapping(allocateModel(0));
  const NestedRun memory_only(allocateModel(MDA_MEMORY_ONLY | MDA_NO_DELAYED_WRITE, params));
  const NestedRun writing(allocateModel(MDA_NO_DELAYED_WRITE, modelParams(other)));
  const NestedRun parked(allocateModel(MDA_MEMORY_ONLY, modelParams(other)));
  NestedRun::run(fromEnvironment("VYX_NESTED_STEPS", 1200));
}

/// Models that store their entities, while the disk fills up now and then. The models are
/// compared with their references whenever the disk has room, and nothing that was there is lost.
TEST_F(NestedOperationsInSeveralModels, LoseNothingToADiskThatFillsUp) {
  if (!FullDisk::possible()) GTEST_SKIP() << "This system cannot fill a disk for a test.";
  FullDisk disk(dir);
  // Seed 6 once found a creation that failed to store, whose announced deletion cleared the model
  // and freed the image that the caller was then told was still its own.
  Runs shared(static_cast<uint32_t>(fromEnvironment("VYX_NESTED_SEED", 6)));
  runs = &shared;
  MdaModelParams params = modelParams();
  params.swap_pages = 1;  // So that most transfers reach the file.
  params.swap_page_size = 256;
  const NestedRun delaying(allocateModel(0, params));
  const NestedRun writing(allocateModel(MDA_NO_DELAYED_WRITE, params));
  const int rounds = fromEnvironment("VYX_NESTED_STEPS", 2400) / 80;
  for (int round = 0; round < rounds; ++round) {
    NestedRun::run(40);
    if (HasFailure()) return;
    disk.fill(round % 3 == 2 && FullDisk::possible(true));
    NestedRun::runUnchecked(40);
    disk.free();
  }
  NestedRun::run(40);
}

}  // namespace
}  // namespace vyx::testkit
