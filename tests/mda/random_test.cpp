// Long random runs against a reference model in which an entity is just a list of items.
//
// The first drives one model of each kind. The second drives several models of mixed kinds at
// once, with the client's own list sets, unlocks with every option and, where the system allows, a
// disk that fills up and is freed at random moments. VYX_RANDOM_SEED and VYX_RANDOM_STEPS choose
// its seed and its length, for a long run by hand.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "testkit/model_test.h"
#include "tests/mda/client_set.h"
#include "tests/mda/full_disk.h"

namespace vyx::testkit {
namespace {

using namespace sample;

struct Item {
  int number = 0;
  std::string text;
  db_ptr child = MDA_NULL_PTR;
};

/// The fields in which an entity keeps one item. Each number and text is kept in all that suit it.
struct Fields {
  std::vector<int16_t *> shorts;
  std::vector<int32_t *> ints;
  std::vector<double *> doubles;
  std::vector<char **> texts;
  MDA_PTR *child;
};

constexpr int32_t kTypes[] = {Point::kTf,      Scalars::kTf, Arrays::kTf,
                              Structures::kTf, Unions::kTf,  Composite::kTf};
constexpr Value::Tag kTags[] = {Value::kNumber, Value::kText, Value::kStyle, Value::kEntity};
constexpr int kValuesPerItem = std::size(kTags);

Fields fieldsOf(MdaEntityHdr *image, ptrdiff_t i) {
  switch (image->tf) {
    case Point::kTf: {
      auto &e = *reinterpret_cast<Point *>(image);
      return {{}, {}, {&e.x, &e.z}, {}, &e.next};
    }
    case Scalars::kTf: {
      auto &e = *reinterpret_cast<Scalars *>(image);
      return {{&e.little}, {&e.medium, &e.large}, {&e.angle}, {&e.text}, &e.point};
    }
    case Arrays::kTf: {
      auto &e = *reinterpret_cast<Arrays *>(image);
      return {{&e.triples[i][2]},
              {&e.knots[2 * i + 1], &e.extras[i]},
              {&e.grid[i][0], &e.grid[i][2]},
              {&e.names[i]},
              &e.children[i]};
    }
    case Structures::kTf: {
      auto &e = *reinterpret_cast<Structures *>(image);
      return {{&e.loops[i].style.colour, &e.extras[i].colour},
              {&e.cells[i][1].value},
              {},
              {&e.loops[i].style.layer, &e.extras[i].layer},
              &e.loops[i].edges[1]};
    }
    case Unions::kTf: {
      Value *v = reinterpret_cast<Unions *>(image)->values + i * kValuesPerItem;
      return {
          {&v[2].style.colour}, {}, {&v[0].number}, {&v[1].text, &v[2].style.layer}, &v[3].entity};
    }
    default: {
      auto &e = *reinterpret_cast<Composite *>(image);
      return i == 0 ? Fields{{}, {}, {&e.origin.y}, {}, &e.origin.next}
                    : Fields{{}, {&e.id}, {}, {}, &e.other};
    }
  }
}

template <typename T>
void resizeBlock(void *image, T *&field, int count) {
  require(mda_Realloc(0, image, field, count * sizeof(T), slotOf(field)));
}

template <typename T>
void resizeRows(void *image, T **&field, int rows, int columns) {
  require(mda_ReallocArray(0, image, field, sizeof(T), slotOf(field), 2, rows, columns));
}

/// Gives an entity room for `n` items if its type can vary, and returns how many it has.
int resize(MdaEntityHdr *image, int n) {
  if (image->tf == Arrays::kTf) {
    auto &e = *reinterpret_cast<Arrays *>(image);
    e.n = n;
    require(mda_TraverseEntity(MDA_TRAV_REALLOC, image,
                               [](void *, int, int, void *, DdfField *) { return 0; }));
    resizeBlock(image, e.extras, n);
    resizeRows(image, e.triples, n, 3);
  } else if (image->tf == Structures::kTf) {
    auto &e = *reinterpret_cast<Structures *>(image);
    resizeBlock(image, e.loops, n);
    resizeRows(image, e.cells, n, 2);
    resizeBlock(image, e.extras, n);
    for (int i = std::exchange(e.n, n); i < n; ++i) {
      setArray(image, e.loops[i].edges, e.loops[i].n_edges = 2);
    }
  } else if (image->tf == Unions::kTf) {
    auto &e = *reinterpret_cast<Unions *>(image);
    resizeBlock(image, e.values, e.n = n * kValuesPerItem);
    for (int i = 0; i < e.n; ++i) e.values[i].tag = kTags[i % kValuesPerItem];
  } else {
    return image->tf == Composite::kTf ? 2 : 1;
  }
  return n;
}

/// What the database should hold, kept in the plainest way.
class Reference {
 public:
  struct Entity {
    int32_t tf;
    db_ptr orig;
    int listed_at;  // Orders the entities of a list.
    std::vector<Item> items;
  };

  Reference(int model, bool backptrs) : model_(model), backptrs_(backptrs) { clear(); }

  db_ptr takeNumber() {
    if (free_.empty()) return next_++;
    const db_ptr number = free_.back();
    free_.pop_back();
    return number;
  }

  /// Gives back a number that was taken for nothing.
  void returnNumber(db_ptr number) { free_.push_back(number); }

  void add(db_ptr number, Entity entity) {
    entity.listed_at = clock_++;
    entities[number] = std::move(entity);
  }

  /// An entity goes away, and leaves the client's lists.
  void remove(db_ptr entity) {
    entities.erase(entity);
    free_.push_back(entity);
    for (ClientSet &set : sets) set.remove(entity);
  }

  void clear() {
    entities.clear();
    free_.clear();
    next_ = MDA_MAKE_PTR(model_, 1);
    for (ClientSet &set : sets) set.clear();
  }

  /// Without back pointers, no entity has parents.
  std::vector<db_ptr> parents(db_ptr child) const {
    std::vector<db_ptr> found;
    if (!backptrs_) return found;
    for (const auto &[number, entity] : entities) {
      found.insert(found.end(), std::ranges::count(entity.items, child, &Item::child), number);
    }
    return found;
  }

  void redirect(db_ptr from, db_ptr to) {
    for (auto &[number, entity] : entities) {
      for (Item &item : entity.items) item.child = item.child == from ? to : item.child;
    }
  }

  /// Without back pointers, the references to a deleted entity stay, and a cycle is cut where it
  /// comes back to an entity that is being deleted.
  void deepDelete(db_ptr number) {
    std::set<db_ptr> doomed;
    deepDelete(number, doomed);
  }

  /// Shares two children in three, which keeps the copies small.
  static int filter(db_ptr child, db_ptr *replacement) {
    *replacement = child;
    return MDA_PTR_NUMBER(child) % 3 == 0;
  }

  db_ptr deepCopy(db_ptr source, std::map<db_ptr, db_ptr> &copies) {
    if (copies.contains(source)) return copies[source];
    const db_ptr copy = copies[source] = takeNumber();
    add(copy, entities.at(source));
    for (Item &item : entities[copy].items) {
      if (item.child && filter(item.child, &item.child)) item.child = deepCopy(item.child, copies);
    }
    return copy;
  }

  std::map<db_ptr, Entity> entities;
  std::vector<ClientSet> sets;

 private:
  void deepDelete(db_ptr number, std::set<db_ptr> &doomed) {
    if (parents(number).size() > 1) return;
    if (backptrs_) redirect(number, MDA_NULL_PTR);
    doomed.insert(number);
    Entity &entity = entities.at(number);
    const bool has_subentity = entity.tf == Composite::kTf;
    for (size_t i = has_subentity ? 1 : 0; i < entity.items.size(); ++i) {
      // The reference counts among the child's parents until the child is dealt with.
      const db_ptr child = entity.items[i].child;
      if (child && entities.contains(child) && !doomed.contains(child)) deepDelete(child, doomed);
      entity.items[i].child = MDA_NULL_PTR;
    }
    remove(number);
  }

  int model_;
  bool backptrs_;
  db_ptr next_ = MDA_NULL_PTR;
  std::vector<db_ptr> free_;
  int clock_ = 0;
};

/// Errors that a full disk may cause.
bool isDiskError(int status) { return status == DOF_WRITE_ERR || status == DOF_READ_ERR; }

/// Drives one model and its reference. Without a full disk, every call must succeed. With one, a
/// model that swaps may fail a call for want of room, and then nothing changes, except that an
/// unlock that could not store its entity keeps the entity as the client left it.
class ModelRun {
 public:
  ModelRun(int model, std::mt19937 &random, const FullDisk *disk = nullptr)
      : model_(model),
        random_(random),
        disk_(disk),
        backptrs_(mda__Model[model].want_backptrs),
        reference_(model, backptrs_) {}

  ~ModelRun() {
    for (ClientSet &set : reference_.sets) mda_FreeEntityList(set.set);
  }

  int model() const { return model_; }

  /// Gives the client sets of its own, with lists of a few entities each.
  void addClientSets(int count, int lists) {
    for (int i = 0; i < count; ++i) {
      ClientSet &set = reference_.sets.emplace_back();
      require(mda_AllocateEntityList2(0, lists, model_, &set.set));
      set.lists.resize(lists);
      set.cursors.resize(lists);
    }
  }

  /// The steps of one model alone.
  void step(size_t population) {
    const db_ptr entity = anyEntity();
    const bool grow = reference_.entities.size() < population;
    switch (entity ? below(8) : 0) {
      case 0:
      case 1: return grow ? createEntity() : deleteEntity(entity);
      case 2:
        // Without back pointers, deletions leave references that name nothing, which no copy
        // can follow.
        if (grow) return backptrs_ ? copyEntity(entity) : check(entity);
        [[fallthrough]];
      case 3: require(mda_DeepDeleteEntity(0, entity)); return reference_.deepDelete(entity);
      case 4: return renumber(entity);
      case 5: return check(entity);
      default:
        return rewrite(Locked(entity, MDA_MODIFIED).get(), reference_.entities[entity].items);
    }
  }

  /// The steps of a model among others, which also use the client's lists and every option of an
  /// unlock, and may meet a full disk.
  void clientStep(size_t population) {
    const db_ptr entity = anyEntity();
    const bool grow = reference_.entities.size() < population;
    if (below(5000) == 0 && !diskIsFull()) return clear();
    if (below(3) == 0) return listStep();
    if (!entity || below(4) == 0) return grow ? createEntity() : deleteEntity(entity);
    if (below(3) == 0) return unlockStep(entity);
    if (diskIsFull()) return check(entity);
    return step(population);
  }

  /// Compares what can be seen cheaply after every step: counts and the client's lists.
  void checkLists() {
    EXPECT_EQ(mda__Model[model_].live_count, std::ssize(reference_.entities));
    for (const ClientSet &expected : reference_.sets) {
      MdaEntityListSet &set = *expected.set;
      for (int list = 0; list < set.n_lists; ++list) {
        const std::vector<db_ptr> &members = expected.lists[list];
        const size_t size = members.size();
        ASSERT_EQ(set.count[list], std::ssize(members));
        EXPECT_EQ(set.cursor[list], expected.cursors[list]);
        EXPECT_EQ(set.last[list], size > 0 ? members[size - 1] : MDA_NULL_PTR);
        EXPECT_EQ(set.before_last[list], size > 1 ? members[size - 2] : MDA_NULL_PTR);
        const db_ptr cursor = std::exchange(set.cursor[list], set.first[list]);
        std::vector<db_ptr> listed;
        for (db_ptr next = 0; mda_CycleEntityList(&set, list, &next) == 0;) {
          listed.push_back(next);
          if (listed.size() > size) break;
        }
        set.cursor[list] = cursor;
        EXPECT_EQ(listed, members);
      }
    }
  }

  /// Compares every entity, its stored copy, and the model's own lists.
  void checkModel() {
    const MdaModelRec &record = mda__Model[model_];
    std::vector<db_ptr> live;
    for (const auto &[number, entity] : reference_.entities) {
      live.push_back(number);
      EXPECT_EQ(dirEntry(number).status & MDA_STATUS_LOCK_COUNT, 0u);
    }
    ASSERT_EQ(entitiesOf(model_), live);
    EXPECT_EQ(record.live_count, std::ssize(live));
    for (const db_ptr entity : live) check(entity);
    int resident = 0;
    for (const db_ptr entity : live) resident += dirEntry(entity).Mloc != nullptr;
    EXPECT_TRUE(!record.cache || resident <= MDA_CACHE_SIZE) << resident;
    checkLists();

    if (record.cache && !diskIsFull()) {
      // What is read back from the swap file is what was stored.
      flushCache(model_);
      for (int i = 0; i < 5 && !live.empty(); ++i) check(live[below(live.size())]);
    }

    std::ranges::sort(live, {}, [&](db_ptr number) {
      const Reference::Entity &entity = reference_.entities.at(number);
      return std::pair(entity.tf, entity.listed_at);
    });
    std::vector<db_ptr> listed;
    MdaEntityListSet *lists = record.entity_lists;
    for (int list = 0; list < lists->n_lists; ++list) {
      lists->cursor[list] = lists->first[list];
      for (db_ptr next = 0; mda_CycleEntityList(lists, list, &next) == 0;) listed.push_back(next);
    }
    EXPECT_EQ(listed, live);
  }

  void check(db_ptr entity) {
    void *locked = nullptr;
    if (!lock(entity, &locked)) return;
    auto *image = static_cast<MdaEntityHdr *>(locked);
    const Reference::Entity &expected = reference_.entities.at(entity);
    EXPECT_EQ(image->tf, expected.tf);
    EXPECT_EQ(image->own, entity);
    EXPECT_EQ(image->orig, expected.orig);
    if (image->tf == expected.tf) {
      for (int i = 0; const Item &item : expected.items) {
        const Fields fields = fieldsOf(image, i++);
        for (const int16_t *field : fields.shorts) EXPECT_EQ(*field, item.number);
        for (const int32_t *field : fields.ints) EXPECT_EQ(*field, item.number);
        for (const double *field : fields.doubles) EXPECT_EQ(*field, item.number);
        for (char **field : fields.texts) EXPECT_STREQ(*field, item.text.c_str());
        EXPECT_EQ(*fields.child, item.child);
      }
    }
    unlock(entity, 0);
    if (!backptrs_) return;
    std::vector<db_ptr> parents = parentsOf(entity);
    std::ranges::sort(parents);
    EXPECT_EQ(parents, reference_.parents(entity));
  }

 private:
  int below(size_t limit) { return static_cast<int>(random_() % limit); }

  bool diskIsFull() const { return disk_ && disk_->full() && !isMemoryOnly(); }
  bool isMemoryOnly() const { return mda__Model[model_].options & MDA_MEMORY_ONLY; }
  bool writesAtOnce() const { return mda__Model[model_].options & MDA_NO_DELAYED_WRITE; }

  /// Locks an entity, or tells that a full disk prevented that.
  bool lock(db_ptr entity, void **image) {
    const int status = mda_LockEntity(0, entity, image);
    if (status && diskIsFull() && isDiskError(status)) return false;
    require(status);
    return status == 0;
  }

  /// Only an entity that must be stored at its unlock can fail to be, and then it stays resident.
  void unlock(db_ptr entity, int options) {
    const int status = mda_UnlockEntity(options, entity);
    if (status == 0) return;
    EXPECT_TRUE(diskIsFull() && writesAtOnce() && status == DOF_WRITE_ERR) << std::hex << status;
    EXPECT_TRUE(dirEntry(entity).Mloc);
  }

  db_ptr anyEntity() {
    const auto &entities = reference_.entities;
    return entities.empty() ? MDA_NULL_PTR
                            : std::next(entities.begin(), below(entities.size()))->first;
  }

  void writeItem(MdaEntityHdr *image, int index, Item &item) {
    item = {below(30'000), std::string(below(9) ? below(20) : below(5000), 'a' + below(26)),
            below(2) ? anyEntity() : MDA_NULL_PTR};
    const Fields fields = fieldsOf(image, index);
    for (int16_t *field : fields.shorts) *field = static_cast<int16_t>(item.number);
    for (int32_t *field : fields.ints) *field = item.number;
    for (double *field : fields.doubles) *field = item.number;
    for (char **field : fields.texts) {
      if (below(2)) mda_Free(0, image, *field);  // Otherwise the old text is left to the library.
      setText(image, *field, item.text);
    }
    if (MDA_PTR_NUMBER(image->own) == 0) {
      *fields.child = item.child;
    } else {
      require(mda_ModifyPtr(image->own, item.child, fields.child));
    }
  }

  /// Gives an entity another number of items, and one of those that it keeps another value.
  void rewrite(MdaEntityHdr *image, std::vector<Item> &items) {
    const bool fixed = image->tf == Composite::kTf;
    const int wanted = fixed ? 2 : 1 + below(below(20) ? 4 : 40);
    const int old_size = static_cast<int>(items.size());
    for (int i = wanted; i < old_size; ++i) require(mda_DeletePtr(image->own, items[i].child));
    items.resize(resize(image, wanted));

    const int changed = below(items.size());
    for (int i = 0; i < std::ssize(items); ++i) {
      if (i == changed || i >= old_size) writeItem(image, i, items[i]);
    }
  }

  /// Changes the numbers of an image, which is to be given up.
  void scribble(MdaEntityHdr *image, size_t items) {
    for (size_t i = 0; i < items; ++i) {
      const Fields fields = fieldsOf(image, static_cast<ptrdiff_t>(i));
      for (int16_t *field : fields.shorts) *field = -1;
      for (int32_t *field : fields.ints) *field = -1;
      for (double *field : fields.doubles) *field = -1;
    }
  }

  void createEntity() {
    const db_ptr number = reference_.takeNumber();
    Reference::Entity expected = {kTypes[below(std::size(kTypes))], number, 0, {}};
    const int options = below(2) ? MDA_DEFAULT_FIELDS : 0;
    void *image = nullptr;
    db_ptr entity = MDA_NULL_PTR;
    if (below(2) || diskIsFull()) {
      require(mda_AllocateEntity2(options, model_, expected.tf, &image, &entity));
      ASSERT_EQ(entity, number);
      rewrite(static_cast<MdaEntityHdr *>(image), expected.items);
      reference_.add(number, expected);
      unlock(entity, 0);
    } else {
      require(mda_MallocEntity2(options, model_, expected.tf, &image));
      rewrite(static_cast<MdaEntityHdr *>(image), expected.items);
      require(mda_CreateEntity(MDA_SET_BACKPTRS, image, &entity));
      ASSERT_EQ(entity, number);
      reference_.add(number, expected);
    }
  }

  void copyEntity(db_ptr entity) {
    void *copy = nullptr;
    require(
        mda_CopyEntity2(MDA_COPY_REGISTER, model_, Reference::filter, Locked(entity).get(), &copy));
    const db_ptr number = static_cast<MdaEntityHdr *>(copy)->own;
    require(mda_UnlockEntity(0, number));
    std::map<db_ptr, db_ptr> copies;
    ASSERT_EQ(number, reference_.deepCopy(entity, copies));
  }

  void redirectParents(db_ptr from, db_ptr to) {
    if (!backptrs_) return;
    const std::vector<db_ptr> parents = parentsOf(from);
    require(mda_ModifyParents(0, static_cast<int>(parents.size()), parents.data(), from, to));
    reference_.redirect(from, to);
  }

  void renumber(db_ptr entity) {
    db_ptr number = MDA_NULL_PTR;
    require(mda_ReserveEntity2(0, model_, &number));
    ASSERT_EQ(number, reference_.takeNumber());
    require(mda_ReplaceDbptr(0, entity, number));

    Reference::Entity moved = reference_.entities.at(entity);
    if (moved.orig == entity) moved.orig = number;
    reference_.remove(entity);
    reference_.add(number, moved);
    redirectParents(entity, number);
  }

  void deleteEntity(db_ptr entity) {
    if (!reference_.parents(entity).empty()) {
      if (diskIsFull()) return check(entity);
      ASSERT_EQ(mda__FreePtr(0, entity), MDA_HAS_PARENTS);
      mpm_ClearStack(0);
      redirectParents(entity, MDA_NULL_PTR);
    }
    const int status = mda__FreePtr(0, entity);
    if (status && diskIsFull() && isDiskError(status)) {
      EXPECT_TRUE(mda_IsValidDbptr(entity));
      return;
    }
    require(status);
    reference_.remove(entity);
  }

  void clear() {
    require(mda_ClearModel(0, model_));
    reference_.clear();
  }

  /// Rewrites an entity and unlocks it with one of the options.
  void unlockStep(db_ptr entity) {
    const bool orphan = reference_.parents(entity).empty();
    void *image = nullptr;
    if (!lock(entity, &image)) return;
    auto *header = static_cast<MdaEntityHdr *>(image);
    std::vector<Item> &items = reference_.entities.at(entity).items;
    switch (below(5)) {
      case 0: rewrite(header, items); return unlock(entity, MDA_MODIFIED);
      case 1:
      case 2: {
        // Going back to the stored copy, where a model stores at every final unlock.
        scribble(header, items.size());
        const int options = MDA_INVALIDATE | (below(2) ? MDA_MODIFIED : 0);
        if (writesAtOnce()) return unlock(entity, options);
        EXPECT_EQ(mda_UnlockEntity(options, entity), MDA_NOLONGER_SUPPORTED);
        EXPECT_THAT(takeErrors(), ElementsAre(MDA_NOLONGER_SUPPORTED));
        for (Item &item : items) item.number = -1;  // The scribbles stay.
        return unlock(entity, MDA_MODIFIED);
      }
      case 3: {
        void *again = nullptr;
        require(mda_LockEntity(0, entity, &again));
        rewrite(header, items);
        require(mda_UnlockEntity(MDA_MODIFIED, entity));
        return unlock(entity, MDA_FORCE_UNLOCK);
      }
      default: {
        const int status = mda_UnlockEntity(MDA_DELETE | (below(2) ? MDA_MODIFIED : 0), entity);
        if (status && diskIsFull() && isDiskError(status)) return;
        if (!orphan) {
          // It stays, unlocked, and takes its place in the cache.
          EXPECT_EQ(status, MDA_HAS_PARENTS);
          std::vector<int> errors = takeErrors();
          EXPECT_THAT(errors, testing::Contains(MDA_HAS_PARENTS));
          std::erase(errors, MDA_HAS_PARENTS);
          EXPECT_TRUE(errors.empty() || diskIsFull());
          return;
        }
        require(status);
        reference_.remove(entity);
      }
    }
  }

  /// Appends, removes, cycles or rewinds in one of the client's lists.
  void listStep() {
    if (reference_.sets.empty()) return;
    ClientSet &expected = reference_.sets[below(reference_.sets.size())];
    MdaEntityListSet *set = expected.set;
    const int list = below(expected.lists.size());
    const db_ptr entity = anyEntity();
    switch (below(6)) {
      case 0:
      case 1: {
        if (!entity) return;
        if (expected.listOf(entity) < 0) {
          require(mda_AddToEntityList(set, list, entity));
          return expected.append(list, entity);
        }
        const auto append = [&] {
          EXPECT_EQ(mda_AddToEntityList(set, list, entity), MDA_DUPLICATE_ENTLIST_ENTRY);
        };
        const std::string printed = stderrOf(append);
        // The capture goes through a file, which a full disk keeps empty.
        if (!disk_ || !disk_->full()) {
          EXPECT_THAT(printed, HasSubstr("MDA_DUPLICATE_ENTLIST_ENTRY"));
        }
        return;
      }
      case 2: {
        // A member of any list, or an entity of none.
        const std::vector<db_ptr> &members = expected.lists[below(expected.lists.size())];
        const db_ptr chosen =
            members.empty() || below(4) == 0 ? entity : members[below(members.size())];
        if (!chosen) return;
        require(mda_RemoveFromEntityList(set, list, chosen));
        if (expected.listOf(chosen) == list) expected.remove(chosen);
        return;
      }
      case 3:
      case 4: {
        db_ptr next = MDA_NULL_PTR;
        const db_ptr cursor = expected.cycle(list);
        EXPECT_EQ(mda_CycleEntityList(set, list, &next), cursor ? 0 : MDA_END_OF_LIST);
        EXPECT_EQ(next, cursor);
        return;
      }
      default: set->cursor[list] = set->first[list]; expected.rewind(list);
    }
  }

  int model_;
  std::mt19937 &random_;
  const FullDisk *disk_;
  bool backptrs_;
  Reference reference_;
};

class RandomRun : public ModelKindTest {
 protected:
  std::mt19937 random_{20 + static_cast<unsigned>(GetParam())};
  ModelRun run_{model, random_};
};
VYX_FOR_EACH_MODEL_KIND(RandomRun);

TEST_P(RandomRun, AgreesWithTheReferenceModel) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const size_t population = round % 5 == 4 ? 5 : 150;  // Few entities make many cycles.
    for (int i = 0; i < 1000; ++i) ASSERT_NO_FATAL_FAILURE(run_.step(population));
    run_.checkModel();
    EXPECT_THAT(takeErrors(), IsEmpty());
    if (HasFailure()) return;
  }
}

/// A number from the environment, or the default.
unsigned long long fromEnvironment(const char *name, unsigned long long fallback) {
  const char *text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

/// Several models of every kind at once, with the client's lists and a disk that fills up.
class ClientRun : public LibraryTest {
 protected:
  void run(unsigned seed, long long steps) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    FullDisk disk(dir);
    const struct {
      int options;
      bool backptrs;
    } kinds[] = {{0, true},
                 {MDA_NO_DELAYED_WRITE, true},
                 {0, false},
                 {MDA_NO_DELAYED_WRITE, false},
                 {MDA_MEMORY_ONLY, false},
                 {MDA_MEMORY_ONLY | MDA_NO_DELAYED_WRITE, true}};
    std::vector<std::unique_ptr<ModelRun>> runs;
    for (const auto &[options, backptrs] : kinds) {
      MdaModelParams params = modelParams();
      params.want_backptrs = backptrs;
      params.swap_pages = 2;  // So that most transfers reach the file.
      runs.push_back(std::make_unique<ModelRun>(allocateModel(options, params), random, &disk));
      runs.back()->addClientSets(2, 3);
    }

    long long fills = 0, disk_errors = 0;
    for (long long i = 0; i < steps; ++i) {
      ModelRun &run = *runs[random() % runs.size()];
      SCOPED_TRACE(testing::Message() << "step " << i << " in model " << run.model());
      if (FullDisk::possible() && random() % 400 == 0) {
        if (disk.full()) {
          disk.free();
          for (auto &each : runs) ASSERT_NO_FATAL_FAILURE(each->checkModel());
        } else {
          disk.fill(random() % 3 == 0 && FullDisk::possible(true));
          ++fills;
        }
      }
      ASSERT_NO_FATAL_FAILURE(run.clientStep(random() % 8 == 0 ? 8 : 80));
      ASSERT_NO_FATAL_FAILURE(run.checkLists());
      const std::vector<int> errors = takeErrors();
      disk_errors += std::ssize(errors);
      if (!disk.full()) {
        EXPECT_THAT(errors, IsEmpty());
      }
      EXPECT_THAT(errors, testing::Each(testing::AnyOf(DOF_WRITE_ERR, DOF_READ_ERR)));
      if (i % 500 == 499 && !disk.full()) {
        for (auto &each : runs) ASSERT_NO_FATAL_FAILURE(each->checkModel());
      }
      if (HasFailure()) return;
    }
    disk.free();
    for (auto &each : runs) ASSERT_NO_FATAL_FAILURE(each->checkModel());
    EXPECT_THAT(takeErrors(), IsEmpty());
    RecordProperty("seed " + std::to_string(seed),
                   std::to_string(steps) + " steps, " + std::to_string(fills) + " full disks, " +
                       std::to_string(disk_errors) + " errors of the swap file");
  }
};

TEST_F(ClientRun, AgreesWithTheReferenceModel) {
  const auto steps = static_cast<long long>(fromEnvironment("VYX_RANDOM_STEPS", 3000));
  if (std::getenv("VYX_RANDOM_SEED")) {
    return run(static_cast<unsigned>(fromEnvironment("VYX_RANDOM_SEED", 0)), steps);
  }
  // Seeds 1 and 3 once found a deletion that reported a full disk though it had succeeded, seed 1
  // a stale stored copy, and seed 3 an unlock that failed for the eviction of another entity.
  const struct {
    unsigned seed;
    long long steps;
  } cases[] = {{1, steps}, {2, steps}, {3, std::max(steps, 6000LL)}};
  for (const auto &[seed, length] : cases) {
    run(seed, length);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace vyx::testkit
