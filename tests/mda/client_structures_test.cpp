// A long random run in which a client's side table, list sets and back pointers stay live through
// every operation that changes a model: creation onto new and reserved numbers, deletion with each
// of its options, deep deletion, renumbering, duplication, origins and clearing. A reference model
// of chained points says what each client structure holds after every step, and the debug checks
// must find nothing wrong. VYX_CLIENT_SEED and VYX_CLIENT_STEPS choose a longer run by hand.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "debug_output.h"
#include "tests/mda/client_set.h"

namespace vyx::testkit {
namespace {

using namespace sample;

std::vector<db_ptr> sorted(std::vector<db_ptr> entities);

class ClientRun {
 public:
  struct Entity {
    double x;
    db_ptr next;
    db_ptr orig;
  };

  ClientRun(int model, std::mt19937 &random, std::string file)
      : model_(model), random_(random), file_(std::move(file)) {
    require(mda_AllocateAppData2(MDA_APPDATA_ZERO, sizeof(uint64_t), model_, &table_));
    for (ClientSet &lists : sets_) {
      require(mda_AllocateEntityList2(0, 3, model_, &lists.set));
      lists.lists.resize(3);
      lists.cursors.resize(3);
    }
  }

  ~ClientRun() {
    for (ClientSet &lists : sets_) mda_FreeEntityList(lists.set);
    mda_FreeAppData(table_);
  }

  int model() const { return model_; }

  void step(ClientRun &other) {
    const db_ptr entity = anyEntity();
    const bool grow = live_.size() < 60;
    if (entity && below(300) == 0) return saveAndRestore();
    if (entity && below(40) == 0) return copyInto(other, entity);
    switch (entity ? below(13) : 0) {
      case 0: return grow ? create() : remove(entity);
      case 1: return reserved_.empty() ? create() : createOnReserved();
      case 2: return rewrite(entity);
      case 3:
      case 4: return remove(entity);
      case 5: return deepDelete(entity);
      case 6: return renumber(entity);
      case 7: return writeOrigin(entity);
      case 8: return duplicate(entity);
      case 9: return tag(entity);
      case 10:
      case 11: return listStep(entity);
      default: return below(40) == 0 ? clear() : check(entity);
    }
  }

  /// What can be seen cheaply: counts, the side table and the client's lists.
  void checkClientStructures() {
    EXPECT_EQ(mda__Model[model_].live_count, std::ssize(live_));
    for (db_ptr number = MDA_MAKE_PTR(model_, 1); number < next_; ++number) {
      uint64_t value = ~uint64_t{0};
      require(mda_ReadAppData(table_, number, &value));
      const auto expected = tags_.find(number);
      EXPECT_EQ(value, expected == tags_.end() ? 0 : expected->second) << MDA_PTR_NUMBER(number);
    }
    for (ClientSet &expected : sets_) {
      MdaEntityListSet &set = *expected.set;
      for (int list = 0; list < set.n_lists; ++list) {
        const std::vector<db_ptr> &members = expected.lists[list];
        ASSERT_EQ(set.count[list], std::ssize(members));
        EXPECT_EQ(set.cursor[list], expected.cursors[list]);
        EXPECT_EQ(set.last[list], members.empty() ? MDA_NULL_PTR : members.back());
        const db_ptr cursor = std::exchange(set.cursor[list], set.first[list]);
        std::vector<db_ptr> listed;
        for (db_ptr next = 0; mda_CycleEntityList(&set, list, &next) == 0;) {
          listed.push_back(next);
          if (listed.size() > members.size()) break;
        }
        set.cursor[list] = cursor;
        EXPECT_EQ(listed, members);
      }
    }
  }

  /// Every entity, its parents, and what the debug checks say of the model.
  void checkModel() {
    std::vector<db_ptr> expected;
    for (const auto &[number, entity] : live_) {
      expected.push_back(number);
      check(number);
    }
    EXPECT_EQ(entitiesOf(model_), expected);
    for (const db_ptr number : reserved_) EXPECT_FALSE(mda_IsValidDbptr(number));
    EXPECT_EQ(debugOutputOf([&] {
                EXPECT_EQ(mda_DbgCheckModel(0, model_), 0);
                EXPECT_EQ(mda_DbgCheckBackPtrs(0, model_), 0);
              }),
              "");
    checkClientStructures();
  }

 private:
  int below(size_t limit) { return static_cast<int>(random_() % limit); }

  db_ptr anyEntity() {
    return live_.empty() ? MDA_NULL_PTR : std::next(live_.begin(), below(live_.size()))->first;
  }

  db_ptr anyChild() { return below(3) ? anyEntity() : MDA_NULL_PTR; }

  /// The number that the model hands out next: the one freed last, else a new one.
  db_ptr takeNumber() {
    db_ptr number = next_;
    if (free_.empty()) {
      ++next_;
    } else {
      number = free_.back();
      free_.pop_back();
    }
    tags_.erase(number);  // A number handed out again starts clean.
    return number;
  }

  std::vector<db_ptr> parents(db_ptr child) const {
    std::vector<db_ptr> found;
    for (const auto &[number, entity] : live_) {
      if (entity.next == child) found.push_back(number);
    }
    return found;
  }

  /// An entity goes away: its number is freed or kept reserved, and it leaves the client's lists.
  void forget(db_ptr entity, bool keep_reserved) {
    live_.erase(entity);
    tags_.erase(entity);
    (keep_reserved ? reserved_ : free_).push_back(entity);
    for (ClientSet &lists : sets_) lists.remove(entity);
  }

  void check(db_ptr entity) {
    const Entity &expected = live_.at(entity);
    {
      const Locked<Point> point(entity);
      EXPECT_EQ(point->header.own, entity);
      EXPECT_EQ(point->header.orig, expected.orig);
      EXPECT_EQ(point->x, expected.x);
      EXPECT_EQ(point->next, expected.next);
    }
    std::vector<db_ptr> recorded = parentsOf(entity);
    std::ranges::sort(recorded);
    EXPECT_EQ(recorded, parents(entity)) << MDA_PTR_NUMBER(entity);
  }

  void create() {
    const db_ptr number = takeNumber();
    const Entity entity = {static_cast<double>(below(1000)), anyChild(), number};
    ASSERT_EQ(createPoint(model_, entity.x, entity.next), number);
    live_[number] = entity;
  }

  void createOnReserved() {
    const size_t chosen = below(reserved_.size());
    db_ptr number = reserved_[chosen];
    reserved_.erase(reserved_.begin() + static_cast<ptrdiff_t>(chosen));
    void *image = nullptr;
    require(mda_AllocateEntity2(MDA_USE_DBPTR, model_, Point::kTf, &image, &number));
    const Entity entity = {static_cast<double>(below(1000)), anyChild(), number};
    auto &point = *static_cast<Point *>(image);
    point.x = entity.x;
    setReference(&point, point.next, entity.next);
    require(mda_UnlockEntity(MDA_MODIFIED, number));
    live_[number] = entity;
  }

  void rewrite(db_ptr entity) {
    Entity &expected = live_.at(entity);
    expected = {static_cast<double>(below(1000)), anyChild(), expected.orig};
    change<Point>(entity, [&](Point &point) {
      point.x = expected.x;
      require(mda_ModifyPtr(entity, expected.next, &point.next));
    });
  }

  /// A client that deletes a referenced entity makes its parents refer to nothing.
  void cutParents(const std::vector<db_ptr> &parents) {
    for (const db_ptr parent : parents) {
      if (!live_.contains(parent)) continue;  // It referred to itself.
      change<Point>(parent, [](Point &point) { point.next = MDA_NULL_PTR; });
      live_.at(parent).next = MDA_NULL_PTR;
    }
  }

  /// Takes an entity away for a while: its parents and its record of them wait for its return.
  static constexpr int kDetach = MDA_KEEP_RESERVED | MDA_KEEP_PARENT_RECORD | MDA_IGNORE_PARENTS;

  void remove(db_ptr entity) {
    constexpr int kOptions[] = {0,
                                MDA_KEEP_RESERVED,
                                MDA_IGNORE_PARENTS,
                                MDA_IGNORE_PARENTS | MDA_KEEP_PARENT_RECORD,
                                MDA_KEEP_IMAGE,
                                MDA_KEEP_IMAGE | MDA_IGNORE_PARENTS | MDA_KEEP_RESERVED,
                                kDetach};
    const int options = kOptions[below(std::size(kOptions))];
    const std::vector<db_ptr> referring = parents(entity);
    if (!referring.empty() && !(options & MDA_IGNORE_PARENTS)) {
      EXPECT_EQ(mda__FreePtr(options, entity), MDA_HAS_PARENTS);
      EXPECT_THAT(takeErrors(), ElementsAre(MDA_HAS_PARENTS));
      return;
    }
    void *image = dirEntry(entity).Mloc;
    require(mda__FreePtr(options, entity));
    EXPECT_FALSE(mda_IsValidDbptr(entity));
    if (options & MDA_KEEP_IMAGE && image) {
      // The image is the caller's now, whole.
      EXPECT_EQ(static_cast<Point *>(image)->x, live_.at(entity).x);
      require(mda_FreeEntity(0, image));
    }
    forget(entity, options & MDA_KEEP_RESERVED);
    // Otherwise the parents keep referring to the number, which comes back to life later.
    if (options != kDetach) cutParents(referring);
  }

  void deepDelete(db_ptr entity) {
    constexpr int kOptions[] = {0, MDA_IGNORE_PARENTS, MDA_DELETE_ALL_CHILDREN};
    const int options = kOptions[below(std::size(kOptions))];
    require(mda_DeepDeleteEntity(options, entity));
    std::set<db_ptr> doomed;
    deepDelete(entity, options, doomed);
  }

  void deepDelete(db_ptr entity, int options, std::set<db_ptr> &doomed) {
    if (parents(entity).size() > 1 && !(options & (MDA_IGNORE_PARENTS | MDA_DELETE_ALL_CHILDREN))) {
      return;
    }
    for (const db_ptr parent : parents(entity)) live_.at(parent).next = MDA_NULL_PTR;
    doomed.insert(entity);
    const db_ptr child = std::exchange(live_.at(entity).next, MDA_NULL_PTR);
    // A reserved number is passed over, and its parent with it goes without cutting the reference.
    if (child && live_.contains(child) && !doomed.contains(child)) {
      const bool all = options & MDA_DELETE_ALL_CHILDREN;
      // The reference being cut counted among the child's parents.
      if (all || parents(child).size() < 1) deepDelete(child, all ? options : 0, doomed);
    }
    forget(entity, false);
  }

  void renumber(db_ptr entity) {
    db_ptr number = MDA_NULL_PTR;
    if (!reserved_.empty() && below(3) == 0) {
      number = reserved_.back();
      reserved_.pop_back();
    } else {
      require(mda_ReserveEntity2(0, model_, &number));
      ASSERT_EQ(number, takeNumber());
    }
    const auto tag = tags_.find(entity);
    const std::optional<uint64_t> kept =
        tag == tags_.end() ? std::nullopt : std::optional(tag->second);
    require(mda_ReplaceDbptr(0, entity, number));

    Entity moved = live_.at(entity);
    if (moved.orig == entity) moved.orig = number;
    forget(entity, false);
    if (kept) tags_[entity] = *kept;  // The old number keeps its records until handed out again.
    live_[number] = moved;

    // The moved entity may refer to its old number itself.
    const std::vector<db_ptr> referring = parents(entity);
    const std::vector<db_ptr> recorded = parentsOf(entity);
    EXPECT_EQ(sorted(recorded), referring);
    require(
        mda_ModifyParents(0, static_cast<int>(recorded.size()), recorded.data(), entity, number));
    for (const db_ptr parent : referring) live_.at(parent).next = number;
  }

  void writeOrigin(db_ptr entity) {
    const int options = below(2) ? MDA_FORCE_ORIG : 0;
    const db_ptr origin = below(4) ? anyEntity() : MDA_MAKE_PTR(model_ % MDA_MAX_MODELS + 1, 7);
    require(mda_WriteOrigDbptr(options, entity, origin));
    Entity &expected = live_.at(entity);
    if (options & MDA_FORCE_ORIG || expected.orig == entity) expected.orig = origin;
    db_ptr read = MDA_NULL_PTR;
    require(mda_ReadOrigDbptr(0, entity, &read));
    EXPECT_EQ(read, expected.orig);
  }

  void duplicate(db_ptr entity) {
    void *copy = nullptr;
    require(mda_DuplicateEntity2(0, model_, Locked<Point>(entity).get(), &copy));
    const auto &header = *static_cast<MdaEntityHdr *>(copy);
    EXPECT_EQ(header.own, MDA_MAKE_PTR(model_, 0));
    EXPECT_EQ(header.orig, live_.at(entity).orig);
    const db_ptr number = takeNumber();
    db_ptr created = MDA_NULL_PTR;
    require(mda_CreateEntity(MDA_SET_BACKPTRS, copy, &created));
    ASSERT_EQ(created, number);
    live_[number] = live_.at(entity);
  }

  /// A deep copy into another model of the same schema, with every reference followed.
  void copyInto(ClientRun &target, db_ptr entity) {
    // A reference to a number that is only reserved cannot be followed.
    std::set<db_ptr> reached;
    for (db_ptr next = entity; next && reached.insert(next).second;) {
      if (!live_.contains(next)) return;
      next = live_.at(next).next;
    }
    void *copy = nullptr;
    require(mda_CopyEntity2(MDA_COPY_REGISTER, target.model_, nullptr, Locked<Point>(entity).get(),
                            &copy));
    const db_ptr number = static_cast<MdaEntityHdr *>(copy)->own;
    require(mda_UnlockEntity(0, number));
    std::map<db_ptr, db_ptr> copies;
    ASSERT_EQ(number, copyInto(target, entity, copies));
    for (auto &[source, made] : copies) {
      Entity &copied = target.live_.at(made);
      if (copied.next) copied.next = copies.at(copied.next);
    }
  }

  db_ptr copyInto(ClientRun &target, db_ptr source, std::map<db_ptr, db_ptr> &copies) {
    if (const auto found = copies.find(source); found != copies.end()) return found->second;
    const db_ptr copy = copies[source] = target.takeNumber();
    const Entity &original = live_.at(source);
    target.live_[copy] = original;
    if (original.next) copyInto(target, original.next, copies);
    return copy;
  }

  /// A save into a file and a restore into the cleared model keep every entity under its number.
  /// The numbers between them come back reserved, and the client's records and lists empty. The
  /// file holds no origins, so each entity is its own.
  void saveAndRestore() {
    // A reference beyond the last entity would name a number that the restored model never had.
    const db_ptr last = std::prev(live_.end())->first;
    for (const auto &[number, entity] : live_) {
      if (entity.next > last) return;
    }
    require(mda_SaveModel(MDA_OVERWRITE, file_.c_str(), 1, &model_));
    const std::map<db_ptr, Entity> saved = live_;
    clear();
    require(mda_RestoreModel(0, file_.c_str(), 1, &model_));
    live_ = saved;
    for (auto &[number, entity] : live_) entity.orig = number;
    next_ = last + 1;
    for (db_ptr number = MDA_MAKE_PTR(model_, 1); number < next_; ++number) {
      if (!live_.contains(number)) reserved_.push_back(number);
    }
  }

  void tag(db_ptr entity) {
    const uint64_t value = random_() | 1;
    require(mda_WriteAppData(table_, entity, &value));
    tags_[entity] = value;
  }

  void listStep(db_ptr entity) {
    ClientSet &expected = sets_[below(std::size(sets_))];
    const int list = below(expected.lists.size());
    switch (below(4)) {
      case 0:
        if (expected.listOf(entity) < 0) {
          require(mda_AddToEntityList(expected.set, list, entity));
          if (expected.lists[list].empty()) expected.cursors[list] = entity;
          expected.lists[list].push_back(entity);
        }
        return;
      case 1:
        require(mda_RemoveFromEntityList(expected.set, list, entity));
        if (expected.listOf(entity) == list) expected.remove(entity);
        return;
      case 2: {
        db_ptr next = MDA_NULL_PTR;
        const db_ptr cursor = expected.cycle(list);
        EXPECT_EQ(mda_CycleEntityList(expected.set, list, &next), cursor ? 0 : MDA_END_OF_LIST);
        EXPECT_EQ(next, cursor);
        return;
      }
      default: expected.set->cursor[list] = expected.set->first[list]; expected.rewind(list);
    }
  }

  void clear() {
    require(mda_ClearModel(0, model_));
    live_.clear();
    tags_.clear();
    free_.clear();
    reserved_.clear();
    next_ = MDA_MAKE_PTR(model_, 1);
    for (ClientSet &lists : sets_) {
      for (auto &members : lists.lists) members.clear();
      std::ranges::fill(lists.cursors, MDA_NULL_PTR);
    }
  }

  int model_;
  std::mt19937 &random_;
  std::string file_;
  MdaAppData *table_ = nullptr;
  ClientSet sets_[2];
  std::map<db_ptr, Entity> live_;
  std::map<db_ptr, uint64_t> tags_;  ///< The side table, for every number that holds a value.
  std::vector<db_ptr> free_;
  std::vector<db_ptr> reserved_;
  db_ptr next_ = MDA_MAKE_PTR(model_, 1);
};

std::vector<db_ptr> sorted(std::vector<db_ptr> entities) {
  std::ranges::sort(entities);
  return entities;
}

unsigned long long fromEnvironment(const char *name, unsigned long long fallback) {
  const char *text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

using ClientStructures = ModelKindTest;
VYX_FOR_EACH_MODEL_KIND(ClientStructures);

TEST_P(ClientStructures, SayWhatTheReferenceSaysAfterEveryStep) {
  const auto seed = static_cast<unsigned>(fromEnvironment("VYX_CLIENT_SEED", 7));
  const auto steps = static_cast<long long>(fromEnvironment("VYX_CLIENT_STEPS", 3000));
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed + static_cast<unsigned>(GetParam()));
  // A second model of another kind runs at the same time, and receives copies.
  ClientRun runs[] = {
      {model, random, dir.path("first.sav")},
      {allocateModel(GetParam() ^ MDA_MEMORY_ONLY), random, dir.path("second.sav")}};
  for (long long i = 0; i < steps; ++i) {
    const int chosen = static_cast<int>(random() % 2);
    ClientRun &run = runs[chosen];
    SCOPED_TRACE(testing::Message() << "step " << i << " in model " << run.model());
    ASSERT_NO_FATAL_FAILURE(run.step(runs[1 - chosen]));
    for (ClientRun &each : runs) ASSERT_NO_FATAL_FAILURE(each.checkClientStructures());
    EXPECT_THAT(takeErrors(), IsEmpty());
    for (ClientRun &each : runs) {
      if (i % 100 == 99) {
        ASSERT_NO_FATAL_FAILURE(each.checkModel());
      }
    }
    if (testing::Test::HasFailure()) return;
  }
  for (ClientRun &each : runs) each.checkModel();
}

}  // namespace
}  // namespace vyx::testkit
