// The generic copy against the loop of lock, copy, create and unlock that it stands for, and a copy
// that needs no walk over references against one that takes it.

#include <map>
#include <random>
#include <regex>

#include <vyx/map.h>

#include "testkit/model_test.h"
#include "tests/mda/debug_output.h"

namespace vyx::testkit {
namespace {

using namespace sample;

using GenericCopyOfEveryKind = ModelTest;

/// An entity's dump without the numbers of models, so that copies in two models can be compared.
std::string dumpWithoutModels(db_ptr entity) {
  const std::string dump = debugOutputOf([&] { EXPECT_EQ(mda_DbgDumpEntity(0, entity), 0); });
  return std::regex_replace(std::regex_replace(dump, std::regex("#[0-9]+:"), "#:"),
                            std::regex("\\(0x[0-9A-Fa-f]+\\)"), "()");
}

/// Entities of the types whose fields lie in the image and of some whose fields do not, with
/// random values, each reference null or to an earlier entity at even odds.
class RandomEntities {
 public:
  RandomEntities(int model, uint32_t seed) : model_(model), random_(seed) {}

  db_ptr next() {
    const db_ptr made = make();
    made_.push_back(made);
    return made;
  }

 private:
  db_ptr make() {
    switch (random_() % 6) {
      case 0: return create<Empty>(model_);
      case 1:
        return create<Point>(model_, [&](Point &point) {
          point = {point.header, value(), value(), value(), 0};
          setReference(&point, point.next, earlier());
        });
      case 2: return createLabel(model_, "label " + std::to_string(value()));
      case 3:
        return create<Scalars>(model_, [&](Scalars &s) {
          s.letter = static_cast<char>('a' + random_() % 26);
          s.medium = static_cast<int32_t>(random_() % 1000);
          s.angle = value();
          std::snprintf(s.code, sizeof s.code, "c%d", static_cast<int>(random_() % 100));
          if (random_() % 2) setText(&s, s.text, "text " + std::to_string(value()));
          setReference(&s, s.point, earlier());
        });
      case 4:
        return create<Composite>(model_, [&](Composite &c) {
          c.id = static_cast<int32_t>(random_() % 1000);
          c.origin.y = value();
          setReference(&c, c.origin.next, earlier());
          setReference(&c, c.other, earlier());
        });
      default: return createParent(model_, {earlier(), earlier()});
    }
  }

  double value() { return static_cast<double>(random_() % 4096) / 8; }

  db_ptr earlier() {
    if (made_.empty() || random_() % 2) return MDA_NULL_PTR;
    return made_[random_() % made_.size()];
  }

  int model_;
  std::mt19937 random_;
  std::vector<db_ptr> made_;
};

/// Whether two models hold the same entities under the same numbers.
void expectSameEntities(int ours_model, int theirs_model, size_t sources) {
  const std::vector<db_ptr> ours = entitiesOf(ours_model);
  const std::vector<db_ptr> theirs = entitiesOf(theirs_model);
  ASSERT_EQ(ours.size(), theirs.size());
  EXPECT_GT(ours.size(), sources * 3 / 2);  // Many copies took along what they reach.
  for (size_t i = 0; i < ours.size(); ++i) {
    ASSERT_EQ(MDA_PTR_NUMBER(ours[i]), MDA_PTR_NUMBER(theirs[i]));
    EXPECT_EQ(dumpWithoutModels(ours[i]), dumpWithoutModels(theirs[i])) << i;
  }
}

/// Makes a table in which every type of a DDF maps by the generic copy into a model, with commit.
void enableGenericCopies(MapInfo &info, DdfRecord *ddf, int target) {
  ASSERT_EQ(map_InitMapInfo(0, &info), 0);
  ASSERT_EQ(map_CreateTable(0, &info.table), 0);
  ASSERT_EQ(map_DefineGenericMappings(MAP_GENERIC_COPY, info.table, ddf), 0);
  for (int tfi = 0; tfi < ddf->n_entities; ++tfi) {
    const std::string name = std::string(ddf->ent_names[tfi]) + " copy";
    ASSERT_EQ(
        map_EnableMapping(0, info.table, name.c_str(), MAP_MODEL, target, MAP_COMMIT, MAP_END), 0);
  }
}

/// Wants every reference copied, as no filter does, but makes the copy take the walk.
int wantsEverything(db_ptr /*reference*/, db_ptr * /*target*/) { return 1; }

TEST_F(GenericCopyOfEveryKind, CopiesWithoutTheWalkWhatTheWalkCopies) {
  RandomEntities random(model, 20261230);
  const int plain = allocateModel();
  const int walked = allocateModel();
  std::vector<db_ptr> sources;
  for (int i = 0; i < 400; ++i) sources.push_back(random.next());
  for (const db_ptr source : sources) {
    void *image = nullptr;
    ASSERT_EQ(mda_LockEntity(0, source, &image), 0);
    for (const auto &[target, filter] :
         {std::pair{plain, MdaCopyFilter{}}, {walked, wantsEverything}}) {
      void *copy = nullptr;
      db_ptr created = MDA_NULL_PTR;
      ASSERT_EQ(mda_CopyEntity2(0, target, filter, image, &copy), 0);
      ASSERT_EQ(mda_CreateEntity(MDA_SET_BACKPTRS, copy, &created), 0);
    }
    ASSERT_EQ(mda_UnlockEntity(0, source), 0);
  }
  expectSameEntities(plain, walked, sources.size());
}

TEST_F(GenericCopyOfEveryKind, MakesWhatTheHandWrittenLoopMakes) {
  RandomEntities random(model, 20261229);
  std::vector<db_ptr> sources;
  for (int i = 0; i < 400; ++i) sources.push_back(random.next());
  const int dispatched = allocateModel();
  const int by_hand = allocateModel();

  MapInfo info = {};
  ASSERT_NO_FATAL_FAILURE(enableGenericCopies(info, ddf(), dispatched));

  for (const db_ptr source : sources) {
    ASSERT_EQ(map_DispatchEntity(source, &info), 0);
    void *image = nullptr;
    void *copy = nullptr;
    db_ptr created = MDA_NULL_PTR;
    ASSERT_EQ(mda_LockEntity(0, source, &image), 0);
    ASSERT_EQ(mda_CopyEntity2(0, by_hand, nullptr, image, &copy), 0);
    ASSERT_EQ(mda_CreateEntity(MDA_SET_BACKPTRS, copy, &created), 0);
    ASSERT_EQ(mda_UnlockEntity(0, source), 0);
  }
  ASSERT_EQ(map_DeleteTable(0, info.table), 0);

  // Both made the same copies in the same order, so that they have the same numbers.
  expectSameEntities(dispatched, by_hand, sources.size());
}

/// What a lock or an unlock of a model's entities can change: the directory entries of every
/// number, and the order of the places in the cache.
std::vector<int64_t> stateOf(int model) {
  const MdaModelRec &record = mda__Model[model];
  std::vector<int64_t> state = {record.live_count, record.next_number};
  for (int64_t number = 1; number < record.next_number; ++number) {
    const MdaDirEntry &entry =
        record.dir_pages[number / MDA_PAGE_ENTRIES][number % MDA_PAGE_ENTRIES];
    // A memory-only model keeps its stored copy at an address of its own.
    const int64_t stored = record.cache ? entry.Dloc : entry.Dloc != 0;
    state.insert(state.end(), {entry.Mloc != nullptr, stored, entry.tf, entry.status});
  }
  for (int16_t place = record.cache ? record.cache_head : -1; place >= 0;
       place = record.cache[place].next) {
    state.push_back(MDA_PTR_NUMBER(record.cache[place].entity));
  }
  return state;
}

/// Of each target model, the random choices of its callback, which are the same for both.
std::map<int, std::mt19937> choices;

/// Now and then reads or modifies an earlier entity of the model while an entity is created, which
/// moves the places of the cache and may evict or store other entities.
int touchAnother(int /*event*/, db_ptr *entity) {
  const int model = MDA_PTR_MODEL(*entity);
  std::mt19937 &random = choices[model];
  const auto number = static_cast<int64_t>(random() % (2 * MDA_PTR_NUMBER(*entity)));
  const db_ptr other = MDA_MAKE_PTR(model, number);
  if (number == 0 || number >= MDA_PTR_NUMBER(*entity) || !mda_IsValidDbptr(other)) return 0;
  void *image = nullptr;
  if (const int status = mda_LockEntity(0, other, &image)) return status;
  return mda_UnlockEntity(random() % 2 ? MDA_MODIFIED : 0, other);
}

class GenericCopyInto : public ModelKindTest {};
VYX_FOR_EACH_MODEL_KIND(GenericCopyInto);

TEST_P(GenericCopyInto, LeavesTheModelAsTheLoopThatAlsoLocksTheCopyLeavesIt) {
  // A commit of the copy may skip the lock of its walk over references only where that lock would
  // change nothing, so a loop that always takes it must leave each target just the same. The
  // sources refer to nothing, so that each copy is one entity.
  std::mt19937 order(20261231);
  std::vector<db_ptr> sources;
  for (int i = 0; i < 300; ++i) {
    sources.push_back(order() % 2 ? createPoint(model, i) : createLabel(model, std::to_string(i)));
  }
  const int dispatched = allocateModel(GetParam());
  const int by_hand = allocateModel(GetParam());
  for (const int target : {dispatched, by_hand}) {
    choices[target].seed(20261231);
    ASSERT_EQ(mda_SetCallBack(0, target, MDA_EVENT_CREATED, touchAnother), 0);
  }

  MapInfo info = {};
  ASSERT_NO_FATAL_FAILURE(enableGenericCopies(info, ddf(), dispatched));

  for (const db_ptr source : sources) {
    ASSERT_EQ(map_DispatchEntity(source, &info), 0);
    void *image = nullptr;
    void *copy = nullptr;
    db_ptr created = MDA_NULL_PTR;
    ASSERT_EQ(mda_LockEntity(0, source, &image), 0);
    ASSERT_EQ(mda_CopyEntity2(0, by_hand, nullptr, image, &copy), 0);
    ASSERT_EQ(mda_UnlockEntity(0, source), 0);
    ASSERT_EQ(mda_CreateEntity(MDA_SET_BACKPTRS, copy, &created), 0);
    ASSERT_EQ(mda_LockEntity(0, created, &image), 0);
    ASSERT_EQ(mda_UnlockEntity(0, created), 0);
    ASSERT_EQ(MDA_PTR_NUMBER(info.output), MDA_PTR_NUMBER(created));
    ASSERT_EQ(stateOf(dispatched), stateOf(by_hand)) << MDA_PTR_NUMBER(created);

    // Reads in between leave some other entity the one that the cache used last.
    if (order() % 3 == 0) {
      const auto number = static_cast<int64_t>(1 + order() % MDA_PTR_NUMBER(created));
      for (const int target : {dispatched, by_hand}) {
        if (!mda_IsValidDbptr(MDA_MAKE_PTR(target, number))) continue;
        ASSERT_EQ(mda_LockEntity(0, MDA_MAKE_PTR(target, number), &image), 0);
        ASSERT_EQ(mda_UnlockEntity(0, MDA_MAKE_PTR(target, number)), 0);
      }
    }
  }
  ASSERT_EQ(map_DeleteTable(0, info.table), 0);
}

}  // namespace
}  // namespace vyx::testkit
