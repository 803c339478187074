// A long random run against a reference model in which an entity is just a list of items.

#include <algorithm>
#include <map>
#include <random>

#include "testkit/model_test.h"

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

  explicit Reference(int model) : next_(MDA_MAKE_PTR(model, 1)) {}

  db_ptr takeNumber() {
    if (free_.empty()) return next_++;
    const db_ptr number = free_.back();
    free_.pop_back();
    return number;
  }

  void add(db_ptr number, Entity entity) {
    entity.listed_at = clock_++;
    entities[number] = std::move(entity);
  }

  void remove(db_ptr entity) {
    entities.erase(entity);
    free_.push_back(entity);
  }

  std::vector<db_ptr> parents(db_ptr child) const {
    std::vector<db_ptr> found;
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

  void deepDelete(db_ptr number) {
    if (parents(number).size() > 1) return;
    redirect(number, MDA_NULL_PTR);
    Entity &entity = entities.at(number);
    const bool has_subentity = entity.tf == Composite::kTf;
    for (size_t i = has_subentity ? 1 : 0; i < entity.items.size(); ++i) {
      if (entity.items[i].child) deepDelete(entity.items[i].child);
      entity.items[i].child = MDA_NULL_PTR;
    }
    remove(number);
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

 private:
  db_ptr next_;
  std::vector<db_ptr> free_;
  int clock_ = 0;
};

class RandomRun : public ModelKindTest {
 protected:
  int below(size_t limit) { return static_cast<int>(random_() % limit); }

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

  void createEntity() {
    const db_ptr number = reference_.takeNumber();
    Reference::Entity expected = {kTypes[below(std::size(kTypes))], number, 0, {}};
    const int options = below(2) ? MDA_DEFAULT_FIELDS : 0;
    void *image = nullptr;
    db_ptr entity = MDA_NULL_PTR;
    if (below(2)) {
      require(mda_AllocateEntity2(options, model, expected.tf, &image, &entity));
      rewrite(static_cast<MdaEntityHdr *>(image), expected.items);
      require(mda_UnlockEntity(0, entity));
    } else {
      require(mda_MallocEntity2(options, model, expected.tf, &image));
      rewrite(static_cast<MdaEntityHdr *>(image), expected.items);
      require(mda_CreateEntity(MDA_SET_BACKPTRS, image, &entity));
    }
    ASSERT_EQ(entity, number);
    reference_.add(number, expected);
  }

  void copyEntity(db_ptr entity) {
    void *copy = nullptr;
    require(
        mda_CopyEntity2(MDA_COPY_REGISTER, model, Reference::filter, Locked(entity).get(), &copy));
    const db_ptr number = static_cast<MdaEntityHdr *>(copy)->own;
    require(mda_UnlockEntity(0, number));
    std::map<db_ptr, db_ptr> copies;
    ASSERT_EQ(number, reference_.deepCopy(entity, copies));
  }

  static void redirectParents(db_ptr from, db_ptr to) {
    const std::vector<db_ptr> parents = parentsOf(from);
    require(mda_ModifyParents(0, static_cast<int>(parents.size()), parents.data(), from, to));
  }

  void renumber(db_ptr entity) {
    db_ptr number = MDA_NULL_PTR;
    require(mda_ReserveEntity2(0, model, &number));
    ASSERT_EQ(number, reference_.takeNumber());
    require(mda_ReplaceDbptr(0, entity, number));
    redirectParents(entity, number);

    Reference::Entity moved = reference_.entities.at(entity);
    if (moved.orig == entity) moved.orig = number;
    reference_.remove(entity);
    reference_.add(number, moved);
    reference_.redirect(entity, number);
  }

  void deleteEntity(db_ptr entity) {
    if (!reference_.parents(entity).empty()) {
      ASSERT_EQ(mda__FreePtr(0, entity), MDA_HAS_PARENTS);
      mpm_ClearStack(0);
      redirectParents(entity, MDA_NULL_PTR);
      reference_.redirect(entity, MDA_NULL_PTR);
    }
    require(mda__FreePtr(0, entity));
    reference_.remove(entity);
  }

  void step(size_t population) {
    const db_ptr entity = anyEntity();
    const bool grow = reference_.entities.size() < population;
    switch (entity ? below(8) : 0) {
      case 0:
      case 1: return grow ? createEntity() : deleteEntity(entity);
      case 2:
        if (grow) return copyEntity(entity);
        [[fallthrough]];
      case 3: require(mda_DeepDeleteEntity(0, entity)); return reference_.deepDelete(entity);
      case 4: return renumber(entity);
      case 5: return check(entity);
      default:
        return rewrite(Locked(entity, MDA_MODIFIED).get(), reference_.entities[entity].items);
    }
  }

  void check(db_ptr entity) {
    const Reference::Entity &expected = reference_.entities.at(entity);
    const Locked image(entity);
    ASSERT_EQ(image->tf, expected.tf);
    EXPECT_EQ(image->own, entity);
    EXPECT_EQ(image->orig, expected.orig);
    for (int i = 0; const Item &item : expected.items) {
      const Fields fields = fieldsOf(image.get(), i++);
      for (const int16_t *field : fields.shorts) EXPECT_EQ(*field, item.number);
      for (const int32_t *field : fields.ints) EXPECT_EQ(*field, item.number);
      for (const double *field : fields.doubles) EXPECT_EQ(*field, item.number);
      for (char **field : fields.texts) EXPECT_STREQ(*field, item.text.c_str());
      EXPECT_EQ(*fields.child, item.child);
    }
    std::vector<db_ptr> parents = parentsOf(entity);
    std::ranges::sort(parents);
    EXPECT_EQ(parents, reference_.parents(entity));
  }

  void checkModel() {
    const MdaModelRec &record = mda__Model[model];
    std::vector<db_ptr> live;
    int resident = 0;
    for (const auto &[number, entity] : reference_.entities) {
      live.push_back(number);
      resident += dirEntry(number).Mloc != nullptr;
      EXPECT_EQ(dirEntry(number).status & MDA_STATUS_LOCK_COUNT, 0u);
    }
    ASSERT_EQ(entitiesOf(model), live);
    EXPECT_EQ(record.live_count, std::ssize(live));
    EXPECT_TRUE(!record.cache || resident <= MDA_CACHE_SIZE) << resident;
    for (const db_ptr entity : live) check(entity);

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
    EXPECT_THAT(takeErrors(), IsEmpty());
  }

 private:
  std::mt19937 random_{20 + static_cast<unsigned>(GetParam())};
  Reference reference_{model};
};
VYX_FOR_EACH_MODEL_KIND(RandomRun);

TEST_P(RandomRun, AgreesWithTheReferenceModel) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const size_t population = round % 5 == 4 ? 5 : 150;  // Few entities make many cycles.
    for (int i = 0; i < 1000; ++i) ASSERT_NO_FATAL_FAILURE(step(population));
    checkModel();
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace vyx::testkit
