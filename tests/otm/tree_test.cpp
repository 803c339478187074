#include <bit>
#include <map>
#include <random>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

int compareInts(const void *a, const void *b) {
  return *static_cast<const int *>(a) - *static_cast<const int *>(b);
}

class Tree : public LibraryTest {
 protected:
  ~Tree() override {
    for (OtmTreeHdr *tree : trees_) otm_DeleteTree(0, tree);
  }

  OtmTreeHdr *own(OtmTreeHdr *tree) { return trees_.emplace_back(tree); }

  OtmTreeHdr *treeOf(const std::vector<int> &values, OtmCompare compare = compareInts) {
    OtmTreeHdr *tree = own(otm_CreateTree(0, sizeof(int), compare, 77));
    if (!values.empty()) otm_AddArray(0, tree, static_cast<int>(values.size()), values.data());
    return tree;
  }

 private:
  std::vector<OtmTreeHdr *> trees_;
};

std::vector<int> contents(OtmTreeHdr *tree, int options = 0) {
  int32_t count = 0;
  auto *array = static_cast<int *>(otm_GetArray(options, tree, &count));
  std::vector<int> values(array, array + count);
  vyx_Free(0, array);
  return values;
}

int checkedHeight(const OtmTreeNode *node) {
  if (!node) return 0;
  const int left = checkedHeight(node->left);
  const int right = checkedHeight(node->right);
  EXPECT_EQ(node->balance, right - left);
  EXPECT_LE(std::abs(node->balance), 1);
  return 1 + std::max(left, right);
}

TEST_F(Tree, AgreesWithAnOrderedMapAndNeverMovesAnObject) {
  OtmTreeHdr *tree = treeOf({});
  std::map<int, void *> model;
  std::mt19937 random(1);
  for (int step = 0; step < 200'000 && !HasFailure(); ++step) {
    const int key = static_cast<int>(random() % 1000);
    const auto known = model.find(key);
    ASSERT_EQ(otm_GetObject(OTM_QUIET, tree, &key), known == model.end() ? nullptr : known->second);
    if (random() % 2) {
      void *stored = otm_AddObject(0, tree, &key);
      ASSERT_EQ(model.emplace(key, stored).first->second, stored);
    } else {
      ASSERT_EQ(otm_RemoveObject(0, tree, &key), model.erase(key) ? 0 : OTM_NOTFOUND);
      mpm_ClearStack(0);
    }
    if (step % 500 == 0) {
      checkedHeight(tree->root);
      for (const auto &[value, stored] : model) ASSERT_EQ(otm_CycleTree(0, tree), stored);
      ASSERT_EQ(otm_CycleTree(0, tree), nullptr);
    }
  }
}

int compareFirstByte(const void *a, const void *b) {
  return *static_cast<const unsigned char *>(a) - *static_cast<const unsigned char *>(b);
}

// Objects of every size keep all their bytes through insertions and removals, whether an object
// lies inside its node or after it, and removing a node never touches another one's object.
TEST_F(Tree, KeepsEveryByteOfObjectsOfAnySize) {
  for (const size_t size : {1, 2, 3, 4, 5, 8, 13, 40}) {
    SCOPED_TRACE(size);
    OtmTreeHdr *tree = own(otm_CreateTree(0, size, compareFirstByte, 0));
    std::map<int, std::vector<unsigned char>> model;
    std::mt19937 random(static_cast<unsigned>(size));
    const size_t alignment = std::bit_floor(std::min<size_t>(size, 8));
    for (int step = 0; step < 20'000 && !HasFailure(); ++step) {
      std::vector<unsigned char> object(size);
      for (unsigned char &byte : object) byte = static_cast<unsigned char>(random());
      if (random() % 3) {
        auto *stored = static_cast<unsigned char *>(otm_AddObject(0, tree, object.data()));
        ASSERT_NE(stored, nullptr);
        const auto [entry, added] = model.emplace(object[0], object);
        ASSERT_EQ(std::vector(stored, stored + size), entry->second);
        if (added) {
          EXPECT_EQ(reinterpret_cast<uintptr_t>(stored) % alignment, 0u);
        }
      } else {
        ASSERT_EQ(otm_RemoveObject(0, tree, object.data()),
                  model.erase(object[0]) ? 0 : OTM_NOTFOUND);
        mpm_ClearStack(0);
      }
    }
    ASSERT_EQ(tree->count, static_cast<int32_t>(model.size()));
    for (const auto &[first, object] : model) {
      const auto *stored = static_cast<const unsigned char *>(otm_CycleTree(0, tree));
      ASSERT_NE(stored, nullptr);
      EXPECT_EQ(std::vector(stored, stored + size), object);
    }
  }
}

TEST_F(Tree, ChangesRestartTheCycleAndFailuresDoNot) {
  OtmTreeHdr *tree = treeOf({2, 1, 3});
  EXPECT_THAT(contents(tree, OTM_DESCENDING), ElementsAre(3, 2, 1));

  const int absent = 9;
  otm_CycleTree(0, tree);
  EXPECT_EQ(otm_RemoveObject(0, tree, &absent), OTM_NOTFOUND);
  EXPECT_EQ(*static_cast<int *>(otm_CycleTree(0, tree)), 2);
  otm_AddObject(0, tree, &absent);
  EXPECT_EQ(*static_cast<int *>(otm_CycleTree(0, tree)), 1);
  EXPECT_THAT(takeErrors(), ElementsAre(OTM_NOTFOUND));
}

TEST_F(Tree, MergesAsSets) {
  OtmTreeHdr *a = treeOf({1, 2, 3});
  OtmTreeHdr *b = treeOf({3, 4});
  EXPECT_THAT(contents(own(otm_MergeTree(0, a, b, OTM_DIFFERENCE))), ElementsAre(1, 2, 4));
  EXPECT_THAT(contents(own(otm_MergeTree(0, a, b, OTM_UNION))), ElementsAre(1, 2, 3, 4));
  EXPECT_THAT(contents(own(otm_MergeTree(0, a, b, OTM_INTERSECTION))), ElementsAre(3));
  EXPECT_THAT(contents(own(otm_MergeTree(0, a, a, OTM_DIFFERENCE))), IsEmpty());
  EXPECT_THAT(contents(own(otm_MergeTree(0, nullptr, b, OTM_INTERSECTION))), ElementsAre(3, 4));
  EXPECT_EQ(own(otm_CopyTree(0, a))->option_word, 77u);
  EXPECT_EQ(otm_MergeTree(0, a, b, 4), nullptr);
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(Tree, ReportsBadArguments) {
  const int key = 5;
  EXPECT_EQ(otm_CreateTree(0, 0, compareInts, 0), nullptr);
  EXPECT_EQ(otm_CreateTree(0, 4, nullptr, 0), nullptr);
  EXPECT_EQ(otm_GetObject(0, treeOf({1}), &key), nullptr);
  EXPECT_EQ(otm_MergeTree(0, treeOf({1}), treeOf({2}, mpm__Compare), OTM_UNION), nullptr);
  EXPECT_THAT(takeErrors(),
              ElementsAre(OTM_INVALIDSIZE, OTM_NULLPOINTER, OTM_NOTFOUND, OTM_FUNCTIONNOTEQ));
}

}  // namespace
}  // namespace vyx::testkit
