#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

using namespace sample;

class Storage : public ModelKindTest {};
VYX_FOR_EACH_MODEL_KIND(Storage);

TEST_P(Storage, KeepsMoreEntitiesThanTheCacheHolds) {
  std::vector<db_ptr> parents;
  for (int i = 0; i < 100; ++i) {
    const db_ptr parent = createParent(model, {createLabel(model, std::to_string(i)), 0});
    change<Arrays>(parent, [&](Arrays &arrays) {
      arrays.grid[1][2] = i;
      setText(&arrays, arrays.names[1], std::string(i, 'n'));
    });
    parents.push_back(parent);
  }
  flushCache(model);
  for (int i = 0; i < 100; ++i) {
    const Locked<Arrays> parent(parents[i]);
    EXPECT_EQ(parent->grid[1][2], i);
    EXPECT_EQ(parent->names[0], nullptr);
    EXPECT_EQ(parent->names[1], std::string(i, 'n'));
    EXPECT_EQ(Locked<Label>(parent->children[0])->text, std::to_string(i));
    EXPECT_THAT(parentsOf(parent->children[0]), ElementsAre(parents[i]));
  }
  for (const db_ptr parent : parents) EXPECT_EQ(mda_DeepDeleteEntity(0, parent), 0);
  EXPECT_THAT(entitiesOf(model), IsEmpty());
}

}  // namespace
}  // namespace vyx::testkit
