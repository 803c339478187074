// The generic copy against the loop of lock, copy, create and unlock that it stands for, and a copy
// that needs no walk over references against one that takes it.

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
  ASSERT_EQ(map_InitMapInfo(0, &info), 0);
  ASSERT_EQ(map_CreateTable(0, &info.table), 0);
  ASSERT_EQ(map_DefineGenericMappings(MAP_GENERIC_COPY, info.table, ddf()), 0);
  for (int tfi = 0; tfi < ddf()->n_entities; ++tfi) {
    const std::string name = std::string(ddf()->ent_names[tfi]) + " copy";
    ASSERT_EQ(
        map_EnableMapping(0, info.table, name.c_str(), MAP_MODEL, dispatched, MAP_COMMIT, MAP_END),
        0);
  }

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

}  // namespace
}  // namespace vyx::testkit
